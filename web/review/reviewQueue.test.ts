import { describe, expect, it } from 'vitest';
import {
  blackOutPairs,
  correctableFiles,
  documentTypeOf,
  isQueuedForReview,
  requestWithholdingReasons,
  filterChoices,
  nextSort,
  priorDecisionPool,
  priorDecisionsFor,
  queueDeadlineTone,
  queueRows,
  redactionKindOf,
  suggestionViews,
  DEFAULT_FILTER,
  type QueueContext,
  type ReviewFile,
} from './reviewQueue';

const file = (id: string, extra: Partial<ReviewFile> = {}): ReviewFile => ({ id, requestId: 'r1', name: `${id}.pdf`, ...extra });

describe('kinds of a file', () => {
  it.each<[Partial<ReviewFile>, string, string]>([
    [{ name: 'SCAN.PDF', contentType: null }, 'pdf', 'pdf'],
    [{ name: 'note.txt', contentType: 'text/plain', containerItemKind: 'attachment' }, 'text', 'external'],
    [{ name: 'note.txt', contentType: 'text/plain' }, 'text', 'email'],
    [{ name: 'body', containerItemKind: 'message' }, 'email', 'email'],
    [{ name: 'clip.MOV', contentType: '' }, 'other', 'video'],
    [{ name: 'photo', contentType: 'image/heic' }, 'image', 'image'],
    [{ name: 'sheet.xlsx' }, 'office', 'office'],
    [{ name: 'old.doc' }, 'office', 'external'],
    [{ name: 'box.zip', contentType: 'application/zip' }, 'archive', 'external'],
    [{ name: 'noext.', contentType: '' }, 'other', 'external'],
  ])('%j is %s, blacked out as %s', (facts, type, kind) => {
    const f = file('x', facts);
    expect([documentTypeOf(f), redactionKindOf(f)]).toEqual([type, kind]);
  });
});

