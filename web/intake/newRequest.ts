// The new-request form as plain values: its options, the request reference, what makes it
// saveable, the deadline preview and the fields of the create call. Pure; the page and the
// save sequence call these.
import { isRequesterEmail } from './requesterEmail';
import { computeDeadlineClock, ENGINE_PACK, isRealYmd, type BusinessCalendar, type DeadlineClock } from '../deadlines';
import { REQUESTER_TYPE_VALUES, type IntakeChannel, type RequesterType, type SubmitRequestArgs } from '../data/models.generated';
import { CHANNEL_LABELS, REQUESTER_TYPE_LABELS } from '../kit/labels';
import { collectIntakeAnswers, intakeAnswerProblem, type IntakeAnswerMap, type IntakeAnswerValue, type IntakeField } from './intakeFields';

export interface Choice<V extends string> {
  value: V;
  label: string;
}

const choices = <V extends string>(values: readonly V[], labels: Readonly<Record<string, string>>): Choice<V>[] =>
  values.map((value) => ({ value, label: labels[value] ?? value }));

export const REQUESTER_TYPE_CHOICES: readonly Choice<RequesterType>[] = choices(REQUESTER_TYPE_VALUES, REQUESTER_TYPE_LABELS);

// in the order a clerk meets them at the desk
export const CHANNEL_CHOICES: readonly Choice<IntakeChannel>[] = choices(['email', 'mail', 'phone', 'walk_in', 'portal'], CHANNEL_LABELS);

export function isRequesterType(value: string): value is RequesterType {
  return REQUESTER_TYPE_CHOICES.some((c) => c.value === value);
}

export function isIntakeChannel(value: string): value is IntakeChannel {
  return CHANNEL_CHOICES.some((c) => c.value === value);
}

/** The year a reference is numbered in: that of the received date, never of today. */
export function referenceYear(receivedDate: string): string {
  return receivedDate.slice(0, 4);
}

/** "REQ-", the received date's year, "-", and 100 + n padded to at least four digits. */
export function requestReference(receivedDate: string, n: number): string {
  return `REQ-${referenceYear(receivedDate)}-${String(100 + n).padStart(4, '0')}`;
}

/** The form in memory; answers are a Map so any key (also "__proto__") is only data. */
export interface IntakeForm {
  requesterName: string;
  requesterEmail: string;
  requesterType: RequesterType;
  channel: IntakeChannel;
  sourceText: string;
  answers: IntakeAnswerMap;
  receivedDate: string;
  receivedTime: string;
}

/** Whether the form holds work a user typed (or had read in) that leaving would lose. */
export function hasTypedWork(form: IntakeForm): boolean {
  return form.requesterName.trim() !== '' || form.requesterEmail.trim() !== '' || form.sourceText.trim() !== '' || form.answers.size > 0;
}

/** Values another source (a read file, an AI draft) puts into the form; absent ones stay. */
export type IntakePrefill = Partial<IntakeForm>;

/** Date and "HH:MM" proposed when the page opens. */
export interface ReceivedProposal {
  receivedDate: string;
  receivedTime: string;
}

export function emptyIntakeForm(proposal: ReceivedProposal): IntakeForm {
  return {
    requesterName: '',
    requesterEmail: '',
    requesterType: 'citizen',
    channel: 'email',
    sourceText: '',
    answers: new Map<string, IntakeAnswerValue>(),
    ...proposal,
  };
}

export function applyPrefill(form: IntakeForm, prefill: IntakePrefill): IntakeForm {
  const next: IntakeForm = { ...form };
  for (const key of Object.keys(prefill) as (keyof IntakeForm)[]) {
    const value = prefill[key];
    if (value !== undefined) (next as unknown as Record<string, unknown>)[key] = value;
  }
  return next;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The computer's local date and time, as the form proposes them. */
export function localProposal(now: Date): ReceivedProposal {
  return {
    receivedDate: `${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`,
    receivedTime: `${pad2(now.getHours())}:${pad2(now.getMinutes())}`,
  };
}

/** Minutes after midnight of an "HH:MM" time, or undefined for anything else. */
export function arrivalMinutes(time: string): number | undefined {
  const m = /^(\d{2}):(\d{2})$/.exec(time);
  if (!m) return undefined;
  const hours = Number(m[1]);
  const minutes = Number(m[2]);
  if (hours > 23 || minutes > 59) return undefined;
  return hours * 60 + minutes;
}

/** The arrival as the clock engine takes it, when date and time are both usable. */
export function formArrival(form: Pick<IntakeForm, 'receivedDate' | 'receivedTime'>): { date: string; minutes: number } | undefined {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(form.receivedDate) || !isRealYmd(form.receivedDate)) return undefined;
  const minutes = arrivalMinutes(form.receivedTime);
  return minutes === undefined ? undefined : { date: form.receivedDate, minutes };
}

/** The labels of the fields that keep the form from being saved, in the form's order. */
export function saveBlockers(form: IntakeForm): string[] {
  const blockers: string[] = [];
  if (form.requesterName.trim() === '') blockers.push('Requester name');
  if (form.sourceText.trim() === '') blockers.push('What are they asking for?');
  if (!/^\d{4}-\d{2}-\d{2}$/.test(form.receivedDate) || !isRealYmd(form.receivedDate)) blockers.push('Received date');
  if (arrivalMinutes(form.receivedTime) === undefined) blockers.push('Time');
  return blockers;
}

