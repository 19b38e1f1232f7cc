// The letter composer's pure core: its state, the fill-in fields a template asks for,
// the composed letter, the first problem that keeps it from being sent, and the send.
import { dateInWords, isRealYmd } from '../deadlines/calendar';
import type { LetterKind } from '../data/models.generated';
import { agencyParagraphs, type ExemptionOption } from './exemptionCatalogue';
import { letterheadMergeValues, type Letterhead } from './letterhead';
import { isRequestField, letterTemplateFor, markMergeFields, mergeFieldNames, renderLetter, type AgencyParagraphs, type LetterTemplate } from './letterPack';

export interface LetterComposerState {
  templateKind: LetterKind;
  subject: string;
  values: Readonly<Record<string, string>>;
  exemptionRefs: readonly string[];
}

export function emptyComposerState(kind: LetterKind): LetterComposerState {
  return { templateKind: kind, subject: '', values: {}, exemptionRefs: [] };
}

export interface ComposedLetter {
  kind: LetterKind;
  subject: string;
  body: string;
}

export interface SendResult {
  id: string;
  channel: string;
  state: string;
  detail?: string;
}

export const COMPOSER_KIND_LABELS: Readonly<Record<LetterKind, string>> = Object.freeze({
  acknowledgment: 'Acknowledgment',
  extension: 'Extension',
  grant: 'Records released',
  'partial-grant': 'Records partly released',
  denial: 'Denial',
  'no-records-retained': 'No records kept',
  'no-records-found': 'No records found',
  'fee-estimate': 'Fee estimate',
  'appeal-determination': 'Appeal decision',
});

const EXEMPTIONS_FIELD = 'exemption_paragraphs';
const LETTERHEAD_FIELDS = ['agency_name', 'agency_address', 'agency_footer'];

export const NO_TEMPLATE_TEXT = 'No template is available for that letter type.';

/** Merge values the desk already knows (the request's, the signed-in officer's), by field name. */
export type KnownValues = Readonly<Record<string, string>>;

const blank = (v: string | undefined) => v === undefined || v.trim() === '';

/**
 * The values the user types: every merge field but the exemptions, the letterhead's and
 * those the desk knows; with `perRequest`, also not the fields each recipient's own request fills.
 */
export function fillInFields(template: Pick<LetterTemplate, 'body'>, perRequest = false, known: KnownValues = {}): string[] {
  return mergeFieldNames(template.body).filter(
    (n) => n !== EXEMPTIONS_FIELD && !LETTERHEAD_FIELDS.includes(n) && !(perRequest && isRequestField(n)) && blank(known[n]),
  );
}

/** The merge fields that hold a day; the letter prints them in words. */
const DATE_FIELDS: ReadonlySet<string> = new Set(['received_date', 'approximate_date', 'revised_date', 'appeal_received_date']);
const SUMMARY_LENGTH = 300;

/** What a request asks for, as a letter restates it: its text on one line, cut at a word past 300 characters. */
export function requestSummary(sourceText: string): string {
  const text = sourceText.replace(/\s+/g, ' ').trim();
  if (text.length <= SUMMARY_LENGTH) return text;
  const cut = text.slice(0, SUMMARY_LENGTH);
  const space = cut.lastIndexOf(' ');
  return `${(space > SUMMARY_LENGTH / 2 ? cut.slice(0, space) : cut).trimEnd()}…`;
}

/** The subject a letter starts with: its template's title and the request's reference. */
export function defaultSubject(kind: LetterKind, reference: string): string {
  const title = letterTemplateFor(kind)?.title ?? '';
  return reference.trim() === '' ? title : `${title} — ${reference.trim()}`;
}

/**
 * The preview's text: a field still to fill shows as a marked blank with its label, not as
 * braces. With `perRequest`, each request's own fields keep their braces: the note under the
 * preview names them.
 */
export function previewText(body: string, perRequest = false): string {
  return markMergeFields(body, (name) => (perRequest && isRequestField(name) ? `{{${name}}}` : `[${fieldLabel(name)} — to fill in]`));
}

