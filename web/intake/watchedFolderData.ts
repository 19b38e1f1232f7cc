// What the watched-folder panel reads and writes: the work orders it may attach to, the
// content already in custody, one upload, and a settled read of a file still being written.
import { dataClient, listAll } from '../data/dataClient';
import { runPresignedUpload } from '../data/presignedUpload';
import type { ReadWatchedFile } from '../desktop';
import { buildUploadTargets, FILE_NOT_FOUND, knownHashesOf, shellRefusal, type UploadTarget } from './watchedFolder';

export async function loadUploadTargets(): Promise<UploadTarget[]> {
  const client = dataClient();
  const [workOrders, requests] = await Promise.all([
    listAll((page) => client.models.WorkOrder.list({ ...page, selectionSet: ['id', 'requestId', 'status'] })),
    listAll((page) => client.models.Request.list({ ...page, selectionSet: ['id', 'displayId', 'sourceText', 'requesterName'] })),
  ]);
  return buildUploadTargets(workOrders, requests);
}

export async function loadKnownHashes(): Promise<Set<string>> {
  const client = dataClient();
  const files = await listAll((page) => client.models.FileNode.list({ ...page, selectionSet: ['contentHash', 'state'] }));
  return knownHashesOf(files);
}

export interface WatchedUpload {
  name: string;
  size: number;
  contentType?: string;
  body: Blob;
}

/** One file into one work order through the shared uploader; a failure discards the new record. */
export async function uploadWatchedFile(
  target: { workOrderId: string; requestId: string },
  file: WatchedUpload,
): Promise<{ fileNodeId: string; contentHash?: string }> {
  const uploaded = await runPresignedUpload({
    target: { kind: 'watched-folder', requestId: target.requestId, workOrderId: target.workOrderId },
    name: file.name,
    ...(file.contentType ? { contentType: file.contentType } : {}),
    body: file.body,
  });
  return { fileNodeId: uploaded.id, ...(uploaded.contentHash === undefined ? {} : { contentHash: uploaded.contentHash }) };
}

export type SettledRead =
  | { kind: 'read'; file: ReadWatchedFile }
  /** the path is gone: a temporary name renamed away, or a file deleted */
  | { kind: 'vanished' }
  /** the shell will never read it: `reason` is its own words */
  | { kind: 'refused'; reason: string }
  | { kind: 'unreadable' }
  | { kind: 'stopped' };

export interface SettleOptions {
  /** how long the size must stay the same */
  settleMs: number;
  signal: AbortSignal;
  sleep?: (ms: number) => Promise<void>;
}

/** What the settle loop asks the shell: a file's size, and once settled its bytes. */
export interface WatchedFileAccess {
  size: (path: string) => Promise<number>;
  read: (path: string) => Promise<ReadWatchedFile>;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const failed = (failure: unknown): SettledRead => {
  if (failure === FILE_NOT_FOUND) return { kind: 'vanished' };
  const reason = shellRefusal(failure);
  return reason === undefined ? { kind: 'unreadable' } : { kind: 'refused', reason };
};

/**
 * Reads a file once its size has stayed the same for `settleMs`, so a scanner writing page
 * after page is never read half-way. Only the size is asked for while it settles: the
 * bytes cross from the shell once.
 */
export async function readWhenSettled(shell: WatchedFileAccess, path: string, { settleMs, signal, sleep = wait }: SettleOptions): Promise<SettledRead> {
  const sizeNow = () => shell.size(path).then((size): number | SettledRead => size, failed);
  let last = await sizeNow();
  for (;;) {
    if (typeof last !== 'number') return last;
    await sleep(settleMs);
    if (signal.aborted) return { kind: 'stopped' };
    const next = await sizeNow();
    if (next === last) break;
    last = next;
  }
  try {
    return { kind: 'read', file: await shell.read(path) };
  } catch (failure) {
    return failed(failure);
  }
}

/** What one listing round brings: each part undefined when its listing failed. */
export interface IntakeListings {
  targets?: UploadTarget[];
  knownHashes?: Set<string>;
}

export const loadIntakeListings = async (): Promise<IntakeListings> => {
  const [targets, knownHashes] = await Promise.allSettled([loadUploadTargets(), loadKnownHashes()]);
  return {
    ...(targets.status === 'fulfilled' ? { targets: targets.value } : {}),
    ...(knownHashes.status === 'fulfilled' ? { knownHashes: knownHashes.value } : {}),
  };
};

/**
 * One listing round at a time for many callers: the calls that come within `debounceMs` of
 * the first share the round that follows, and calls made while a round runs share the next
 * one, which starts when it ends. A batch of files dropped together is one round.
 */
export function sharedRound<T>(load: () => Promise<T>, debounceMs: number): () => Promise<T> {
  interface Round {
    promise: Promise<T>;
    settle: (outcome: Promise<T>) => void;
    due: boolean;
  }
  let waiting: Round | null = null;
  let running = false;
  const start = () => {
    const round = waiting;
    if (!round) return;
    waiting = null;
    running = true;
    const outcome = Promise.resolve().then(load);
    round.settle(outcome);
    void outcome
      .catch(() => undefined)
      .then(() => {
        running = false;
        if (waiting?.due) start();
      });
  };
  return () => {
    if (waiting) return waiting.promise;
    let settle: (outcome: Promise<T>) => void = () => undefined;
    const promise = new Promise<T>((resolve) => {
      settle = resolve;
    });
    const round: Round = { promise, settle, due: false };
    waiting = round;
    setTimeout(() => {
      round.due = true;
      if (!running && waiting === round) start();
    }, debounceMs);
    return promise;
  };
}
