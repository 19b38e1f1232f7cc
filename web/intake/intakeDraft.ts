// The AI intake draft: the dropped file's text goes to the hosted service, which answers
// a structured draft of the request (kept there until staff confirm or dismiss it).
import { DELIVERY_METHODS, type ReleaseMedium } from '../data/aiConfig';
import { dataClient, jsonRecord, raiseOnErrors, textMember, type OperationResult } from '../data/dataClient';
import type { CustomMutationArgs } from '../data/models.generated';
import { UserFacingError } from '../kit/errors';
import { requireTenantId, sessionTenantId } from '../session/sessionTenant';
import { emlText } from './emailReader';
import { looksLikeEml, looksLikePdf } from './fileReading';
import type { IntakePrefill } from './newRequest';
import { ocrIntakeFile } from './ocrExchange';
import { readPdfTextLayer, type PdfTextLayer } from './pdfText';
import { cutToHandoff, isReadableText } from './readableText';

/** A file for the AI draft: at most 8 MiB. */
export const MAX_DRAFT_BYTES = 8 * 1024 * 1024;

export interface IntakeDraftContent {
  v: 1;
  requesterName: string | null;
  requesterEmail: string | null;
  requesterPhone: string | null;
  subject: string | null;
  recordsSought: string | null;
  dateReceived: string | null;
  departmentHints: string[];
  mediumCue: ReleaseMedium | null;
  feeCue: string | null;
}

const TEXT_MEMBERS = ['requesterName', 'requesterEmail', 'requesterPhone', 'subject', 'recordsSought', 'dateReceived', 'feeCue'] as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const nonEmptyText = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The draft as the page reads it: anything that is not an object is the all-null draft. */
export function readIntakeDraftContent(value: unknown): IntakeDraftContent {
  const record = isRecord(value) ? value : {};
  const hints = record['departmentHints'];
  const medium = record['mediumCue'];
  const content: IntakeDraftContent = {
    v: 1,
    requesterName: null,
    requesterEmail: null,
    requesterPhone: null,
    subject: null,
    recordsSought: null,
    dateReceived: null,
    departmentHints: Array.isArray(hints) ? hints.filter((h): h is string => typeof h === 'string' && h !== '') : [],
    mediumCue: typeof medium === 'string' && (DELIVERY_METHODS as readonly string[]).includes(medium) ? (medium as ReleaseMedium) : null,
    feeCue: null,
  };
  for (const key of TEXT_MEMBERS) content[key] = nonEmptyText(record[key]);
  return content;
}

/** What the page takes from a draft: requester name and e-mail, and subject plus records sought. */
export function draftPrefill(content: IntakeDraftContent): IntakePrefill {
  const text = [content.subject, content.recordsSought].filter((part): part is string => part !== null).join('\n\n');
  return {
    ...(content.requesterName !== null ? { requesterName: content.requesterName } : {}),
    ...(content.requesterEmail !== null ? { requesterEmail: content.requesterEmail } : {}),
    ...(text !== '' ? { sourceText: text } : {}),
  };
}

export function tooLargeForDraft(size: number): string {
  return `File too large for AI intake (${Math.round(size / (1024 * 1024))} MB). Use manual intake.`;
}

/** Raw text of a non-PDF file for the draft: its bytes as UTF-8, cut to the hand-off limit. */
export async function readFileForDraft(file: File): Promise<string> {
  if (file.size > MAX_DRAFT_BYTES) throw new UserFacingError(tooLargeForDraft(file.size));
  const bytes = new Uint8Array(await file.arrayBuffer());
  // a saved e-mail may carry 8-bit text in its own charset; any other file is read as UTF-8
  return cutToHandoff(looksLikeEml(file) ? emlText(bytes) : new TextDecoder('utf-8').decode(bytes));
}

export interface IntakeArtifactReference {
  name: string;
  storageKey: string;
  channel: 'email';
}

export function artifactName(fileName: string): string {
  return fileName.replace(/[/\\]/g, '_').slice(0, 200);
}

export function makeDraftId(nowMs: number, random: number): string {
  return `${nowMs}-${random.toString(36).slice(2, 10)}`;
}

export function artifactReference(fileName: string, tenantId: string, draftId: string): IntakeArtifactReference {
  const name = artifactName(fileName);
  return { name, storageKey: `tenant/${tenantId}/intake/draft/${draftId}/${name}`, channel: 'email' };
}

export type IntakeDraftResult =
  | { kind: 'draft'; draftId: string; content: IntakeDraftContent; text: string }
  /** The service did not draft; `text` is what was read from the file. */
  | { kind: 'skipped'; text: string };

export interface DraftDependencies {
  tenantId: () => Promise<string | undefined>;
  pdfText: (file: Blob) => Promise<PdfTextLayer>;
  ocr: (file: Blob) => Promise<string>;
  extract: (args: CustomMutationArgs['extractIntakeDraft']) => Promise<OperationResult<string>>;
  now: () => number;
  random: () => number;
}

export const defaultDraftDependencies: DraftDependencies = {
  tenantId: sessionTenantId,
  pdfText: (file) => readPdfTextLayer(file),
  ocr: (file) => ocrIntakeFile(file),
  extract: (args) => dataClient().mutations.extractIntakeDraft(args),
  now: () => Date.now(),
  random: () => Math.random(),
};

/**
 * A PDF's request text is its text layer, or what recognition reads off a scan; its raw
 * bytes are PDF syntax and never sent as text. A document of no pages has nothing to
 * recognise. Neither failure fails the draft.
 */
async function pdfTextForDraft(file: File, deps: DraftDependencies): Promise<string> {
  let text: string;
  let pageCount: number | undefined;
  try {
    const layer = await deps.pdfText(file);
    text = cutToHandoff(layer.text);
    pageCount = layer.pageCount;
  } catch {
    text = '';
  }
  if (isReadableText(text) || pageCount === 0) return text;
  try {
    const recognised = await deps.ocr(file);
    if (recognised.trim() !== '') return cutToHandoff(recognised);
  } catch {
    // recognition is a best effort here; the text layer (maybe empty) stays in use
  }
  return text;
}

export async function makeIntakeDraft(file: File, deps: DraftDependencies = defaultDraftDependencies): Promise<IntakeDraftResult> {
  const tenantId = requireTenantId(await deps.tenantId());
  if (file.size > MAX_DRAFT_BYTES) throw new UserFacingError(tooLargeForDraft(file.size));
  const text = looksLikePdf(file) ? await pdfTextForDraft(file, deps) : await readFileForDraft(file);
  const draftId = makeDraftId(deps.now(), deps.random());
  const result = await deps.extract({
    artifactText: text,
    artifactJson: JSON.stringify(artifactReference(file.name, tenantId, draftId)),
    kind: 'intake-draft',
  });
  raiseOnErrors(result, 'extraction failed');
  const answer = jsonRecord(result.data);
  const id = textMember(answer, 'id');
  if (answer['skipped'] === true || id === undefined) return { kind: 'skipped', text };
  return { kind: 'draft', draftId: id, content: readIntakeDraftContent(answer['extractionJson']), text };
}