export { isRequesterEmail };

export const REQUESTER_EMAIL_PROBLEM = 'Check “Requester email”: enter one address, like name@example.org, or leave it empty.';

/** Why the form cannot be saved as it stands, or undefined when it can. */
export function saveReason(form: IntakeForm): string | undefined {
  const blockers = saveBlockers(form);
  if (blockers.length > 0) return saveBlockedText(blockers);
  const email = form.requesterEmail.trim();
  if (email !== '' && !isRequesterEmail(email)) return REQUESTER_EMAIL_PROBLEM;
  return undefined;
}

/** Whether the save button may be pressed (the page adds "not saving" and "no notice open"). */
export function formIsSaveable(form: IntakeForm): boolean {
  return saveReason(form) === undefined;
}

/** Why the save button is disabled: "Fill in “Requester name” and “Time” to save this request." */
export function saveBlockedText(blockers: readonly string[]): string {
  const quoted = blockers.map((b) => `“${b}”`);
  const last = quoted.pop();
  const list = quoted.length === 0 ? last : `${quoted.join(', ')} and ${last}`;
  return `Fill in ${list} to save this request.`;
}

/** The clock a new request starts with: the built-in pack, the tenant calendar, no events. */
export function newRequestClock(calendar: BusinessCalendar, arrival: { date: string; minutes: number }): DeadlineClock {
  return computeDeadlineClock({ pack: ENGINE_PACK, calendar, arrival, events: [] });
}

/** The live preview's values, or undefined while nothing can be shown. */
export interface DeadlinePreview {
  firstReplyDue: string;
  deemedReceiptDate: string;
}

export function deadlinePreview(form: IntakeForm, calendar: BusinessCalendar): DeadlinePreview | undefined {
  const arrival = formArrival(form);
  if (arrival === undefined) return undefined;
  let clock: DeadlineClock;
  try {
    clock = newRequestClock(calendar, arrival);
  } catch {
    return undefined;
  }
  if (clock.deemedReceipt === undefined) return undefined;
  return { firstReplyDue: clock.initialResponseDue?.date ?? '—', deemedReceiptDate: clock.deemedReceipt.date };
}

/** Steps 1 and 2 of saving: the missing required answers, else the format problems, as shown. */
export function agencyFieldsMessage(fields: readonly IntakeField[], answers: IntakeAnswerMap): string | undefined {
  const problem = intakeAnswerProblem(fields, answers);
  if (problem === undefined) return undefined;
  if (problem.kind === 'missing') return `Please fill in the required ${problem.labels.length === 1 ? 'field' : 'fields'}: ${problem.labels.join(', ')}.`;
  return problem.message;
}

export interface RequestFieldsInput {
  form: IntakeForm;
  fields: readonly IntakeField[];
  displayId: string;
  arrivalAt: string;
  requesterId?: string;
  clock: DeadlineClock;
}

/** The create call's fields, leaving out whatever the form or the clock does not have. */
export function newRequestFields({ form, fields, displayId, arrivalAt, requesterId, clock }: RequestFieldsInput): SubmitRequestArgs {
  const email = form.requesterEmail.trim();
  const answers = collectIntakeAnswers(fields, form.answers);
  const dates: Partial<Record<'deemedReceiptDate' | 'initialResponseDue' | 'substantiveResponseDue' | 'appealWindowEnds', string>> = {};
  if (clock.deemedReceipt) dates.deemedReceiptDate = clock.deemedReceipt.date;
  if (clock.initialResponseDue) dates.initialResponseDue = clock.initialResponseDue.date;
  if (clock.substantiveResponseDue) dates.substantiveResponseDue = clock.substantiveResponseDue.date;
  if (clock.appealWindowEnds) dates.appealWindowEnds = clock.appealWindowEnds.date;
  return {
    displayId,
    status: 'intake',
    requesterName: form.requesterName.trim(),
    ...(email === '' ? {} : { requesterEmail: email }),
    requesterType: form.requesterType,
    ...(requesterId === undefined ? {} : { requesterId }),
    channel: form.channel,
    sourceText: form.sourceText.trim(),
    arrivalAt,
    ...dates,
    clockStateJson: JSON.stringify(clock),
    clockEventsJson: '[]',
    appealed: false,
    ...(answers === undefined ? {} : { customFieldsJson: JSON.stringify(answers) }),
  };
}

/** The near-duplicate notice's counted phrase and the references it names. */
export function nearDuplicateSummary(displayIds: readonly string[]): { counted: string; references: string } {
  const n = displayIds.length;
  const counted = n === 1 ? '1 near-identical request' : `${n} near-identical requests`;
  const references = displayIds.slice(0, 3).join(', ') + (n > 3 ? '…' : '');
  return { counted, references };
}

/** "1 field" or "<n> fields", for the collapsed agency-fields summary. */
export function fieldCount(n: number): string {
  return n === 1 ? '1 field' : `${n} fields`;
}
