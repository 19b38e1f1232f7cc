import { describe, expect, it } from 'vitest';
import { DEFAULT_BUSINESS_HOURS, ENGINE_PACK, type BusinessCalendar } from '../deadlines';
import type { Request } from '../data/models.generated';
import {
  AUTO_ROUTE_UNDO_MS,
  autoRouteMiss,
  autoRouteNotice,
  confidencePercent,
  inventoryHints,
  requestParagraphs,
  isNoticeVisible,
  needsRouting,
  parseAutoRouteAnswer,
  parseRoutingSuggestions,
  planRouting,
  triageQueue,
} from './triage';

const cal: BusinessCalendar = { pack: ENGINE_PACK.calendar, businessHours: DEFAULT_BUSINESS_HOURS };

describe('needsRouting', () => {
  it.each<[string | undefined, (string | undefined)[], boolean]>([
    [undefined, [], true],
    ['intake', ['acknowledged'], true],
    ['routed', [], true],
    ['routed', ['acknowledged', 'routed'], true],
    ['routed', ['acknowledged', 'acknowledged'], false],
    ['routed', ['in_progress', 'returned'], false],
    ['routed', ['acknowledged', 'bounced'], true],
    ['routed', ['returned', 'recalled'], true],
    ['routed', ['expired_rerouted'], true],
    ['routed', ['acknowledged', undefined], true],
    ['assembling', [], false],
    ['responded', ['routed'], false],
    ['closed', [], false],
    ['withdrawn', [], false],
    ['deflected', [], false],
  ])('%s with %j → %s', (status, statuses, expected) => {
    expect(needsRouting(status, statuses)).toBe(expected);
  });
});

describe('triageQueue', () => {
  const req = (id: string, initialResponseDue?: string, status = 'intake'): Request => ({ id, displayId: `REQ-${id}`, status, initialResponseDue }) as Request;

  it('orders by first reply due, undated last, ties in list order, and leaves out what is routed', () => {
    const rows = triageQueue(
      [req('a'), req('b', '2026-11-10'), req('c', '2026-11-04'), req('d', '2026-11-10'), req('e', '2026-11-01', 'routed')],
      [{ requestId: 'e', status: 'acknowledged' }],
    );
    expect(rows.map((r) => r.id)).toEqual(['c', 'b', 'd', 'a']);
  });

  it("names each row's requester as the request was logged, profile or not", () => {
    const walkIn = { ...req('w'), channel: 'walk_in', requesterName: '  Pat Walker ', requesterId: null } as Request;
    const blank = { ...req('x'), requesterName: '   ', requesterId: 'profile-1' } as Request;
    expect(triageQueue([walkIn, blank], []).map((r) => r.requesterName)).toEqual(['Pat Walker', undefined]);
  });
});

describe('inventoryHints', () => {
  const records = [
    { deptId: 'police', name: 'Incident reports', keywords: ['pd', 'arrest'] },
    { deptId: 'police', name: 'Dispatch logs', keywords: ['911'] },
    { deptId: 'public-works', name: 'Road maps', keywords: ['paving', null] },
    { deptId: 'clerk', name: 'Minutes', keywords: ['pd'] },
  ];

  it('matches names and keywords of three characters or more, each entry name once', () => {
    const hints = inventoryHints('All INCIDENT REPORTS about the arrest, and 911 calls for pd', records);
    expect(Object.fromEntries(hints)).toEqual({ police: ['Incident reports', 'Dispatch logs'] });
  });

  it('a two-letter keyword never hints', () => {
    expect(inventoryHints('pd pd pd', records).size).toBe(0);
  });
});

