// The watched-folder list as pure steps: one item per reported path, classified once its
// content is known, and the upload targets built from the listings.
import type { FileNode, Request, WorkOrder } from '../data/models.generated';
import { sha256Hex } from '../data/presignedUpload';

export type WatchedStatus = 'detected' | 'ready' | 'duplicate' | 'uploading' | 'done' | 'failed' | 'skipped' | 'refused';

export interface WatchedItem {
  /** the full path: one item per path */
  id: string;
  path: string;
  name: string;
  status: WatchedStatus;
  contentHash?: string;
  note?: string;
  /** empty when no work order is chosen */
  targetWorkOrderId: string;
}

export interface UploadTarget {
  workOrderId: string;
  requestId: string;
  requestLabel: string;
  requestSubtitle?: string;
}

export const IN_CUSTODY_NOTE = "Already uploaded — this file's contents are already in custody.";
export const IN_BATCH_NOTE = 'Duplicate of another detected file in this batch.';
export const UPLOAD_FAILED_NOTE = 'Upload failed — try again from the responder screen.';
export const VANISHED_NOTE = 'The file is no longer in the watched folder.';
export const FOLDER_REFUSED_TEXT = "That folder couldn't be watched. Pick another.";
/** The shell's refusal for a path that no longer exists (a temporary name renamed away). */
export const FILE_NOT_FOUND = 'file not found';
/**
 * The shell's refusals that no retry mends: a link leading out of the folder, a file over the
 * read limit. Such a file is never offered; its row says why.
 */
export const SHELL_REFUSALS: ReadonlySet<string> = new Set(['file is outside the watched folder', 'file is too large to read (over 100 MiB)']);

/** The shell's lasting refusal a failed call carries, if it is one. */
export function shellRefusal(failure: unknown): string | undefined {
  return typeof failure === 'string' && SHELL_REFUSALS.has(failure) ? failure : undefined;
}

export function addDetectedFile(items: readonly WatchedItem[], file: { path: string; name: string }): WatchedItem[] | undefined {
  if (items.some((item) => item.id === file.path)) return undefined;
  return [...items, { id: file.path, path: file.path, name: file.name, status: 'detected', targetWorkOrderId: '' }];
}

/** The status and note one detected item gets from its hash and what is already known. */
export function classifyDetectedFile(items: readonly WatchedItem[], id: string, hash: string | undefined, knownHashes: ReadonlySet<string>): WatchedItem[] {
  return items.map((item) => {
    if (item.id !== id || item.status !== 'detected') return item;
    if (hash === undefined) return { ...item, status: 'ready' };
    const contentHash = hash.toLowerCase();
    if (knownHashes.has(contentHash)) return { ...item, status: 'duplicate', contentHash, note: IN_CUSTODY_NOTE };
    const twin = items.some(
      (other) => other.id !== id && other.contentHash === contentHash && (other.status === 'ready' || other.status === 'uploading' || other.status === 'done'),
    );
    if (twin) return { ...item, status: 'duplicate', contentHash, note: IN_BATCH_NOTE };
    return { ...item, status: 'ready', contentHash };
  });
}

/**
 * The items still waiting for the user checked again against the custody listed now: a file
 * that arrived before sign-in was checked against nothing.
 */
export function recheckAgainstCustody(items: readonly WatchedItem[], knownHashes: ReadonlySet<string>): WatchedItem[] {
  return items.map((item) =>
    item.status === 'ready' && item.contentHash !== undefined && knownHashes.has(item.contentHash)
      ? { ...item, status: 'duplicate', note: IN_CUSTODY_NOTE, targetWorkOrderId: '' }
      : item,
  );
}

/** Ready items of the same content that would make `hash` a batch duplicate. */
export function readyTwins(items: readonly WatchedItem[], id: string, hash: string): WatchedItem[] {
  const contentHash = hash.toLowerCase();
  return items.filter((other) => other.id !== id && other.status === 'ready' && other.contentHash === contentHash);
}

export function updateItem(items: readonly WatchedItem[], id: string, change: Partial<WatchedItem>): WatchedItem[] {
  return items.map((item) => (item.id === id ? { ...item, ...change } : item));
}

export function dropItem(items: readonly WatchedItem[], id: string): WatchedItem[] {
  return items.filter((item) => item.id !== id);
}

/** The toggle's badge: files still waiting for the user. */
export function waitingCount(items: readonly WatchedItem[]): number {
  return items.filter((item) => item.status === 'detected' || item.status === 'ready').length;
}

export function uploadable(items: readonly WatchedItem[]): WatchedItem[] {
  return items.filter((item) => item.status === 'ready' && item.targetWorkOrderId !== '');
}

const FINISHED: ReadonlySet<WatchedStatus> = new Set(['done', 'failed', 'duplicate', 'skipped', 'refused']);

export function clearFinished(items: readonly WatchedItem[]): WatchedItem[] {
  return items.filter((item) => !FINISHED.has(item.status));
}

/**
 * Content hashes of the files in custody. A discarded record (an upload that failed) holds
 * no bytes, so its file may be offered again.
 */
export function knownHashesOf(files: readonly Pick<FileNode, 'contentHash' | 'state'>[]): Set<string> {
  const known = new Set<string>();
  for (const file of files) {
    if (file.state === 'discarded' || !file.contentHash) continue;
    known.add(file.contentHash.toLowerCase());
  }
  return known;
}

export function buildUploadTargets(
  workOrders: readonly Pick<WorkOrder, 'id' | 'requestId' | 'status'>[],
  requests: readonly Pick<Request, 'id' | 'displayId' | 'sourceText' | 'requesterName'>[],
): UploadTarget[] {
  const byId = new Map(requests.map((request) => [request.id, request]));
  const targets: UploadTarget[] = [];
  for (const order of workOrders) {
    if (order.status !== 'in_progress') continue;
    const request = byId.get(order.requestId);
    const subtitle = request?.sourceText || request?.requesterName || undefined;
    targets.push({
      workOrderId: order.id,
      requestId: order.requestId,
      requestLabel: request?.displayId || order.requestId,
      ...(subtitle ? { requestSubtitle: subtitle } : {}),
    });
  }
  return targets.sort((a, b) => (a.requestLabel < b.requestLabel ? -1 : a.requestLabel > b.requestLabel ? 1 : 0));
}

export function targetOptionText(target: UploadTarget): string {
  return target.requestSubtitle ? `${target.requestLabel} — ${target.requestSubtitle}` : target.requestLabel;
}

/** Lower-case hex SHA-256 of the bytes, or undefined when the platform cannot hash. */
export function blobSha256Hex(blob: Blob): Promise<string | undefined> {
  return sha256Hex(blob);
}

export function base64ToBlob(base64: string, contentType?: string | null): Blob {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], contentType ? { type: contentType } : {});
}

/** Bytes a Base64 text decodes to, without decoding it. */
export function base64Size(base64: string): number {
  const padding = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0;
  return (base64.length / 4) * 3 - padding;
}