// the letters' date words are the desk's one date-in-words formatter
export { dateInWords };

/** A member as the appeals officer's name is read from: any missing status counts as active. */
export interface MemberRoles {
  displayName?: string | null;
  roles?: readonly (string | null)[] | null;
  status?: string | null;
}

/**
 * The name of the agency's appeals officer: the one active member holding the role. With
 * none, or several, the desk cannot tell who hears the appeal, so it is left to type.
 */
export function appealsOfficerName(members: readonly MemberRoles[]): string {
  const officers = members.filter((m) => (m.status ?? 'active') === 'active' && (m.roles ?? []).includes('appeals-officer'));
  return officers.length === 1 ? (officers[0]?.displayName ?? '').trim() : '';
}

/**
 * What a request's letter needs no typing for: whom it is to, its reference, the day it
 * was received, the officer signing it and the appeals officer with the agency's address.
 * Empty values are left out, so they are asked for.
 */
export function requestKnownValues(input: {
  request: { id: string; displayId?: string | null; requesterName?: string | null; deemedReceiptDate?: string | null; sourceText?: string | null };
  officerName?: string | null;
  appealsOfficerName?: string | null;
  /** the letterhead's address, which the appeal is written to */
  agencyAddress?: string | null;
}): KnownValues {
  const { request, officerName } = input;
  const values: Record<string, string> = {
    requester_name: (request.requesterName ?? '').trim(),
    request_id: (request.displayId ?? '').trim() || request.id,
    received_date: dateInWords((request.deemedReceiptDate ?? '').trim()),
    request_summary: requestSummary(request.sourceText ?? ''),
    rao_name: (officerName ?? '').trim(),
    appeals_officer_name: (input.appealsOfficerName ?? '').trim(),
    // the address stands inside a sentence: its lines read as one, comma-separated
    appeals_officer_address: (input.agencyAddress ?? '')
      .split(/\r?\n/)
      .map((line) => line.trim().replace(/,$/, ''))
      .filter((line) => line !== '')
      .join(', '),
  };
  return Object.fromEntries(Object.entries(values).filter(([, v]) => v !== ''));
}

/**
 * The paragraphs proposed for a letter from the legal reasons on record (kept-private files
 * and blacked-out boxes): each reason's paragraph once, in order; reasons without letter
 * wording propose nothing.
 */
export function proposedExemptionRefs(reasonIds: readonly string[], options: readonly Pick<ExemptionOption, 'id' | 'paragraphRef'>[]): string[] {
  const refs = reasonIds.map((id) => options.find((o) => o.id === id)?.paragraphRef).filter((r): r is string => r !== undefined && r !== '');
  return [...new Set(refs)];
}

export function needsExemptions(template: Pick<LetterTemplate, 'body'>): boolean {
  return mergeFieldNames(template.body).includes(EXEMPTIONS_FIELD);
}

// The pack's field names as a reader says them; any other name is spelled out from its parts.
const FIELD_LABELS: Readonly<Record<string, string>> = Object.freeze({
  rao_name: "Records officer's name",
  request_id: 'Request reference',
  requester_name: "Requester's name",
  received_date: 'Date received',
  approximate_date: 'Expected answer date (YYYY-MM-DD)',
  revised_date: 'New answer date (YYYY-MM-DD)',
  appeals_officer_name: "Appeals officer's name",
  appeals_officer_address: "Appeals officer's address",
  appeal_received_date: 'Date the appeal was received',
  fee_amount: 'Fee amount',
  fee_basis: 'How the fee is reckoned',
  date_window: 'Dates the request covers',
});

