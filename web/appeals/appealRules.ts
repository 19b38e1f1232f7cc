// The rules of the appeal panel and the appeals page, as functions of what the pages
// loaded: which appeals are open, what a decision must hold, which files an overturn
// reopens, and the copies owed to the Committee.
import { isRealYmd } from '../deadlines/calendar';
import type { ClockEvent, DeadlineClock, DeterminationKind } from '../deadlines/clock';
import type { Appeal, FileNode } from '../data/models.generated';
import { APPEAL_GROUND_LABELS, APPEAL_STATUS_LABELS } from '../kit/labels';
import { isIntakeOriginal } from '../review/reviewQueue';

const DASH = '—';

export type AppealGround = 'denial' | 'fees' | 'adequacy_of_search' | 'format';

export const APPEAL_GROUNDS: readonly { value: AppealGround; label: string }[] = [
  { value: 'denial', label: 'Denial' },
  { value: 'fees', label: 'Fees' },
  { value: 'adequacy_of_search', label: 'Adequacy of search' },
  { value: 'format', label: 'Format' },
];

export const DECISION_CHOICES: readonly { value: DeterminationKind; label: string }[] = [
  { value: 'affirmed', label: 'Keep the denial' },
  { value: 'reversed', label: 'Overturn — release the records' },
  { value: 'partial', label: 'Release some' },
];

export const FILE_DECISION_LABELS: Readonly<Record<string, string>> = {
  cleared: 'Released (cleared)',
  redacted: 'Released (redacted)',
  withheld: 'Withheld',
  discarded: 'Discarded (no content)',
  // the original of a redacted copy: kept back, its copy is what went out
  locked_internal: 'Original kept back (redacted copy released)',
  needs_redaction: 'Awaiting redaction',
};

/** The states of decided files that an overturn sends back for another review. */
export const REOPENABLE_STATES: ReadonlySet<string> = new Set(['cleared', 'redacted', 'withheld', 'locked_internal']);

const PENDING = 'internal_pending_review';

export function labelOr(labels: Readonly<Record<string, string>>, value: string | null | undefined): string {
  if (value === null || value === undefined) return '';
  return Object.hasOwn(labels, value) ? (labels[value] ?? value) : value;
}

export function groundLabel(ground: string | null | undefined): string {
  return labelOr(APPEAL_GROUND_LABELS, ground || 'denial');
}

export function overturns(kind: string | null | undefined): boolean {
  return kind === 'reversed' || kind === 'partial';
}

export function isDecided(appeal: Pick<Appeal, 'status'>): boolean {
  return appeal.status === 'determined';
}

/** Only an appeal still waiting (`received`, or no status yet) takes a decision; the service refuses any other. */
export function awaitsDecision(appeal: Pick<Appeal, 'status'>): boolean {
  return appeal.status === null || appeal.status === undefined || appeal.status === 'received';
}

// ---------- The appeal panel ----------

/**
 * Whether the open form warns that nothing looks appealable: no denial or release on the
 * clock, and no constructive denial that has already taken effect by `today`.
 */
export function nothingAppealable(events: readonly ClockEvent[], state: DeadlineClock | undefined, today: string): boolean {
  if (events.some((e) => e.type === 'denial' || e.type === 'grant')) return false;
  const denial = state?.constructiveDenial;
  return !(denial !== undefined && typeof denial.date === 'string' && denial.date <= today);
}

/** "Appeal 2: received 2026-11-20, contests fees — received". */
export function appealLine(appeal: { receivedAt?: string | null; contested?: string | null; status?: string | null }, n: number): string {
  let text = `Appeal ${n}: received ${appeal.receivedAt || DASH}`;
  if (appeal.contested) text += `, contests ${labelOr(APPEAL_GROUND_LABELS, appeal.contested).toLowerCase()}`;
  return `${text} — ${labelOr(APPEAL_STATUS_LABELS, appeal.status || 'received').toLowerCase()}`;
}

/** A form's date: the refusal for an empty or impossible one, else null. */
export function dateRefusal(date: string, what: 'received' | 'decision'): string | null {
  if (isRealYmd(date.trim())) return null;
  return what === 'received' ? 'A received date is required (YYYY-MM-DD).' : 'A decision date is required.';
}

// ---------- The appeals page ----------

type ListedAppeal = Pick<Appeal, 'id' | 'status' | 'receivedAt'>;

/** Undecided appeals oldest received first; decided ones newest received first. */
export function splitAppeals<A extends ListedAppeal>(appeals: readonly A[]): { open: A[]; decided: A[] } {
  const key = (a: A) => a.receivedAt ?? '';
  const oldestFirst = [...appeals].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
  return {
    open: oldestFirst.filter((a) => !isDecided(a)),
    decided: oldestFirst.filter((a) => isDecided(a)).reverse(),
  };
}

export type AppealFile = Pick<
  FileNode,
  | 'id'
  | 'requestId'
  | 'name'
  | 'state'
  | 'exemptions'
  | 'decidedBy'
  | 'reopenedByAppealId'
  | 'pairedRedactedId'
  | 'pairedOriginalId'
  | 'channel'
  | 'workOrderId'
  | 'parentFileId'
>;

/** The request's files with a decision on record, and how many of its records still wait for review. */
export function filesOnRecord(files: readonly AppealFile[]): { decided: AppealFile[]; pending: number } {
  return {
    decided: files.filter((f) => typeof f.state === 'string' && f.state !== '' && f.state !== PENDING),
    // the requester's own intake original is kept with the request, not waiting as a record
    pending: files.filter((f) => f.state === PENDING && !isIntakeOriginal(f)).length,
  };
}

