import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeDataClient } from '../tests/support/fakeDataClient';
import type { ReadWatchedFile } from '../desktop';
import { loadKnownHashes, loadUploadTargets, readWhenSettled, sharedRound } from './watchedFolderData';
import { FILE_NOT_FOUND } from './watchedFolder';

const fake = fakeDataClient();
vi.mock('aws-amplify/data', () => ({ generateClient: () => fake.client }));
afterEach(() => fake.reset());

const file = (text: string): ReadWatchedFile => ({ base64: btoa(text), contentType: 'application/pdf' });

/** A shell whose size answers the given steps in turn (a number, else thrown); the read gives `content`. */
function shellOf(content: string, ...sizes: (number | { fail: unknown })[]) {
  const size = vi.fn(async () => {
    const step = sizes[Math.min(size.mock.calls.length - 1, sizes.length - 1)];
    if (typeof step === 'object') throw step.fail;
    return step!;
  });
  return { size, read: vi.fn(async () => file(content)) };
}

describe('readWhenSettled', () => {
  const options = () => ({ settleMs: 1500, signal: new AbortController().signal, sleep: vi.fn(async () => undefined) });

  it.each<[string, (number | { fail: unknown })[], string, number, number]>([
    ['a finished file after one quiet interval', [6, 6], 'read', 2, 1],
    ['a file written in three parts only once it stops growing', [2, 4, 6, 6], 'read', 4, 1],
    ['a temporary name renamed away is gone', [2, { fail: FILE_NOT_FOUND }], 'vanished', 2, 0],
    ['a file the shell refuses is refused, with its reason', [{ fail: 'file is outside the watched folder' }], 'refused', 1, 0],
    ['a file the shell cannot read now is unreadable', [{ fail: 'cannot read /s/a.pdf: Permission denied' }], 'unreadable', 1, 0],
  ])('%s', async (_name, sizes, kind, sizeCalls, readCalls) => {
    const shell = shellOf('%PDF-1', ...sizes);
    const opts = options();
    const result = await readWhenSettled(shell, '/s/a.pdf', opts);
    expect(result.kind).toBe(kind);
    expect(shell.size).toHaveBeenCalledTimes(sizeCalls);
    // the bytes cross once, after the size has settled
    expect(shell.read).toHaveBeenCalledTimes(readCalls);
    expect(opts.sleep).toHaveBeenCalledTimes(sizeCalls - 1);
  });

  it('a file that goes between its last size and the read is gone', async () => {
    const shell = shellOf('x', 1, 1);
    shell.read.mockRejectedValueOnce(FILE_NOT_FOUND);
    expect((await readWhenSettled(shell, '/s/a.pdf', options())).kind).toBe('vanished');
  });

  it('stops when the panel stops listening', async () => {
    const stop = new AbortController();
    const shell = shellOf('p1', 2);
    const result = await readWhenSettled(shell, '/s/a.pdf', { settleMs: 10, signal: stop.signal, sleep: async () => stop.abort() });
    expect(result.kind).toBe('stopped');
    expect(shell.size).toHaveBeenCalledTimes(1);
    expect(shell.read).not.toHaveBeenCalled();
  });
});

describe('sharedRound', () => {
  afterEach(() => vi.useRealTimers());

  it('callers within the debounce share one round; callers during a round share the next', async () => {
    vi.useFakeTimers();
    let release: () => void = () => undefined;
    let rounds = 0;
    const load = vi.fn(
      () =>
        new Promise<number>((resolve) => {
          const n = ++rounds;
          release = () => resolve(n);
        }),
    );
    const next = sharedRound(load, 100);
    const burst = Array.from({ length: 20 }, () => next());
    await vi.advanceTimersByTimeAsync(100);
    expect(load).toHaveBeenCalledTimes(1);
    // two more arrive while the first round runs: they wait for a second round, not a third
    const late = [next(), next()];
    await vi.advanceTimersByTimeAsync(500);
    expect(load).toHaveBeenCalledTimes(1);
    release();
    expect(await Promise.all(burst)).toEqual(Array(20).fill(1));
    await vi.advanceTimersByTimeAsync(0);
    expect(load).toHaveBeenCalledTimes(2);
    release();
    expect(await Promise.all(late)).toEqual([2, 2]);
  });

  it('a failed round fails its callers and the next round runs again', async () => {
    vi.useFakeTimers();
    const load = vi.fn().mockRejectedValueOnce(new Error('Not authorized')).mockResolvedValueOnce('ok');
    const next = sharedRound(load, 10);
    const first = next();
    const failed = expect(first).rejects.toThrow('Not authorized');
    await vi.advanceTimersByTimeAsync(10);
    await failed;
    const second = next();
    await vi.advanceTimersByTimeAsync(10);
    expect(await second).toBe('ok');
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
