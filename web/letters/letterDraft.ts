// AI letter drafts: the content of a `letter-draft` suggestion, its provenance, and the
// composer state a draft hands to its request's letter composer.
import { jsonRecord } from '../data/dataClient';
import type { LetterKind } from '../data/models.generated';
import { emptyComposerState, type LetterComposerState } from './composer';
import type { ExemptionOption } from './exemptionCatalogue';
import { LETTER_KINDS } from './letterPack';

export const AI_DRAFT_DISCLAIMER =
  'AI-drafted for your review only. This is a SUGGESTED draft to save typing — not a decision and not a sent letter. You edit every word and decide what to send; nothing is dispatched until you send it yourself.';

export interface LetterDraft {
  v: 1;
  templateKind: string;
  subject: string;
  body: string;
  suggestedCannedCategory?: string;
  citedExemptionIds: string[];
  disclaimer: string;
}

export interface DraftProvenance {
  modelId: string;
  promptVersion: string;
  confidence: number;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const nonEmptyText = (v: unknown): v is string => typeof v === 'string' && v !== '';

export function parseLetterDraft(stored: unknown): LetterDraft {
  const v = jsonRecord(stored);
  const draft: LetterDraft = {
    v: 1,
    templateKind: typeof v.templateKind === 'string' ? v.templateKind : 'custom',
    subject: typeof v.subject === 'string' ? v.subject : '',
    body: typeof v.body === 'string' ? v.body : '',
    citedExemptionIds: Array.isArray(v.citedExemptionIds) ? v.citedExemptionIds.filter(nonEmptyText) : [],
    disclaimer: nonEmptyText(v.disclaimer) ? v.disclaimer : AI_DRAFT_DISCLAIMER,
  };
  if (typeof v.suggestedCannedCategory === 'string') draft.suggestedCannedCategory = v.suggestedCannedCategory;
  return draft;
}

export function parseDraftProvenance(stored: unknown): DraftProvenance | undefined {
  const v = jsonRecord(stored);
  if (!nonEmptyText(v.modelId) || !nonEmptyText(v.promptVersion)) return undefined;
  return { modelId: v.modelId, promptVersion: v.promptVersion, confidence: typeof v.confidence === 'number' ? v.confidence : 0 };
}

function isLetterKind(kind: unknown): kind is LetterKind {
  return typeof kind === 'string' && (LETTER_KINDS as readonly string[]).includes(kind);
}

/** The body stays behind: the composer builds letters from its templates only. */
export function draftToComposerState(draft: LetterDraft, catalogue: readonly ExemptionOption[]): LetterComposerState {
  const refs: string[] = [];
  for (const id of draft.citedExemptionIds) {
    const ref = catalogue.find((row) => row.id === id)?.paragraphRef;
    if (ref !== undefined && ref !== '' && !refs.includes(ref)) refs.push(ref);
  }
  const kind = isLetterKind(draft.templateKind) ? draft.templateKind : 'acknowledgment';
  return { ...emptyComposerState(kind), subject: draft.subject, exemptionRefs: refs };
}

export const COMPOSER_PREFILL_KEY = 'letterComposerPrefill';

/** A composer state handed over in the router's navigation state, only when it has exactly that shape. */
export function readComposerPrefill(navigationState: unknown): LetterComposerState | undefined {
  if (!isRecord(navigationState)) return undefined;
  const p = navigationState[COMPOSER_PREFILL_KEY];
  if (!isRecord(p) || !isLetterKind(p.templateKind) || typeof p.subject !== 'string') return undefined;
  const values = p.values;
  if (!isRecord(values) || !Object.values(values).every((x) => typeof x === 'string')) return undefined;
  if (!Array.isArray(p.exemptionRefs) || !p.exemptionRefs.every((r) => typeof r === 'string')) return undefined;
  return {
    templateKind: p.templateKind,
    subject: p.subject,
    values: values as Record<string, string>,
    exemptionRefs: p.exemptionRefs as string[],
  };
}
