import { describe, expect, it } from 'vitest';
import {
  addDetectedFile,
  base64Size,
  base64ToBlob,
  blobSha256Hex,
  buildUploadTargets,
  classifyDetectedFile,
  clearFinished,
  IN_BATCH_NOTE,
  IN_CUSTODY_NOTE,
  knownHashesOf,
  readyTwins,
  uploadable,
  waitingCount,
  type WatchedItem,
  type WatchedStatus,
} from './watchedFolder';

const H1 = 'a'.repeat(64);
const H2 = 'b'.repeat(64);

function item(id: string, status: WatchedStatus = 'detected', contentHash?: string): WatchedItem {
  return { id, path: id, name: id.slice(id.lastIndexOf('/') + 1), status, targetWorkOrderId: '', ...(contentHash ? { contentHash } : {}) };
}

describe('classifyDetectedFile', () => {
  // the known set as loadKnownHashes makes it: discarded records do not count
  const known = knownHashesOf([
    { contentHash: H1.toUpperCase(), state: 'internal_pending_review' },
    { contentHash: H2, state: 'discarded' },
    { contentHash: null, state: 'cleared' },
  ]);

  it.each<[string, WatchedItem[], string | undefined, Partial<WatchedItem>]>([
    ['no hash (unreadable) is ready', [], undefined, { status: 'ready' }],
    ['new content is ready with its hash', [], 'c'.repeat(64), { status: 'ready', contentHash: 'c'.repeat(64) }],
    ['content in custody, any letter case, is a duplicate', [], H1.toUpperCase(), { status: 'duplicate', contentHash: H1, note: IN_CUSTODY_NOTE }],
    ['content only in a discarded record is ready again', [], H2, { status: 'ready', contentHash: H2 }],
    [
      'a ready twin in the batch makes a duplicate',
      [item('/s/one.pdf', 'ready', 'd'.repeat(64))],
      'd'.repeat(64),
      { status: 'duplicate', note: IN_BATCH_NOTE },
    ],
    ['so does an uploaded twin', [item('/s/one.pdf', 'done', 'd'.repeat(64))], 'd'.repeat(64), { status: 'duplicate', note: IN_BATCH_NOTE }],
    [
      'a skipped or failed twin does not',
      [item('/s/one.pdf', 'skipped', 'd'.repeat(64)), item('/s/two.pdf', 'failed', 'd'.repeat(64))],
      'd'.repeat(64),
      { status: 'ready' },
    ],
  ])('%s', (_name, others, hash, expected) => {
    const list = [...others, item('/s/new.pdf')];
    const classified = classifyDetectedFile(list, '/s/new.pdf', hash, known).find((i) => i.id === '/s/new.pdf');
    expect(classified).toMatchObject(expected);
    if (expected.status === 'ready' && hash === undefined) expect(classified?.contentHash).toBeUndefined();
  });

  it('leaves an item that is no longer being checked alone', () => {
    const list = [item('/s/a.pdf', 'skipped')];
    expect(classifyDetectedFile(list, '/s/a.pdf', H1, known)).toEqual(list);
  });
});

describe('the list', () => {
  it('keeps one item per path: a second report of the same path adds nothing', () => {
    const first = addDetectedFile([], { path: '/s/a.pdf', name: 'a.pdf' });
    expect(first).toEqual([item('/s/a.pdf')]);
    expect(addDetectedFile(first!, { path: '/s/a.pdf', name: 'a.pdf' })).toBeUndefined();
  });

  it('counts, offers and clears by status', () => {
    const list: WatchedItem[] = [
      item('/d'),
      { ...item('/r', 'ready'), targetWorkOrderId: 'wo-1' },
      item('/r2', 'ready'),
      item('/u', 'uploading'),
      ...(['done', 'failed', 'duplicate', 'skipped'] as const).map((s) => item(`/${s}`, s)),
    ];
    expect(waitingCount(list)).toBe(3);
    expect(uploadable(list).map((i) => i.id)).toEqual(['/r']);
    expect(clearFinished(list).map((i) => i.id)).toEqual(['/d', '/r', '/r2', '/u']);
  });

  it('finds the ready twins of a hash, whatever its case', () => {
    const list = [item('/s/~tmp1', 'ready', H1), item('/s/x', 'done', H1), item('/s/final.pdf')];
    expect(readyTwins(list, '/s/final.pdf', H1.toUpperCase()).map((i) => i.id)).toEqual(['/s/~tmp1']);
  });
});

describe('buildUploadTargets', () => {
  it('offers in-progress work orders only, labelled and sorted by request', () => {
    const targets = buildUploadTargets(
      [
        { id: 'wo-1', requestId: 'r-2', status: 'in_progress' },
        { id: 'wo-2', requestId: 'r-1', status: 'in_progress' },
        { id: 'wo-3', requestId: 'r-1', status: 'acknowledged' },
        { id: 'wo-4', requestId: 'r-3', status: 'in_progress' },
      ],
      [
        { id: 'r-1', displayId: 'REQ-2026-0102', sourceText: '', requesterName: 'Pat Doe' },
        { id: 'r-2', displayId: 'REQ-2026-0101', sourceText: 'Police blotter, May', requesterName: 'Sam Roe' },
        { id: 'r-3', displayId: null, sourceText: null, requesterName: null },
      ],
    );
    expect(targets).toEqual([
      { workOrderId: 'wo-1', requestId: 'r-2', requestLabel: 'REQ-2026-0101', requestSubtitle: 'Police blotter, May' },
      { workOrderId: 'wo-2', requestId: 'r-1', requestLabel: 'REQ-2026-0102', requestSubtitle: 'Pat Doe' },
      { workOrderId: 'wo-4', requestId: 'r-3', requestLabel: 'r-3' },
    ]);
  });
});

describe('bytes', () => {
  it.each([
    ['', 0],
    ['YQ==', 1],
    ['YWI=', 2],
    ['YWJj', 3],
  ])('base64 %j holds %i bytes, and decodes to them', async (text, size) => {
    expect(base64Size(text)).toBe(size);
    const blob = base64ToBlob(text, 'text/plain');
    expect([blob.size, blob.type]).toEqual([size, 'text/plain']);
  });

  it('hashes the decoded bytes in lower-case hex', async () => {
    // SHA-256 of "hello"
    expect(await blobSha256Hex(base64ToBlob('aGVsbG8='))).toBe('2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824');
    // all 256 byte values survive the decoding
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    const decoded = new Uint8Array(await base64ToBlob(btoa(String.fromCharCode(...all))).arrayBuffer());
    expect(decoded).toEqual(all);
  });
});
