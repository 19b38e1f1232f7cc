// A file dropped on the new-request page: refused, or held to be attached as the request's
// original, with whatever could be read from it for the form (the plain reader, or the AI
// draft); the page only sees the outcome.
import { loadTenantTimeZone } from '../data/tenantCache';
import { DEFAULT_TIME_ZONE } from '../deadlines/timeZones';
import { readIntakeFile, readingPrefill } from './fileReading';
import { draftPrefill, makeIntakeDraft } from './intakeDraft';
import type { IntakePrefill } from './newRequest';
import type { OriginalFile } from './saveRequest';

/** What the drop zones take. */
export const INTAKE_FILE_ACCEPT = '.eml,message/rfc822,.pdf,application/pdf';

export const MAX_IMPORT_BYTES = 8 * 1024 * 1024;

export type DropMode = 'import' | 'ai-draft';

export type DroppedFileOutcome =
  /** Shown as written in the error banner; nothing is held. */
  | { kind: 'refused'; message: string }
  /** Copied into the form; the file is attached when the request is saved. */
  | { kind: 'read'; prefill: IntakePrefill; original: OriginalFile }
  /** An AI draft is open: its id goes with the confirm call. */
  | { kind: 'draft'; draftId: string; prefill: IntakePrefill; original: OriginalFile }
  /** The AI draft was skipped; only the read text is offered and no file is held. */
  | { kind: 'draft-skipped'; text: string };

export function tooLargeToImport(size: number): string {
  return `File too large to import (${Math.round(size / (1024 * 1024))} MB). Enter it manually.`;
}

export function originalOf(file: File): OriginalFile {
  return { name: file.name, type: file.type, body: file };
}

/**
 * The AI zone sends the file's text for a draft (its own 8 MiB refusal is raised as a
 * user-facing error); the import zone reads the e-mail or PDF on the page, in the
 * tenant's time zone. Either way the file is held as the request's original.
 */
export async function readDroppedFile(file: File, mode: DropMode): Promise<DroppedFileOutcome> {
  if (mode === 'ai-draft') {
    const made = await makeIntakeDraft(file);
    if (made.kind === 'skipped') return { kind: 'draft-skipped', text: made.text };
    return { kind: 'draft', draftId: made.draftId, prefill: { ...draftPrefill(made.content), channel: 'email' }, original: originalOf(file) };
  }
  if (file.size > MAX_IMPORT_BYTES) return { kind: 'refused', message: tooLargeToImport(file.size) };
  const zone = await loadTenantTimeZone().catch(() => DEFAULT_TIME_ZONE);
  const values = await readIntakeFile(file, zone);
  return { kind: 'read', prefill: { ...readingPrefill(values), channel: 'email' }, original: originalOf(file) };
}
