// The response library's pure core: the built-in reply blocks, the agency's own blocks
// over them (a copy hides the built-in it came from), and the categories they are filed under.
import type { CannedResponse, ResponseCategory } from '../data/models.generated';
import { RESPONSE_CATEGORY_VALUES } from '../data/models.generated';
import { mergeFieldNames } from '../letters/letterPack';

export const RESPONSE_CATEGORIES: readonly ResponseCategory[] = RESPONSE_CATEGORY_VALUES;

export const RESPONSE_CATEGORY_LABELS: Readonly<Record<ResponseCategory, string>> = Object.freeze({
  denial: 'Denial',
  clarification: 'Clarification',
  referral: 'Referral',
  duplicate: 'Duplicate',
  fee: 'Fee',
  campaign: 'Campaign',
  other: 'General',
});

export function normalizeCategory(value: unknown): ResponseCategory {
  return typeof value === 'string' && (RESPONSE_CATEGORIES as readonly string[]).includes(value) ? (value as ResponseCategory) : 'other';
}

export function categoryLabel(value: string): string {
  return (RESPONSE_CATEGORIES as readonly string[]).includes(value) ? RESPONSE_CATEGORY_LABELS[value as ResponseCategory] : value;
}

export interface BuiltInResponse {
  key: string;
  title: string;
  category: ResponseCategory;
  body: string;
}

export const BUILT_IN_RESPONSES: readonly BuiltInResponse[] = Object.freeze([
  {
    key: 'not-an-agency-record',
    title: 'Not an agency record',
    category: 'denial',
    body: 'Thank you for your request dated {{request_date}}. After review, the information you have requested is not a record maintained by this agency within the meaning of the Freedom of Information Law. Accordingly, we have no responsive records to provide. If you believe this agency does maintain such records, please reply with any additional detail that may help us locate them.',
  },
  {
    key: 'too-vague-clarify',
    title: 'Request too vague — please clarify',
    category: 'clarification',
    body: 'Thank you for your request dated {{request_date}}. As written, your request does not reasonably describe the records sought, which prevents us from conducting a meaningful search. Please clarify by identifying {{clarification_needed}} (for example, a date range, subject matter, or department). Note: the statutory response clock pauses until we receive a request that reasonably describes the records.',
  },
  {
    key: 'available-publicly',
    title: 'Available publicly at X',
    category: 'referral',
    body: 'Thank you for your request dated {{request_date}}. The records you seek are already publicly available at {{public_location}}. You may access them there directly. If you are unable to obtain the records from that source, please let us know and we will assist further.',
  },
  {
    key: 'duplicate-request',
    title: 'Duplicate of request #Y',
    category: 'duplicate',
    body: 'Thank you for your request dated {{request_date}}. This request appears to duplicate your earlier request {{original_request_id}}, which {{original_status}}. We will continue to process the original request and will not open a separate file for this submission. If this is a distinct request, please reply describing how it differs.',
  },
  {
    key: 'fee-prepayment-required',
    title: 'Fee prepayment required',
    category: 'fee',
    body: 'Thank you for your request dated {{request_date}}. The estimated fee to fulfill this request is {{fee_amount}}, covering {{fee_basis}}. Payment is required before the records are prepared and released. Upon receipt of payment, we will proceed. Please note that the response period is tolled while prepayment is outstanding.',
  },
  {
    key: 'campaign-bulk-response',
    title: 'Campaign bulk response',
    category: 'campaign',
    body: 'Thank you for your request dated {{request_date}}. This agency has received a number of substantially identical requests regarding {{campaign_subject}}. A single uniform response is being issued to all such requests: {{campaign_disposition}}. This response addresses your request in full.',
  },
] satisfies BuiltInResponse[]);

export interface LibraryEntry {
  id: string;
  title: string;
  body: string;
  category: ResponseCategory;
  system: boolean;
  defaultKey?: string;
}

export type LibraryBlock = Pick<CannedResponse, 'id' | 'title' | 'body' | 'category' | 'active' | 'order' | 'sourceDefaultKey'>;

export function builtInResponseEntries(): LibraryEntry[] {
  return BUILT_IN_RESPONSES.map((b) => ({ id: `default:${b.key}`, title: b.title, body: b.body, category: b.category, system: true, defaultKey: b.key }));
}

const collator = new Intl.Collator();

/** Built-ins not copied by the agency (even into an inactive copy), then the agency's active blocks. */
export function libraryEntries(blocks: readonly LibraryBlock[]): LibraryEntry[] {
  const copied = new Set(blocks.map((b) => b.sourceDefaultKey).filter((k): k is string => typeof k === 'string' && k !== ''));
  const orderOf = (b: LibraryBlock) => (typeof b.order === 'number' ? b.order : Number.MAX_SAFE_INTEGER);
  const own = blocks
    .filter((b) => b.active !== false)
    .sort((a, b) => orderOf(a) - orderOf(b) || collator.compare(a.title, b.title))
    .map((b): LibraryEntry => ({ id: b.id, title: b.title, body: b.body, category: normalizeCategory(b.category), system: false }));
  return [...builtInResponseEntries().filter((e) => !copied.has(e.defaultKey ?? '')), ...own];
}

/** The distinct `{{field}}` names of a block, in order of first use. */
export function fillInFieldNames(text: string): string[] {
  return mergeFieldNames(text);
}
