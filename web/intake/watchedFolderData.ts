// What the watched-folder panel reads and writes: the work orders it may attach to, the
// content already in custody, one upload, and a settled read of a file still being written.
import { dataClient, listAll } from '../data/dataClient';
import { runPresignedUpload } from '../data/presignedUpload';
import type { ReadWatchedFile } from '../desktop';
import { base64Size, buildUploadTargets, FILE_NOT_FOUND, knownHashesOf, type UploadTarget } from './watchedFolder';

export async function loadUploadTargets(): Promise<UploadTarget[]> {
  const client = dataClient();
  const [workOrders, requests] = await Promise.all([
    listAll((page) => client.models.WorkOrder.list({ ...page, selectionSet: ['id', 'requestId', 'status'] })),
    listAll((page) =>
      client.models.Request.list({ ...page, selectionSet: ['id', 'displayId', 'sourceText', 'requesterName'] }),
    ),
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
  | { kind: 'unreadable' }
  | { kind: 'stopped' };

export interface SettleOptions {
  /** how long the size must stay the same */
  settleMs: number;
  signal: AbortSignal;
  sleep?: (ms: number) => Promise<void>;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Reads a file once its size has stayed the same for `settleMs`, so a scanner writing page
 * after page is never read half-way.
 */
export async function readWhenSettled(
  read: (path: string) => Promise<ReadWatchedFile>,
  path: string,
  { settleMs, signal, sleep = wait }: SettleOptions,
): Promise<SettledRead> {
  const attempt = async (): Promise<SettledRead> => {
    try {
      return { kind: 'read', file: await read(path) };
    } catch (failure) {
      return failure === FILE_NOT_FOUND ? { kind: 'vanished' } : { kind: 'unreadable' };
    }
  };
  let last = await attempt();
  for (;;) {
    if (last.kind !== 'read') return last;
    await sleep(settleMs);
    if (signal.aborted) return { kind: 'stopped' };
    const next = await attempt();
    if (next.kind !== 'read') return next;
    if (base64Size(next.file.base64) === base64Size(last.file.base64)) return next;
    last = next;
  }
}