/** The files an overturn of `appealId` reopens, in the order given. */
export function filesToReopen(files: readonly AppealFile[], appealId: string): AppealFile[] {
  return files.filter((f) => REOPENABLE_STATES.has(f.state ?? '') && f.reopenedByAppealId !== appealId);
}

/** The names to show as reopened: those remembered this visit, else those still waiting from this appeal. */
export function reopenedNames(remembered: readonly string[] | undefined, files: readonly AppealFile[], appealId: string): string[] {
  if (remembered !== undefined && remembered.length > 0) return [...remembered];
  return files.filter((f) => f.reopenedByAppealId === appealId && f.state === PENDING).map((f) => f.name);
}

/** What follows an overturn; a reader who cannot release is told who finishes it. */
export function reopenedSentence(names: readonly string[], mayRelease = true): string {
  const one = names.length === 1;
  const reopened = `${names.length} ${one ? 'file was' : 'files were'} reopened for re-review: ${names.join(', ')}.`;
  return mayRelease
    ? `${reopened} Re-decide ${one ? 'it' : 'them'}, then assemble the corrected release.`
    : `${reopened} A reviewer or records officer re-decides ${one ? 'it' : 'them'}, and a records officer, reviewer or administrator assembles the corrected release.`;
}

export function pendingFilesText(n: number): string {
  return `⚠ ${n} ${n === 1 ? 'file' : 'files'} still pending review — the record above is incomplete until they are decided.`;
}

/** What a decision needs before anything is written; null when it may go ahead. */
export function decisionRefusal(kind: string, reason: string, date: string): string | null {
  if (kind === '') return 'Choose your decision first.';
  if (reason.trim() === '') return 'The law requires you to explain your decision in writing.';
  return dateRefusal(date, 'decision');
}

// ---------- Copies to the Committee on Open Government ----------

export type CommitteeCopy = 'appeal' | 'determination';

export interface CommitteeCopySubject {
  displayId?: string | null;
  requestId: string;
  receivedAt?: string | null;
  contested?: string | null;
  determinationKind?: string | null;
  determinedAt?: string | null;
}

/** The mail link that drafts the copy owed to the Committee; `address` is the deployment's setting. */
export function committeeMailLink(copy: CommitteeCopy, appeal: CommitteeCopySubject, address: string): string {
  const displayId = appeal.displayId || appeal.requestId;
  const subject = `FOIL §89(4)(a) ${copy} copy — ${displayId}`;
  const lines = [
    'To the Committee on Open Government:',
    '',
    `Pursuant to POL §89(4)(a), enclosed is a copy of the ${copy === 'appeal' ? 'appeal' : 'appeal determination'} in the matter below.`,
    '',
    `Request: ${displayId}`,
    `Appeal received: ${appeal.receivedAt ?? ''}`,
    `Contests: ${groundLabel(appeal.contested)}`,
    ...(copy === 'determination' ? [`Determination: ${appeal.determinationKind ?? ''} (${appeal.determinedAt ?? ''})`] : []),
    '',
    '[attach the document before sending]',
  ];
  return `mailto:${encodeURIComponent(address)}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(lines.join('\n'))}`;
}

/** The state Committee on Open Government's published address, unless the build names another. */
export const DEFAULT_COMMITTEE_EMAIL = 'coog@dos.ny.gov';

/** The Committee's address from the build setting `VITE_COMMITTEE_EMAIL`; unset or blank gives the default. */
export function committeeEmail(setting: unknown = import.meta.env['VITE_COMMITTEE_EMAIL']): string {
  const address = typeof setting === 'string' ? setting.trim() : '';
  return address === '' ? DEFAULT_COMMITTEE_EMAIL : address;
}

export const COMMITTEE_EMAIL: string = committeeEmail();

export function undoCopyQuestion(copy: CommitteeCopy): string {
  return (
    `Mark the ${copy === 'appeal' ? 'appeal' : 'decision'} copy to the Committee on Open Government as NOT sent? ` +
    'This clears the recorded "sent" date so the checklist shows it still owed.'
  );
}

export function revokeQuestion(email: string): string {
  return `Revoke the guest review link for ${email}? The link stops working immediately and cannot be reactivated — issue a fresh one if access is still needed.`;
}

/** What became of a decided appeal's letter to the appellant, and who sends it when it did not go. */
export function decisionLetterText(
  letter: { deliveryState?: string | null; deliveryDetail?: string | null; recipientEmail?: string | null; sentAt?: string | null } | undefined,
): string {
  if (letter === undefined) return 'No decision letter is on record: a records officer sends the appeal-determination letter from the request.';
  if (letter.deliveryState === 'sent')
    return `The decision was mailed to ${letter.recipientEmail ?? 'the appellant'} as the appeal-determination letter${letter.sentAt ? ` on ${letter.sentAt.slice(0, 10)}` : ''}.`;
  const why = letter.deliveryDetail?.trim();
  return `The appeal-determination letter is saved but was not mailed${why ? ` (${why})` : ''}: a records officer sends it from the request.`;
}

/** Said before a decision is recorded: it goes to the appellant without another step. */
export const DECISION_LETTER_NOTE =
  'Recording the decision mails it to the appellant as the appeal-determination letter. An appeal filed by someone other than the requester has no address on record: its letter is saved for a records officer to send.';