describe('parseRoutingSuggestions', () => {
  it('drops what names no request, department or confidence; provenance confidence wins; sorted', () => {
    const out = parseRoutingSuggestions([
      { id: 's1', requestId: 'r1', contentJson: '{"deptId":"police","confidence":0.4}', provenanceJson: '{"confidence":0.7}' },
      { id: 's2', requestId: 'r1', contentJson: { deptId: 'clerk', confidence: 0.8, recordTypes: ['maps', '', 3], rationale: 'x' } },
      { id: 's3', requestId: 'r1', contentJson: '{"deptId":"dpw"}', provenanceJson: '{"confidence":"0.9"}' },
      { id: 's4', requestId: null, contentJson: '{"deptId":"dpw","confidence":0.9}' },
      { id: 's5', requestId: 'r1', contentJson: '{"confidence":0.9}' },
      { id: 's6', requestId: 'r1', contentJson: 'not json' },
      { id: 's7', requestId: 'r2', contentJson: '{"deptId":"dpw","confidence":0.5}', provenanceJson: 'oops' },
    ]);
    expect(out).toEqual([
      { suggestionId: 's2', requestId: 'r1', deptId: 'clerk', confidence: 0.8, recordTypes: ['maps'], rationale: 'x' },
      { suggestionId: 's1', requestId: 'r1', deptId: 'police', confidence: 0.7, recordTypes: [], rationale: '' },
      { suggestionId: 's7', requestId: 'r2', deptId: 'dpw', confidence: 0.5, recordTypes: [], rationale: '' },
    ]);
  });

  it.each([
    [1.2, 100],
    [-0.1, 0],
    [0.846, 85],
  ])('confidence %d shows as %d%%', (c, p) => {
    expect(confidencePercent(c)).toBe(p);
  });
});

describe('planRouting', () => {
  const row = { id: 'r1', initialResponseDue: '2026-11-10', substantiveResponseDue: '2026-12-18' };

  it('plans in tick order against the final due date, three business days early', () => {
    expect(planRouting(row, ['b', 'a', 'b'], cal, [])).toEqual([
      { deptId: 'b', sequence: 1, internalDue: '2026-12-15' },
      { deptId: 'a', sequence: 1, internalDue: '2026-12-15' },
    ]);
  });

  it('numbers a re-routed department after its earlier orders and leaves out one still working', () => {
    const orders = [
      { requestId: 'r1', deptId: 'a', sequence: 1, status: 'bounced' },
      { requestId: 'r1', deptId: 'b', sequence: 1, status: 'acknowledged' },
      { requestId: 'other', deptId: 'c', sequence: 4, status: 'returned' },
    ];
    expect(planRouting(row, ['a', 'b', 'c'], cal, orders).map((p) => [p.deptId, p.sequence])).toEqual([
      ['a', 2],
      ['c', 1],
    ]);
  });

  it('has no plan without a due date', () => {
    expect(planRouting({ id: 'r1' }, ['a'], cal, [])).toEqual([]);
  });
});

describe('auto-route notice', () => {
  it('shows only when something was routed, and only inside the undo window', () => {
    const answer = parseAutoRouteAnswer('{"skipped":false,"routed":[{}],"belowGate":[{},{}],"routedByEventId":"e1"}');
    const notice = autoRouteNotice('r1', answer, 1000);
    expect(notice).toEqual({ requestId: 'r1', routedByEventId: 'e1', routedCount: 1, belowGateCount: 2, threshold: 0.85, routedAt: 1000 });
    expect(isNoticeVisible(notice, 1000 + AUTO_ROUTE_UNDO_MS - 1)).toBe(true);
    expect(isNoticeVisible(notice, 1000 + AUTO_ROUTE_UNDO_MS)).toBe(false);
    expect(isNoticeVisible(autoRouteNotice('r1', parseAutoRouteAnswer('{"routed":[],"belowGate":[{}]}'), 0), 0)).toBe(false);
  });

  it.each([
    ['{"routed":[],"belowGate":[]}', 'No department found for this request. Choose the departments below.'],
    ['{"routed":[],"belowGate":[{}]}', 'No department was sent automatically; 1 less-certain guess added as suggestions for you to confirm.'],
    ['{"routed":[{}],"belowGate":[]}', undefined],
  ])('an answer %s that routed nothing says so: %s', (text, said) => {
    expect(autoRouteMiss(parseAutoRouteAnswer(text))).toBe(said);
  });

  it('an unreadable answer counts as skipped', () => {
    expect(parseAutoRouteAnswer('nope').skipped).toBe(true);
  });
});

describe('requestParagraphs', () => {
  it.each([
    [
      'blank lines part paragraphs, single breaks stay',
      'Dear clerk,\r\n\r\nAll permits\nfor 2024.\n \n\nThanks',
      ['Dear clerk,', 'All permits\nfor 2024.', 'Thanks'],
    ],
    ['one line', 'Police logs.', ['Police logs.']],
    ['nothing', null, []],
    ['only spaces', '  \n\n ', []],
  ])('%s', (_name, text, paragraphs) => {
    expect(requestParagraphs(text)).toEqual(paragraphs);
  });
});
