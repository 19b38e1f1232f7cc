import { describe, expect, it } from 'vitest';
import { tenantBusinessCalendar } from '../data/tenantCache';
import {
  correctedReleasePlan,
  currentRelease,
  offeredForNewPackage,
  parseReleaseContents,
  releaseAssemblyInput,
  releaseQueueRows,
  type QueueFile,
  type QueuePackage,
  type QueueRequest,
} from './releaseRules';

const calendar = tenantBusinessCalendar(null);
const TODAY = '2026-12-16';

describe('currentRelease', () => {
  const cases: [name: string, packages: QueuePackage[], want: ReturnType<typeof currentRelease>][] = [
    ['none', [], undefined],
    ['only a revoked one', [{ id: 'a', status: 'sent', sentAt: '2026-12-01T10:00:00Z', revokedAt: '2026-12-02T10:00:00Z' }], undefined],
    ['a package without an id does not count', [{ id: '', status: 'sent', sentAt: '2026-12-01T10:00:00Z' }], undefined],
    [
      'sent beats a later assembled one',
      [
        { id: 'b', status: 'assembled', sentAt: null },
        { id: 'a', status: 'downloaded', sentAt: '2026-12-01T10:00:00Z', deliveredTo: 'pat@example.org' },
      ],
      { id: 'a', sent: true, deliveredTo: 'pat@example.org' },
    ],
    [
      'of two sent, the later sentAt as a time (not as text)',
      [
        { id: 'a', status: 'sent', sentAt: '2026-12-01T10:00:00.000Z' },
        { id: 'b', status: 'sent', sentAt: '2026-12-01T09:30:00-01:00' },
      ],
      { id: 'b', sent: true },
    ],
    [
      'equal sentAt goes to the smaller id',
      [
        { id: 'b', status: 'sent', sentAt: '2026-12-01T10:00:00Z' },
        { id: 'a', status: 'sent', sentAt: '2026-12-01T10:00:00Z' },
      ],
      { id: 'a', sent: true },
    ],
    [
      'a missing sentAt counts as the earliest',
      [
        { id: 'a', status: 'assembled' },
        { id: 'b', status: 'assembled', sentAt: '2026-11-01T10:00:00Z' },
      ],
      { id: 'b', sent: false },
    ],
  ];
  it.each(cases)('%s', (_name, packages, want) => expect(currentRelease(packages)).toEqual(want));
});

describe('releaseQueueRows', () => {
  const request = (id: string, over: Partial<QueueRequest> = {}): QueueRequest => ({
    id,
    displayId: `REQ-2026-0${id}`,
    status: 'assembling',
    requesterName: `Requester ${id}`,
    substantiveResponseDue: '2027-01-20',
    ...over,
  });
  let fileSeq = 0;
  const ready = (requestId: string, over: Partial<QueueFile> = {}): QueueFile => ({
    id: `f${++fileSeq}`,
    requestId,
    state: 'cleared',
    ...over,
  });
  const ids = (rows: { id: string }[]) => rows.map((r) => r.id);

  it('lists requests with ready files or an unsent package, and leaves out resolved and delivered ones', () => {
    const requests = [
      request('101'),
      request('102'),
      request('103'),
      request('104', { status: 'closed' }),
      request('105'),
      request('106'),
      request('107'),
      request('108', { status: 'withdrawn' }),
    ];
    const files = [
      ready('101'),
      ready('102', { pairedRedactedId: 'copy' }), // released through its copy, which is not ready yet
      ready('103', { state: 'needs_redaction' }),
      ready('104'),
      ready('106', { id: 'sent-106' }), // went out with the sent package
      ready('107', { id: 'sent-107' }),
      ready('107', { id: 'new-107' }), // ready since, whenever it was decided
      ready('108'),
    ];
    const packages: QueuePackage[] = [
      { id: 'p103', requestId: '103', status: 'revoked', revokedAt: '2026-12-01T00:00:00Z' },
      { id: 'p105', requestId: '105', status: 'assembled' },
      { id: 'p106', requestId: '106', status: 'sent', sentAt: '2026-12-11T10:00:00Z' },
      { id: 'p107', requestId: '107', status: 'sent', sentAt: '2026-12-11T10:00:00Z' },
    ];
    const contents = new Map([
      ['p106', { fileIds: ['sent-106'] }],
      ['p107', { fileIds: ['sent-107'] }],
    ]);
    const rows = releaseQueueRows(requests, files, [], calendar, TODAY, packages, contents);
    expect(ids(rows)).toEqual(['101', '105', '107']);
    const unsent = rows.find((r) => r.id === '105');
    expect(unsent?.filesReady).toBe(0);
    expect(unsent?.release).toEqual({ id: 'p105', sent: false });
    // the sent package is the row's delivery control; the new file is counted beside it
    expect(rows.find((r) => r.id === '107')).toMatchObject({ filesReady: 1, release: { id: 'p107', sent: true } });
  });

  it.each([
    ['a file in a revoked package is ready again', { id: 'x' }, { status: 'revoked', revokedAt: '2026-12-01T00:00:00Z' }, {}, 1],
    ['a file in an unsent package waits for that package', { id: 'x' }, { status: 'assembled' }, {}, 0],
    ['a file reopened by an appeal is ready despite the old package', { id: 'x', reopenedByAppealId: 'ap1' }, { status: 'sent' }, {}, 1],
    ['until a package corrects that appeal', { id: 'x', reopenedByAppealId: 'ap1' }, { status: 'sent' }, { correctingAppealId: 'ap1' }, 0],
  ] as const)('%s', (_name, file, pkg, tag, count) => {
    const rows = releaseQueueRows(
      [request('301')],
      [ready('301', file)],
      [],
      calendar,
      TODAY,
      [{ id: 'p', requestId: '301', sentAt: '2026-12-11T10:00:00Z', ...pkg }],
      new Map([['p', { fileIds: ['x'], ...tag }]]),
    );
    expect(rows[0]?.filesReady ?? 0).toBe(count);
  });

  it('reads the service record of package contents defensively', () => {
    const text = JSON.stringify({
      releases: [{ releaseId: 'p1', requestId: 'r', fileIds: ['a', 3, 'b'], correctingAppealId: 'ap' }, { releaseId: 7 }, { releaseId: 'p2', fileIds: [] }],
    });
    expect([...parseReleaseContents(text)]).toEqual([
      ['p1', { fileIds: ['a', 'b'], correctingAppealId: 'ap' }],
      ['p2', { fileIds: [] }],
    ]);
    expect(parseReleaseContents('not json').size).toBe(0);
    expect(parseReleaseContents(null).size).toBe(0);
  });

  it('counts open work orders, a missing status as open, and sorts by light, due date and reference', () => {
    const requests = [
      request('201', { substantiveResponseDue: null, initialResponseDue: null }),
      request('202', { substantiveResponseDue: '2026-12-01', requesterName: null }),
      request('203', { substantiveResponseDue: null, initialResponseDue: '2026-12-17' }),
      request('205', { substantiveResponseDue: '2027-02-01' }),
      request('204', { substantiveResponseDue: '2027-02-01' }),
    ];
    const files = requests.map((r) => ready(r.id));
    const orders = [
      { requestId: '202', status: 'returned' },
      { requestId: '202', status: 'in_progress' },
      { requestId: '202', status: null },
      { requestId: '202', status: 'expired_rerouted' },
    ];
    const rows = releaseQueueRows(requests, files, orders, calendar, TODAY, [], new Map());
    expect(rows.map((r) => [r.id, r.light, r.due])).toEqual([
      ['202', 'over', '2026-12-01'],
      ['203', 'warn', '2026-12-17'],
      ['204', 'ok', '2027-02-01'],
      ['205', 'ok', '2027-02-01'],
      ['201', 'neutral', undefined],
    ]);
    expect(rows[0]?.pendingResponses).toBe(2);
    expect(rows[0]?.requesterName).toBe('—');
  });
});

