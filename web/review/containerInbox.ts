// The mailbox and archive inbox's pure parts: the container states and their texts, the
// items grouped into message rows with their attachments, the decision and sender
// filters, and the review progress over every item.
import { isDecided, type ReviewFile } from './reviewQueue';
import { parsedJson } from '../data/json';

export type ContainerState =
  'pending' | 'exploding' | 'streaming-queued' | 'exploded' | 'unsupported-format' | 'not-a-container' | 'blocked-infected' | 'failed';

/** Status texts of the states that read the same whatever the progress. */
export const CONTAINER_STATE_TEXT: Readonly<Record<Exclude<ContainerState, 'exploded'>, string>> = {
  pending: 'waiting to unpack…',
  exploding: 'unpacking…',
  'streaming-queued': 'processing a large file…',
  'unsupported-format': "this kind of file can't be unpacked",
  'not-a-container': 'not a mailbox or archive — review as a single file',
  'blocked-infected': 'a virus was found — this file was not unpacked',
  failed: "couldn't be unpacked",
};

/** The status text of a container; a missing state counts as `pending`. */
export function containerStatusText(state: string | null | undefined, reviewed: number, childCount: number): string {
  const s = state || 'pending';
  if (s === 'exploded') return `${reviewed} of ${childCount} reviewed`;
  return (CONTAINER_STATE_TEXT as Readonly<Record<string, string>>)[s] ?? 'getting ready…';
}

export const isBusyContainerState = (state: string | null | undefined): boolean =>
  !state || state === 'pending' || state === 'exploding' || state === 'streaming-queued';

/** The re-extraction button's label, and whether it can be pressed. */
export function reextractButton(state: string | null | undefined, running: boolean): { label: string; disabled: boolean } {
  if (running || isBusyContainerState(state)) return { label: 'Re-extracting…', disabled: true };
  return { label: state === 'exploded' ? 'Re-extract' : 'Extract', disabled: false };
}

export interface ThreadMeta {
  from?: string;
  to?: string;
  date?: string;
  subject?: string;
  zipPath?: string;
  messageIndex?: number;
  parentMessageIndex?: number;
}

/** The stored `threadMetaJson` (text or object) as thread metadata; anything else reads as none. */
export function parseThreadMeta(stored: unknown): ThreadMeta {
  const v = parsedJson(stored);
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return {};
  const r = v as Record<string, unknown>;
  const out: ThreadMeta = {};
  for (const k of ['from', 'to', 'date', 'subject', 'zipPath'] as const) if (typeof r[k] === 'string') out[k] = r[k];
  for (const k of ['messageIndex', 'parentMessageIndex'] as const) if (typeof r[k] === 'number' && Number.isFinite(r[k])) out[k] = r[k];
  return out;
}

export type ContainerItem = ReviewFile;

export interface MessageRow {
  message: ContainerItem;
  attachments: ContainerItem[];
  dedupKey: string;
  dedupCount: number;
}

export const NO_SENDER = '—';

export function senderOf(item: Pick<ContainerItem, 'threadMetaJson'>): string {
  const from = (parseThreadMeta(item.threadMetaJson).from ?? '').trim();
  return from === '' ? NO_SENDER : from;
}

/** Lower-cased subject and sender; empty when both are empty. */
export function dedupKeyOf(item: Pick<ContainerItem, 'threadMetaJson'>): string {
  const meta = parseThreadMeta(item.threadMetaJson);
  const subject = (meta.subject ?? '').trim().toLowerCase();
  const from = (meta.from ?? '').trim().toLowerCase();
  return subject === '' && from === '' ? '' : `${subject} ${from}`;
}