/** "request_summary" → "Request summary"; the pack's own names read as words ("Records officer's name"). */
export function fieldLabel(name: string): string {
  const known = FIELD_LABELS[name];
  if (known !== undefined) return known;
  const spaced = name.replace(/[_-]+/g, ' ');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export function composeLetter(input: {
  template: LetterTemplate;
  letterhead: Letterhead;
  subject: string;
  values: Readonly<Record<string, string>>;
  exemptionRefs: readonly string[];
  /** the agency's own exemption paragraphs, cited by their refs */
  agencyParagraphs?: AgencyParagraphs;
  known?: KnownValues;
}): ComposedLetter {
  // a date typed for the clock ("2027-01-15") reads in words in the letter
  const typed = Object.fromEntries(
    Object.entries(input.values)
      .filter(([, v]) => !blank(v))
      .map(([k, v]) => [k, DATE_FIELDS.has(k) ? dateInWords(v.trim()) : v]),
  );
  const values = { ...letterheadMergeValues(input.letterhead), ...input.known, ...typed };
  return {
    kind: input.template.kind,
    subject: input.subject,
    body: renderLetter(input.template, input.exemptionRefs, values, input.agencyParagraphs),
  };
}

export function composerPreview(input: {
  template: LetterTemplate | undefined;
  letterhead: Letterhead;
  state: LetterComposerState;
  /** the catalogue the composer offered, so the agency's own paragraphs can be cited */
  exemptionOptions?: readonly ExemptionOption[];
  known?: KnownValues;
}): ComposedLetter | undefined {
  const { template, letterhead, state, known = {} } = input;
  if (template === undefined) return undefined;
  return composeLetter({
    template,
    letterhead,
    subject: state.subject,
    values: state.values,
    exemptionRefs: state.exemptionRefs,
    agencyParagraphs: agencyParagraphs(input.exemptionOptions ?? []),
    known,
  });
}

/**
 * The first thing that keeps the letter from being sent. With `perRequest` (a letter each
 * recipient's own request completes) the pack's request fields are not asked for.
 */
export function composerProblem(input: {
  template: LetterTemplate | undefined;
  state: LetterComposerState;
  perRequest?: boolean;
  known?: KnownValues;
}): string | undefined {
  const { template, state, perRequest = false, known = {} } = input;
  if (template === undefined) return NO_TEMPLATE_TEXT;
  if (state.subject.trim() === '') return 'Add a subject for the letter.';
  const missing = fillInFields(template, perRequest, known).filter((f) => blank(state.values[f]));
  if (missing.length > 0) return `Fill in: ${missing.map(fieldLabel).join(', ')}`;
  if (needsExemptions(template) && state.exemptionRefs.length === 0) return 'Pick at least one exemption to cite.';
  return undefined;
}

/**
 * A placeholder the merge left in the finished text. The letterhead's fields are not
 * typed in the composer, so an empty letterhead shows up only here; a letter is never
 * sent with a raw `{{field}}` in it.
 */
export function unfilledMergeField(letter: Pick<ComposedLetter, 'body'>): string | undefined {
  const names = mergeFieldNames(letter.body);
  return names.length === 0 ? undefined : `The letter still has an unfilled field: ${names.map((n) => `{{${n}}}`).join(', ')}`;
}

/**
 * The date an extension letter extends to, when its revised date is written as a real
 * calendar date: the service then records the extension on the clock as it sends it.
 */
export function extensionDateCertain(state: Pick<LetterComposerState, 'templateKind' | 'values'>): string | undefined {
  if (state.templateKind !== 'extension') return undefined;
  const date = (state.values.revised_date ?? '').trim();
  return isRealYmd(date) ? date : undefined;
}

/**
 * The date an acknowledgment promises an answer by, when it is written as a real calendar
 * date: the service then records the acknowledgment with that date on the clock as it sends it.
 */
export function acknowledgmentApproximateDate(state: Pick<LetterComposerState, 'templateKind' | 'values'>): string | undefined {
  if (state.templateKind !== 'acknowledgment') return undefined;
  const date = (state.values.approximate_date ?? '').trim();
  return isRealYmd(date) ? date : undefined;
}

/** What the send card says about a result; an answer without a state is no proof of sending. */
export function sendOutcome(result: SendResult): 'sent' | 'failed' | 'unknown' {
  if (result.state === 'failed') return 'failed';
  return result.state === '' ? 'unknown' : 'sent';
}