describe('offeredForNewPackage', () => {
  it.each([
    ['a file waiting in a prepared package is not offered again', {}, { status: 'assembled' }, {}, []],
    ['a sent package does not hold a file back', {}, { status: 'sent' }, {}, ['x']],
    ['nor does a revoked one', {}, { status: 'revoked', revokedAt: '2026-12-01T00:00:00Z' }, {}, ['x']],
    ['a file reopened by an appeal is offered beside a package that does not correct it', { reopenedByAppealId: 'ap1' }, { status: 'assembled' }, {}, ['x']],
    ['but not beside one that does', { reopenedByAppealId: 'ap1' }, { status: 'assembled' }, { correctingAppealId: 'ap1' }, []],
  ] as const)('%s', (_name, file, pkg, tag, offered) => {
    const files = [{ id: 'x', ...file }, { id: 'y' }];
    const got = offeredForNewPackage(files, [{ id: 'p', ...pkg }], new Map([['p', { fileIds: ['x'], ...tag }]]));
    expect(got.map((f) => f.id)).toEqual([...offered, 'y']);
  });
});

describe('correctedReleasePlan and releaseAssemblyInput', () => {
  const files = [
    { id: 'f1', reopenedByAppealId: 'ap-affirmed' },
    { id: 'f2', reopenedByAppealId: 'ap-partial' },
    { id: 'f3', reopenedByAppealId: null },
  ];
  const appeals = [
    { id: 'ap-affirmed', status: 'determined', determinationKind: 'affirmed' },
    { id: 'ap-open', status: 'received', determinationKind: 'reversed' },
    { id: 'ap-partial', status: 'determined', determinationKind: 'partial' },
  ];
  const releases = [
    { id: 'r-assembled', status: 'assembled' },
    { id: 'r-sent-new', status: 'sent' },
    { id: 'r-sent-old', status: 'downloaded' },
  ];
  const cases: [name: string, selected: string[], rel: { id: string; status: string }[], want: object][] = [
    ['nothing reopened', ['f3'], releases, {}],
    ['reopened by an appeal that kept the denial', ['f1', 'f3'], releases, {}],
    ['reopened by a partial overturn: the first sent package', ['f1', 'f2'], releases, { correctingAppealId: 'ap-partial', correctedReleaseOf: 'r-sent-new' }],
    ['no sent package: the first assembled one', ['f2'], [releases[0]!], { correctingAppealId: 'ap-partial', correctedReleaseOf: 'r-assembled' }],
    ['no package at all', ['f2'], [], { correctingAppealId: 'ap-partial' }],
  ];
  it.each(cases)('%s', (_name, selected, rel, want) =>
    expect(correctedReleasePlan({ releasableFiles: files, selectedFileIds: selected, appeals, releases: rel })).toEqual(want),
  );

  it('sends only what was chosen, in the order ticked, the address trimmed', () => {
    const base = { requestId: 'q1', releasableFiles: files, appeals, releases };
    expect(releaseAssemblyInput({ ...base, selectedFileIds: ['f3', 'f1'], deliveredTo: '   ' })).toEqual({ requestId: 'q1', fileIds: ['f3', 'f1'] });
    expect(releaseAssemblyInput({ ...base, selectedFileIds: ['f2'], feeId: 'fee1', deliveredTo: ' pat@example.org ' })).toEqual({
      requestId: 'q1',
      fileIds: ['f2'],
      feeId: 'fee1',
      deliveredTo: 'pat@example.org',
      correctingAppealId: 'ap-partial',
      correctedReleaseOf: 'r-sent-new',
    });
  });
});