export function messageIndexOf(item: Pick<ContainerItem, 'threadMetaJson' | 'name'>): number | undefined {
  const meta = parseThreadMeta(item.threadMetaJson);
  if (meta.messageIndex !== undefined) return meta.messageIndex;
  const m = /^message-(\d+)\.txt$/.exec(item.name ?? '');
  return m ? Number(m[1]) - 1 : undefined;
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function groupContainerItems(items: readonly ContainerItem[]): MessageRow[] {
  const messages = items.filter((i) => i.containerItemKind === 'message');
  const attachments = items.filter((i) => i.containerItemKind === 'attachment');
  const others = items.filter((i) => i.containerItemKind !== 'message' && i.containerItemKind !== 'attachment');

  const byIndex = new Map<number, ContainerItem>();
  for (const m of messages) {
    const index = messageIndexOf(m);
    if (index !== undefined && !byIndex.has(index)) byIndex.set(index, m);
  }
  const attached = new Map<ContainerItem, ContainerItem[]>();
  const orphans: ContainerItem[] = [];
  for (const a of attachments) {
    const parent = parseThreadMeta(a.threadMetaJson).parentMessageIndex;
    const owner = parent === undefined ? undefined : byIndex.get(parent);
    if (owner) attached.set(owner, [...(attached.get(owner) ?? []), a]);
    else orphans.push(a);
  }

  const rows = [...messages, ...others, ...orphans].map((message) => ({
    message,
    attachments: (attached.get(message) ?? []).slice().sort((a, b) => byText(a.name ?? '', b.name ?? '')),
    dedupKey: dedupKeyOf(message),
    dedupCount: 1,
  }));
  const perKey = new Map<string, number>();
  for (const r of rows) if (r.dedupKey !== '') perKey.set(r.dedupKey, (perKey.get(r.dedupKey) ?? 0) + 1);
  for (const r of rows) r.dedupCount = r.dedupKey === '' ? 1 : (perKey.get(r.dedupKey) ?? 1);

  const sortKey = (r: MessageRow) => parseThreadMeta(r.message.threadMetaJson).date || r.message.createdAt || '';
  return rows.sort((a, b) => byText(sortKey(a), sortKey(b)) || byText(a.message.name ?? '', b.message.name ?? ''));
}

export type DecisionFilter = 'all' | 'unreviewed' | 'cleared' | 'needs_redaction' | 'withheld' | 'discarded';
export interface InboxFilter {
  disposition: DecisionFilter;
  custodian: string;
}
export const DEFAULT_INBOX_FILTER: InboxFilter = { disposition: 'all', custodian: 'all' };

export const DECISION_FILTER_LABELS: readonly [DecisionFilter, string][] = [
  ['all', 'All items'],
  ['unreviewed', 'Not reviewed'],
  ['cleared', 'OK to release'],
  ['needs_redaction', 'Needs blacking out'],
  ['withheld', 'Kept private'],
  ['discarded', 'Removed'],
];

export const rowItems = (row: MessageRow): ContainerItem[] => [row.message, ...row.attachments];

function matchesDecision(item: ContainerItem, filter: DecisionFilter): boolean {
  switch (filter) {
    case 'all':
      return true;
    case 'unreviewed':
      return !isDecided(item.state);
    case 'needs_redaction':
      return ['needs_redaction', 'locked_internal', 'redacted'].includes(item.state ?? '');
    default:
      return item.state === filter;
  }
}

export function filterInboxRows(rows: readonly MessageRow[], filter: InboxFilter): MessageRow[] {
  return rows.filter(
    (r) =>
      (filter.custodian === 'all' || senderOf(r.message) === filter.custodian) &&
      (filter.disposition === 'all' || rowItems(r).some((i) => matchesDecision(i, filter.disposition))),
  );
}

export function senderChoices(rows: readonly MessageRow[]): string[] {
  return [...new Set(rows.map((r) => senderOf(r.message)))].sort(byText);
}

export interface InboxProgress {
  reviewed: number;
  total: number;
  /** Items sent for black-out and not yet blacked out. */
  awaitingBlackOut: number;
}

export function inboxProgress(rows: readonly MessageRow[]): InboxProgress {
  const items = rows.flatMap(rowItems);
  return {
    reviewed: items.filter((i) => isDecided(i.state)).length,
    total: items.length,
    awaitingBlackOut: items.filter((i) => i.state === 'needs_redaction').length,
  };
}

/** Release only once every item is decided and none still waits to be blacked out. */
export const readyToRelease = (p: InboxProgress): boolean => p.total > 0 && p.reviewed === p.total && p.awaitingBlackOut === 0;

/** What "Select all" of the bulk bar takes: every undecided message and attachment of the shown rows. */
export const inboxSelectableItems = (shown: readonly MessageRow[]): ContainerItem[] => shown.flatMap(rowItems).filter((i) => !isDecided(i.state));
