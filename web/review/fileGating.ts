// Which actions a file in custody allows, with the sentence shown beside each refusal,
// and the tenant's extra content types that can be previewed in the app.
import { parsedJson } from '../data/json';

export const PREVIEWABLE_TYPES: readonly string[] = Object.freeze([
  'application/pdf',
  'image/png',
  'image/jpeg',
  'text/plain',
  'text/csv',
  'application/json',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  'application/msword',
  'application/vnd.ms-excel',
  'application/vnd.ms-powerpoint',
  'message/rfc822',
]);

/** The stored record of `supportedPreviewTypesJson`. */
export interface SupportedPreviewTypes {
  v: 1;
  types: string[];
}

/** The facts of a file the gating reads; every one may be missing. */
export interface FileFacts {
  state?: string | null;
  scanState?: string | null;
  containerState?: string | null;
  legalHold?: boolean | null;
  size?: number | null;
  pairedRedactedId?: string | null;
  contentType?: string | null;
}

export interface FileAffordances {
  canOpen: boolean;
  openReason?: string;
  canPreview: boolean;
  previewReason?: string;
  canRedact: boolean;
  redactReason?: string;
  canRescan: boolean;
  rescanReason?: string;
}

export type ReviewAction = { enabled: true } | { enabled: false; reason: string };

export interface FileReviewActions {
  preview: ReviewAction;
  clear: ReviewAction;
  redact: ReviewAction;
  rescan: ReviewAction;
}

export const NOT_AVAILABLE_REASON = 'not available for this file right now';

const hyphenated = (value: string | null | undefined): string => (value ?? '').replace(/_/g, '-');
const baseType = (contentType: string | null | undefined): string => (contentType ?? '').split(';')[0]!.trim().toLowerCase();

/**
 * The built-in types and the extras. A "*" in an extra's subtype stands for any run of
 * characters, so "image/*" admits every picture type.
 */
export function previewableTypeSet(extras: readonly unknown[] = []): ReadonlySet<string> {
  const set = new Set(PREVIEWABLE_TYPES);
  for (const entry of extras) {
    if (typeof entry !== 'string') continue;
    const type = entry.trim().toLowerCase();
    if (type !== '') set.add(type);
  }
  return set;
}

function previewable(type: string, set: ReadonlySet<string>): boolean {
  if (set.has(type)) return true;
  for (const entry of set) {
    if (!entry.includes('*')) continue;
    const pattern = entry.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '[^/]*');
    if (new RegExp(`^${pattern}$`).test(type)) return true;
  }
  return false;
}

/** Containers the service refused to unpack: they are decided and blacked out as one file. */
export const REFUSED_CONTAINER_STATES: ReadonlySet<string> = new Set(['failed', 'unsupported-format', 'blocked-infected']);

function isUnexpandedContainer(containerState: string): boolean {
  return containerState !== '' && containerState !== 'not-a-container' && containerState !== 'exploded' && !REFUSED_CONTAINER_STATES.has(containerState);
}

