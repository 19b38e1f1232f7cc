import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeDataClient } from '../tests/support/fakeDataClient';
import type { ReadWatchedFile } from '../desktop';
import { loadKnownHashes, loadUploadTargets, readWhenSettled } from './watchedFolderData';
import { FILE_NOT_FOUND } from './watchedFolder';

const fake = fakeDataClient();
vi.mock('aws-amplify/data', () => ({ generateClient: () => fake.client }));
afterEach(() => fake.reset());

const file = (text: string): ReadWatchedFile => ({ base64: btoa(text), contentType: 'application/pdf' });

/** A read that answers the given steps in turn (a text is the file's content, else thrown). */
function reads(...steps: (string | { fail: unknown })[]) {
  const read = vi.fn(async () => {
    const step = steps[Math.min(read.mock.calls.length - 1, steps.length - 1)];
    if (typeof step === 'object') throw step.fail;
    return file(step!);
  });
  return read;
}

describe('readWhenSettled', () => {
  const options = () => ({ settleMs: 1500, signal: new AbortController().signal, sleep: vi.fn(async () => undefined) });

  it.each<[string, (string | { fail: unknown })[], string, number]>([
    ['a finished file after one quiet interval', ['%PDF-1', '%PDF-1'], 'read', 2],
    ['a file written in three parts only once it stops growing', ['p1', 'p1p2', 'p1p2p3', 'p1p2p3'], 'read', 4],
    ['a temporary name renamed away is gone', ['p1', { fail: FILE_NOT_FOUND }], 'vanished', 2],
    ['a locked file is unreadable', [{ fail: 'cannot open /s/a.pdf: Permission denied' }], 'unreadable', 1],
  ])('%s', async (_name, steps, kind, calls) => {
    const read = reads(...steps);
    const opts = options();
    const result = await readWhenSettled(read, '/s/a.pdf', opts);
    expect(result.kind).toBe(kind);
    expect(read).toHaveBeenCalledTimes(calls);
    expect(opts.sleep).toHaveBeenCalledTimes(calls - 1);
    if (result.kind === 'read') expect(atob(result.file.base64)).toBe(steps[steps.length - 1]);
  });

  it('stops when the panel stops listening', async () => {
    const stop = new AbortController();
    const read = reads('p1');
    const result = await readWhenSettled(read, '/s/a.pdf', { settleMs: 10, signal: stop.signal, sleep: async () => stop.abort() });
    expect(result.kind).toBe('stopped');
    expect(read).toHaveBeenCalledTimes(1);
  });
});

describe('listings', () => {
  it('targets come from every work order and request page; known hashes skip discarded files', async () => {
    fake.on('WorkOrder.list', async (options) =>
      (options as { nextToken?: string }).nextToken
        ? { data: [{ id: 'wo-2', requestId: 'r-1', status: 'in_progress' }] }
        : { data: [{ id: 'wo-1', requestId: 'r-1', status: 'returned' }], nextToken: 'p2' },
    );
    fake.on('Request.list', async () => ({ data: [{ id: 'r-1', displayId: 'REQ-2026-0101', sourceText: '', requesterName: 'Pat' }] }));
    fake.on('FileNode.list', async () => ({
      data: [
        { contentHash: 'AB'.repeat(32), state: 'cleared' },
        { contentHash: 'cd'.repeat(32), state: 'discarded' },
      ],
    }));
    expect(await loadUploadTargets()).toEqual([{ workOrderId: 'wo-2', requestId: 'r-1', requestLabel: 'REQ-2026-0101', requestSubtitle: 'Pat' }]);
    expect([...(await loadKnownHashes())]).toEqual(['ab'.repeat(32)]);
  });

  it('a failed page fails the listing', async () => {
    fake.on('FileNode.list', async () => ({ errors: [{ message: 'Not authorized' }] }));
    await expect(loadKnownHashes()).rejects.toThrow('Not authorized');
  });
});
