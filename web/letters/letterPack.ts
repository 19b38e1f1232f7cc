// The built-in letter-template pack and the `{{field}}` merge. The wording lives in
// ny-foil-letter-pack.json, which the service embeds too, so its drafter fills the
// very same templates.
import { LETTER_KIND_VALUES, type LetterKind } from '../data/models.generated';
import { deepFreeze } from '../deadlines/freeze';
import { NY_FOIL_PACK } from '../deadlines/nyFoilPack';
import data from './ny-foil-letter-pack.json';

export const LETTER_KINDS: readonly LetterKind[] = LETTER_KIND_VALUES;

export interface LetterTemplate {
  readonly key: string;
  readonly kind: LetterKind;
  readonly title: string;
  readonly body: string;
}

export interface ExemptionParagraph {
  readonly ref: string;
  readonly citation: string;
  readonly body: string;
}

export interface LetterPackChange {
  readonly version: string;
  readonly date: string;
  readonly summary: string;
}

export interface LetterTemplatePack {
  readonly id: string;
  readonly version: string;
  readonly jurisdiction: string;
  readonly pairsWith: string;
  readonly status: string;
  readonly statusNote: string;
  /** The merge fields every request fills with its own values: whom the letter is to and which request it answers. */
  readonly requestFields: readonly string[];
  readonly templates: readonly LetterTemplate[];
  readonly exemptionParagraphs: readonly ExemptionParagraph[];
  readonly changelog: readonly LetterPackChange[];
}

// The JSON's kinds are plain strings; the pack test checks them against LETTER_KINDS.
export const NY_FOIL_LETTER_PACK: LetterTemplatePack = deepFreeze(data as LetterTemplatePack);

const DRAFT_STATUS = 'draft-pending-attorney-review';

export function isLetterPackDraft(pack: LetterTemplatePack = NY_FOIL_LETTER_PACK): boolean {
  return pack.status === DRAFT_STATUS;
}

export function letterTemplates(): LetterTemplate[] {
  return NY_FOIL_LETTER_PACK.templates.map((t) => ({ key: t.key, kind: t.kind, title: t.title, body: t.body }));
}

export function letterTemplateFor(kind: string): LetterTemplate | undefined {
  return NY_FOIL_LETTER_PACK.templates.find((t) => t.kind === kind);
}

export function exemptionParagraph(ref: string): ExemptionParagraph | undefined {
  if (ref === '') return undefined;
  return NY_FOIL_LETTER_PACK.exemptionParagraphs.find((p) => p.ref === ref);
}

// Two braces, optional spaces, a name of letters, digits, `_`, `.` or `-`, optional spaces, two braces.
const PLACEHOLDER = /\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/g;

/** The text with each placeholder replaced by `mark(name)`. */
export function markMergeFields(text: string, mark: (name: string) => string): string {
  return text.replace(PLACEHOLDER, (_whole, name: string) => mark(name));
}

export function mergeFieldNames(body: string): string[] {
  const names: string[] = [];
  for (const m of body.matchAll(PLACEHOLDER)) {
    const name = m[1] ?? '';
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

export type MergeValues = Readonly<Record<string, string | undefined>>;

/** Fills each placeholder that has a non-empty value; the others stay exactly as written. */
export function renderMergeFields(body: string | Pick<LetterTemplate, 'body'>, values: MergeValues): string {
  const text = typeof body === 'string' ? body : body.body;
  // one pass over the template, so a value is never searched for placeholders itself
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    const value = Object.prototype.hasOwnProperty.call(values, name) ? values[name] : undefined;
    return value === undefined || value === '' ? whole : value;
  });
}

/** Paragraphs of the agency's own exemptions, by their paragraph refs (see `agencyParagraphRef`). */
export type AgencyParagraphs = ReadonlyMap<string, string>;

/** The pack's paragraphs, then the agency's own by their refs; unknown refs are dropped. */
export function joinExemptionParagraphs(refs: readonly string[], separator = '\n\n', agency: AgencyParagraphs = new Map()): string {
  return refs
    .map((ref) => exemptionParagraph(ref)?.body ?? agency.get(ref))
    .filter((b): b is string => b !== undefined)
    .join(separator);
}

/** Whether a merge field is one each request fills itself (`requestFields`). */
export function isRequestField(name: string): boolean {
  return NY_FOIL_LETTER_PACK.requestFields.includes(name);
}

export function renderLetter(
  template: Pick<LetterTemplate, 'body'>,
  refs: readonly string[],
  values: MergeValues,
  agency: AgencyParagraphs = new Map(),
): string {
  return renderMergeFields(template, { exemption_paragraphs: joinExemptionParagraphs(refs, '\n\n', agency), ...values });
}

/**
 * The statute pack's exemptions whose letter paragraph a sent letter's text carries, in
 * pack order: what a denial or partial release cited, under the ids review decisions use.
 */
export function citedExemptionIds(body: string): string[] {
  const ids: string[] = [];
  for (const e of NY_FOIL_PACK.exemptions) {
    const paragraph = exemptionParagraph(e.paragraphRef)?.body;
    if (paragraph !== undefined && paragraph !== '' && body.includes(paragraph)) ids.push(e.id);
  }
  return ids;
}