export function fileAffordances(file: FileFacts, types?: ReadonlySet<string>): FileAffordances {
  const scan = hyphenated(file.scanState);
  const state = hyphenated(file.state) || 'internal-pending-review';
  const container = hyphenated(file.containerState);
  const size = typeof file.size === 'number' ? file.size : 0;
  const quarantine = scan === 'infected' ? 'file is infected — quarantined' : scan === 'error' ? 'virus scan failed — quarantined until re-scanned' : undefined;
  const scanReason = quarantine ?? (scan === 'pending' ? 'virus scan pending — not yet cleared' : undefined);

  const openReason = state === 'discarded' ? 'file was discarded — no content to open' : !(size > 0) ? 'no stored bytes to open' : quarantine;

  let previewReason = openReason ?? scanReason;
  if (previewReason === undefined && isUnexpandedContainer(container)) previewReason = 'container not yet expanded — preview its extracted items instead';
  if (previewReason === undefined && types !== undefined) {
    const type = baseType(file.contentType);
    if (type !== '' && !previewable(type, types)) previewReason = "this file type can't be previewed here — download it to open it";
  }

  let redactReason = scanReason;
  if (redactReason === undefined && (!(size > 0) || state === 'discarded')) redactReason = 'no content to redact';
  if (redactReason === undefined && file.legalHold === true) redactReason = 'under legal hold — destructive changes are frozen';
  // reopened for re-review, an original with a copy may be blacked out again (the copy then goes)
  if (redactReason === undefined && (file.pairedRedactedId ?? '') !== '' && state !== 'internal-pending-review')
    redactReason = 'already redacted — this is the locked original; black out its redacted copy instead';
  if (redactReason === undefined && state === 'withheld') redactReason = 'file is withheld — not in the redaction workflow';
  if (redactReason === undefined && isUnexpandedContainer(container)) redactReason = 'container not yet expanded — redact its extracted items instead';

  const rescanReason = scan === 'pending' ? 'a scan is already in progress' : undefined;
  const out: FileAffordances = {
    canOpen: openReason === undefined,
    canPreview: previewReason === undefined,
    canRedact: redactReason === undefined,
    canRescan: rescanReason === undefined,
  };
  if (openReason !== undefined) out.openReason = openReason;
  if (previewReason !== undefined) out.previewReason = previewReason;
  if (redactReason !== undefined) out.redactReason = redactReason;
  if (rescanReason !== undefined) out.rescanReason = rescanReason;
  return out;
}

const action = (allowed: boolean, reason: string | undefined): ReviewAction =>
  allowed ? { enabled: true } : { enabled: false, reason: reason ?? NOT_AVAILABLE_REASON };

export const COPY_STANDS_REASON =
  'it has a blacked-out copy — keep the copy, black it out again, or keep it private; the original is never released while its copy stands';

/** `copyStands`: a blacked-out copy stands for this file, so the file itself is never cleared. */
export function fileReviewActions(file: FileFacts, types: ReadonlySet<string>, copyStands = false): FileReviewActions {
  const a = fileAffordances(file, types);
  let clear: ReviewAction = { enabled: true };
  if (!a.canOpen) clear = action(false, a.openReason);
  else if (copyStands) clear = action(false, COPY_STANDS_REASON);
  else if (hyphenated(file.scanState) === 'pending') clear = action(false, a.previewReason ?? a.redactReason ?? 'virus scan pending — not yet cleared');
  return {
    preview: action(a.canPreview, a.previewReason),
    clear,
    redact: action(a.canRedact, a.redactReason),
    rescan: action(a.canRescan, a.rescanReason),
  };
}

function storedList(stored: unknown): unknown[] {
  const value = parsedJson(stored);
  if (Array.isArray(value)) return value;
  if (typeof value === 'object' && value !== null) {
    const types = (value as { types?: unknown }).types;
    return Array.isArray(types) ? types : [];
  }
  return [];
}

/** The tenant's extra types: trimmed, lower-cased, once each, none that is built in. */
export function parsePreviewTypes(stored: unknown): string[] {
  const out: string[] = [];
  for (const entry of storedList(stored)) {
    if (typeof entry !== 'string') continue;
    const type = entry.trim().toLowerCase();
    if (type === '' || out.includes(type) || PREVIEWABLE_TYPES.includes(type)) continue;
    out.push(type);
  }
  return out;
}

const CONTENT_TYPE = /^[a-z0-9][a-z0-9!#$&^_.+-]*\/[a-z0-9][a-z0-9!#$&^_.+*-]*$/i;
// a subtype that is only the wildcard ("image/*"); matching honours it
const WILDCARD_TYPE = /^[a-z0-9][a-z0-9!#$&^_.+-]*\/\*$/i;

/** The first entry that is not a content type, as a message; null when all are. */
export function validatePreviewTypes(entries: readonly string[]): string | null {
  for (const entry of entries) {
    const type = entry.trim();
    if (type === '') continue;
    if (!CONTENT_TYPE.test(type) && !WILDCARD_TYPE.test(type))
      return `"${entry}" doesn't look like a file type. Use a full content type such as "application/pdf" or "image/tiff".`;
  }
  return null;
}

export function serializePreviewTypes(entries: readonly string[]): SupportedPreviewTypes | null {
  const types = parsePreviewTypes(entries);
  return types.length === 0 ? null : { v: 1, types };
}