describe('queue pipeline', () => {
  const ctx: QueueContext = {
    requests: new Map([
      ['r1', { displayId: 'REQ-2026-0101', status: 'assembling', requesterName: 'Ann Lee', responseDue: '2026-03-10' }],
      ['r2', { displayId: 'REQ-2026-0102', status: 'routed', requesterName: 'Bo Diaz' }],
      ['r3', { displayId: 'REQ-2026-0103', status: 'assembling', requesterName: 'Cy Ng', responseDue: '2026-03-01' }],
    ]),
    workOrderDept: new Map([['wo1', 'd-parks']]),
    deptNames: new Map([['d-parks', 'Parks']]),
  };
  const rows = [
    file('a', { requestId: 'r1', name: 'minutes.pdf', uploadedBy: 'user:kim', createdAt: '2026-02-01' }),
    file('b', { requestId: 'r2', name: 'budget.xlsx', uploadedBy: 'user:lee', createdAt: '2026-02-02', workOrderId: 'wo1' }),
    file('c', { requestId: 'r3', name: 'photo.png', uploadedBy: 'user:kim', createdAt: '2026-02-03', workOrderId: 'wo-gone' }),
  ];
  const ids = (list: ReviewFile[]) => list.map((r) => r.id);

  it('searches every word in name, reference, requester and uploader', () => {
    expect(ids(queueRows(rows, DEFAULT_FILTER, 'KIM 0103', { key: 'received', dir: 'asc' }, ctx))).toEqual(['c']);
    expect(ids(queueRows(rows, DEFAULT_FILTER, 'ann minutes', { key: 'received', dir: 'asc' }, ctx))).toEqual(['a']);
    expect(ids(queueRows(rows, DEFAULT_FILTER, 'ann budget', { key: 'received', dir: 'asc' }, ctx))).toEqual([]);
  });

  it('filters by status, request, type and department key', () => {
    const run = (f: Partial<typeof DEFAULT_FILTER>) => ids(queueRows(rows, { ...DEFAULT_FILTER, ...f }, '', { key: 'received', dir: 'asc' }, ctx));
    expect(run({ status: 'assembling' })).toEqual(['a', 'c']);
    expect(run({ dept: 'main' })).toEqual(['a', 'c']); // an unknown work order counts as the main request
    expect(run({ dept: 'd-parks' })).toEqual(['b']);
    expect(run({ docType: 'image', requestId: 'r3' })).toEqual(['c']);
  });

  it('sorts by deadline with undated rows last both ways, and by department label', () => {
    expect(ids(queueRows(rows, DEFAULT_FILTER, '', { key: 'deadline', dir: 'asc' }, ctx))).toEqual(['c', 'a', 'b']);
    expect(ids(queueRows(rows, DEFAULT_FILTER, '', { key: 'deadline', dir: 'desc' }, ctx))).toEqual(['a', 'c', 'b']);
    // labels compare as text: "Main request" < "Parks" < "—"
    expect(ids(queueRows(rows, DEFAULT_FILTER, '', { key: 'department', dir: 'asc' }, ctx))).toEqual(['a', 'b', 'c']);
    expect(nextSort({ key: 'deadline', dir: 'asc' }, 'deadline')).toEqual({ key: 'deadline', dir: 'desc' });
    expect(nextSort({ key: 'deadline', dir: 'desc' }, 'received')).toEqual({ key: 'received', dir: 'asc' });
  });

  it('offers only the choices that occur, in their orders', () => {
    const c = filterChoices(rows, ctx);
    expect(c.status.map((s) => s.value)).toEqual(['routed', 'assembling']);
    expect(c.type.map((t) => t.value)).toEqual(['pdf', 'image', 'office']);
    expect(c.dept.map((d) => d.label)).toEqual(['Main request', 'Parks']);
  });

  it.each([
    ['2026-03-10', 'warn'],
    ['2026-03-09', 'over'],
    ['2026-03-13', 'warn'],
    ['2026-03-14', 'ok'],
    [undefined, undefined],
  ])('a request due %s from 2026-03-10 is %s', (due, tone) => {
    expect(queueDeadlineTone(due, '2026-03-10')).toBe(tone);
  });
});

describe('earlier decisions on copies', () => {
  const copy = (id: string, requestId: string, state: string, extra: Partial<ReviewFile> = {}) =>
    file(id, { requestId, state, contentHash: 'h', decidedBy: 'user:rita', ...extra });

  it('conflict, single reusable, single without a listed reason, and none on the same request', () => {
    const row = { contentHash: 'h', requestId: 'r1' };
    const conflicted = priorDecisionPool([copy('x', 'r2', 'cleared', { decidedAt: '2026-01-02' }), copy('y', 'r3', 'withheld', { exemptions: ['e1'] })]);
    expect(priorDecisionsFor(row, conflicted).kind).toBe('conflict');
    const freeText = priorDecisionPool([copy('y', 'r3', 'withheld', { exemptions: [null] })]);
    expect(priorDecisionsFor(row, freeText)).toMatchObject({ kind: 'single', reusable: false });
    const cleared = priorDecisionPool([copy('x', 'r2', 'cleared'), copy('z', 'r1', 'withheld', { exemptions: ['e'] })]);
    expect(priorDecisionsFor(row, cleared)).toMatchObject({ kind: 'single', reusable: true, entry: { nodeId: 'x' } });
    expect(priorDecisionsFor(row, priorDecisionPool([copy('z', 'r1', 'cleared')])).kind).toBe('none');
  });
});

