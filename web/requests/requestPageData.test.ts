import { describe, expect, it } from 'vitest';
import type { ReleasePackage, Request, WorkOrder } from '../data/models.generated';
import { keepShownSections, roleGates, sectionLinks, shapeReleases, sortWorkOrders, wallTime, type RequestPageLoad } from './requestPageData';

describe('role gates', () => {
  // each card's writes follow the service's rights for them; the supervisor and the auditor
  // read, and the supervisor alone of the two places a legal hold
  const none = {
    mayHold: false,
    mayAdvance: false,
    mayExportPacket: false,
    mayRecordEvents: false,
    mayFees: false,
    mayRelease: false,
    maySendLetters: false,
    mayAppeal: false,
    mayLinkEvidence: false,
    mayEditRequesterNotes: false,
    mayReviewIntakeOriginal: false,
  };
  it.each<[string[], Partial<typeof none>]>([
    [['supervisor'], { mayHold: true, mayExportPacket: true }],
    [['intake-clerk'], { mayAdvance: true, mayRecordEvents: true, mayLinkEvidence: true, mayEditRequesterNotes: true }],
    [['reviewer'], { mayRelease: true }],
    [
      ['rao'],
      {
        mayHold: true,
        mayAdvance: true,
        mayExportPacket: true,
        mayRecordEvents: true,
        mayFees: true,
        mayRelease: true,
        maySendLetters: true,
        mayAppeal: true,
        mayLinkEvidence: true,
        mayEditRequesterNotes: true,
        mayReviewIntakeOriginal: true,
      },
    ],
    [['appeals-officer', 'auditor'], { mayExportPacket: true, mayRecordEvents: true, maySendLetters: true, mayAppeal: true }],
    [['auditor'], {}],
    [['dept-responder'], { mayLinkEvidence: true, mayEditRequesterNotes: true }],
  ])('%j', (roles, gates) => {
    expect(roleGates(roles)).toEqual({ ...none, ...gates });
  });

  it('drops the letter and record links for who may not use those cards', () => {
    const anchors = (roles: string[]) => sectionLinks(1, roleGates(roles)).map((l) => l.anchor);
    expect(anchors(['auditor'])).not.toContain('rd-letter');
    expect(anchors(['auditor'])).not.toContain('rd-record');
    expect(anchors(['supervisor'])).not.toContain('rd-letter');
    expect(anchors(['rao'])).toEqual(expect.arrayContaining(['rd-letter', 'rd-record']));
  });
});

describe('shaping the lists', () => {
  it('puts work orders without an internal date last', () => {
    const rows: WorkOrder[] = [
      { id: 'a', requestId: 'r', internalDue: null },
      { id: 'b', requestId: 'r', internalDue: '2025-04-01' },
      { id: 'c', requestId: 'r', internalDue: '2025-03-01' },
    ];
    expect(sortWorkOrders(rows).map((w) => w.id)).toEqual(['c', 'b', 'a']);
  });

  it('orders releases newest sent first, unsent last, and counts one expiring now as expired', () => {
    const now = new Date('2025-05-01T12:00:00.000Z');
    const rows: ReleasePackage[] = [
      { id: 'unsent' },
      { id: 'old', sentAt: '2025-04-01T00:00:00Z', expiresAt: '2025-05-01T12:00:00.000Z' },
      { id: 'new', sentAt: '2025-04-20T00:00:00Z', expiresAt: '2025-05-01T12:00:01.000Z' },
    ];
    const shaped = shapeReleases(rows, now);
    expect(shaped.map((r) => [r.id, r.expired, r.publishedToLibrary])).toEqual([
      ['new', false, false],
      ['old', true, false],
      ['unsent', false, false],
    ]);
  });
});

describe('wall-clock display', () => {
  it.each<[string, string | undefined, string]>([
    ['2025-03-04T15:07:00.000Z', 'America/New_York', '2025-03-04 10:07'],
    ['2025-07-04T03:30:00.000Z', 'America/New_York', '2025-07-03 23:30'],
    ['2025-03-04T15:07:00.000Z', undefined, '2025-03-04 15:07Z'],
  ])('%s in %s', (instant, zone, text) => {
    expect(wallTime(instant, zone)).toBe(text);
  });
});

it('offers the departments link only for a request with work orders', () => {
  expect(sectionLinks(0).map((l) => l.anchor)).not.toContain('rd-tree');
  expect(sectionLinks(2).map((l) => l.text)).toEqual([
    'Deadline',
    'Departments',
    'How it was calculated',
    'Actions recorded',
    'Activity history',
    'Fees',
    'Release',
    'Send a letter',
    'Appeal',
    'Record what happened',
  ]);
});

describe('a reload that stops at a failure', () => {
  const workOrders = [{ id: 'w1', deptId: 'd1' }] as WorkOrder[];
  const shown: RequestPageLoad = {
    id: 'r1',
    loaded: { request: { id: 'r1', displayId: 'REQ-2025-0101' } as Request, workOrders, appeals: [], events: [] },
    notFound: false,
  };
  const failure = new Error('work orders failed');

  it('keeps the sections it did not reach, and takes the ones it read', () => {
    const fresh = { id: 'r1', displayId: 'REQ-2025-0101', status: 'routed' } as Request;
    const kept = keepShownSections(shown, { id: 'r1', loaded: { request: fresh }, notFound: false, error: failure });
    expect(kept.loaded.request).toBe(fresh);
    expect(kept.loaded.workOrders).toBe(workOrders);
    expect(kept.loaded.events).toEqual([]);
    expect(kept.error).toBe(failure);
  });

  it.each<[string, RequestPageLoad]>([
    ['another request', { id: 'r2', loaded: {}, notFound: false, error: failure }],
    ['a request that is gone', { id: 'r1', loaded: {}, notFound: true }],
  ])('keeps nothing of %s', (_name, partial) => {
    expect(keepShownSections(shown, partial)).toBe(partial);
  });
});