describe('suggestion views', () => {
  it('keeps open file suggestions, well-formed entries, the later per file', () => {
    const views = suggestionViews([
      {
        id: 's1',
        kind: 'pii',
        state: 'open',
        targetKind: 'fileNode',
        targetId: 'f1',
        contentJson: '{"detections":[{"category":"ssn","snippet":"***-**-1234"}]}',
        provenanceJson: '{"modelId":"m"}',
      },
      {
        id: 's2',
        kind: 'pii',
        state: 'open',
        targetKind: 'fileNode',
        targetId: 'f1',
        contentJson: '{"detections":[{"category":""},{"category":"email","snippet":5}]}',
        provenanceJson: '[]',
      },
      { id: 's3', kind: 'exemption', state: 'dismissed', targetKind: 'fileNode', targetId: 'f1', contentJson: '{}', provenanceJson: '{}' },
      { id: 's4', kind: 'exemption', state: 'open', targetKind: 'request', targetId: 'f1', contentJson: '{}', provenanceJson: '{}' },
    ]);
    expect(views.pii.get('f1')).toMatchObject({ id: 's2', modelId: null, detections: [{ category: 'email', snippet: '', locator: null }] });
    expect(views.exemption.size).toBe(0);
  });
});

describe('blacked-out copies in the queue', () => {
  const P = 'internal_pending_review';
  const rows = [
    // reopened by an appeal: the pair named both ways, both pending
    file('orig', { state: P, pairedRedactedId: 'copy' }),
    file('copy', { state: P, pairedOriginalId: 'orig' }),
    // a copy still waiting for its bytes: its original does not name it yet
    file('waiting', { state: 'needs_redaction' }),
    file('inflight', { state: P, pairedOriginalId: 'waiting' }),
    // finished, and a discarded copy that stands for nothing
    file('locked', { state: 'locked_internal', pairedRedactedId: 'done' }),
    file('done', { state: 'redacted', pairedOriginalId: 'locked' }),
    file('gone', { state: 'discarded', pairedOriginalId: 'locked' }),
    file('removed', { state: 'discarded' }),
    file('closedRemoved', { state: 'discarded', requestId: 'r2' }),
  ];
  const pairs = blackOutPairs(rows);

  it('queues a reopened copy with its original, never a copy waiting for its bytes', () => {
    expect(rows.filter((r) => isQueuedForReview(r, pairs)).map((r) => r.id)).toEqual(['orig', 'copy']);
    expect(pairs.copyOf.get('orig')?.id).toBe('copy');
    expect(pairs.copyOf.get('locked')?.id).toBe('done');
    expect(pairs.originalOf.has('gone')).toBe(false);
  });

  it('never queues the intake original, until it is sent to review and loses its channel', () => {
    const intake = file('intake', { state: P, channel: 'email' });
    const sent = file('sent', { state: P, channel: null });
    const empty = blackOutPairs([]);
    expect([intake, sent].filter((r) => isQueuedForReview(r, empty)).map((r) => r.id)).toEqual(['sent']);
  });

  it("gathers the request's reasons from withheld files and blacked-out boxes, an original's from its standing copy", () => {
    const reasons = requestWithholdingReasons([
      file('kept', { state: 'withheld', exemptions: ['b', null, 'g'] }),
      file('locked', { state: 'locked_internal', pairedRedactedId: 'done' }),
      file('done', { state: 'redacted', pairedOriginalId: 'locked', exemptions: ['e', 'b'] }),
      // a discarded copy's boxes and a released file's stale reasons count for nothing
      file('gone', { state: 'discarded', pairedOriginalId: 'locked', exemptions: ['x'] }),
      file('out', { state: 'cleared', exemptions: ['y'] }),
    ]);
    expect(reasons).toEqual(['b', 'g', 'e']);
  });

  it('offers a records officer the finished copies and removed files of open requests only', () => {
    const requests = new Map([
      ['r1', { displayId: 'REQ-1', status: 'responded', requesterName: '' }],
      ['r2', { displayId: 'REQ-2', status: 'closed', requesterName: '' }],
    ]);
    const { copies, removed } = correctableFiles(rows, pairs, requests);
    expect(copies.map((r) => r.id)).toEqual(['done']);
    expect(removed.map((r) => r.id)).toEqual(['removed']);
  });
});
