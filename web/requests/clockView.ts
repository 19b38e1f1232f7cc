// What the clock panels of the request page show and record, as functions of what the
// page loaded: ledger rows, event labels and details, the record form's checks and the
// event it builds, and when the advance to assembling is offered.
import type { ClockEvent, DeadlineClock } from '../deadlines/clock';
import { openAppealDue } from '../deadlines/rollup';
import { isTerminalWorkOrderStatus, workOrderTableStatus } from '../deadlines/statusMachines';
import { UserFacingError } from '../kit/errors';
import { CLOCK_EVENT_LABELS, humanizeEventType } from '../kit/labels';

export type RecordEventType = 'acknowledgment' | 'extension' | 'grant' | 'denial' | 'withdrawal';

/** The events staff record by hand, in menu order. */
export const RECORD_EVENT_MENU: readonly { type: RecordEventType; label: string }[] = [
  { type: 'acknowledgment', label: 'We acknowledged the request' },
  { type: 'extension', label: 'We extended the deadline (to a set date)' },
  { type: 'grant', label: 'Records released' },
  { type: 'denial', label: 'Request denied' },
  { type: 'withdrawal', label: 'Requester withdrew' },
];

export interface RecordFormDates {
  eventDate: string;
  extraDate: string;
}

export interface MissingCheck {
  ok: boolean;
  missing: string[];
}

/** Which required fields of the record form are still blank. */
export function recordEventMissing(type: RecordEventType | null | undefined, { eventDate, extraDate }: RecordFormDates): MissingCheck {
  const missing: string[] = [];
  if (eventDate.trim() === '') missing.push('Event date');
  if (type === 'extension' && extraDate.trim() === '') missing.push('Date certain');
  return { ok: missing.length === 0, missing };
}

/** "Add Event date and Date certain to save this event." */
export function missingFieldsText(missing: readonly string[]): string {
  return `Add ${missing.join(' and ')} to save this event.`;
}

export const EXTENSION_NEEDS_DATE_CERTAIN = 'Extension requires a date certain.';

/** The event the record form describes; an extension without its date certain is refused. */
export function buildRecordedEvent(type: RecordEventType, eventDate: string, extraDate: string, reason: string): ClockEvent {
  const extra = extraDate.trim();
  const why = reason.trim();
  switch (type) {
    case 'acknowledgment':
      return { type, date: eventDate, ...(extra === '' ? {} : { approximateDate: extra }) };
    case 'extension':
      if (extra === '') throw new UserFacingError(EXTENSION_NEEDS_DATE_CERTAIN);
      return { type, date: eventDate, dateCertain: extra, ...(why === '' ? {} : { reason: why }) };
    case 'denial':
      return { type, date: eventDate, ...(why === '' ? {} : { reason: why }) };
    case 'grant':
    case 'withdrawal':
      return { type, date: eventDate };
  }
}

export interface ClockLedgerRow {
  label: string;
  date: string;
  rules: string[];
}

const LEDGER_FIELDS: readonly [label: string, key: keyof DeadlineClock][] = [
  ['Date the clock started', 'deemedReceipt'],
  ['First reply due', 'initialResponseDue'],
  ['Final response due', 'substantiveResponseDue'],
  ['Latest allowed estimated date', 'approximateDateCeiling'],
  ['Appeal window ends', 'appealWindowEnds'],
  ['Appeal decision due', 'appealDeterminationDue'],
];

/** The calculation card's rows: the six dates of the state, those that are set. */
export function clockLedgerRows(state: DeadlineClock | undefined): ClockLedgerRow[] {
  if (state === undefined) return [];
  const rows: ClockLedgerRow[] = [];
  for (const [label, key] of LEDGER_FIELDS) {
    const value = state[key] as { date?: unknown; rules?: unknown } | undefined;
    if (typeof value !== 'object' || value === null || typeof value.date !== 'string' || value.date === '') continue;
    const rules = Array.isArray(value.rules) ? value.rules.filter((r): r is string => typeof r === 'string') : [];
    rows.push({ label, date: value.date, rules });
  }
  return rows;
}

/** The catalogue label, else the type in sentence case. */
export function clockEventLabel(type: string): string {
  return Object.hasOwn(CLOCK_EVENT_LABELS, type) ? (CLOCK_EVENT_LABELS[type] ?? type) : humanizeEventType(type);
}

/** The actions card's detail column. */
export function clockEventDetail(event: ClockEvent): string {
  if (typeof event.approximateDate === 'string' && event.approximateDate !== '') return `estimated date ${event.approximateDate}`;
  if ('dateCertain' in event && event.dateCertain !== undefined) return `set date ${event.dateCertain ?? ''}`;
  return typeof event.reason === 'string' ? event.reason : '';
}

/** The request's due date: final response due, else first reply due. */
export function requestDue(state: DeadlineClock | undefined): string | undefined {
  return state?.substantiveResponseDue?.date ?? state?.initialResponseDue?.date ?? undefined;
}

/** The date the deadline read-out counts against, with its label. */
export interface DeadlineInForce {
  due?: string;
  label?: 'Appeal decision due' | 'Final response due' | 'First reply due';
  /** an open appeal's decision date: its clock runs whatever the request's own clock did */
  appeal: boolean;
}

/**
 * While an appeal is open its decision date is the deadline in force; otherwise the
 * request's own due date.
 */
export function deadlineInForce(state: DeadlineClock | undefined): DeadlineInForce {
  return deadlineInForceOf(state, { substantive: state?.substantiveResponseDue?.date, initial: state?.initialResponseDue?.date });
}

/**
 * The same rule over a stored clock state (as text or read) and the request's own due
 * dates, for lists that read those dates from the request's fields.
 */
export function deadlineInForceOf(
  storedState: unknown,
  own: { substantive?: string | null | undefined; initial?: string | null | undefined },
): DeadlineInForce {
  const appeal = openAppealDue(storedState);
  if (appeal.open) return appeal.due === undefined ? { appeal: true } : { due: appeal.due, label: 'Appeal decision due', appeal: true };
  if (own.substantive) return { due: own.substantive, label: 'Final response due', appeal: false };
  if (own.initial) return { due: own.initial, label: 'First reply due', appeal: false };
  return { appeal: false };
}

export interface AdvanceInfo {
  returned: number;
  total: number;
  allReturned: boolean;
  /** every department returned and the request still `routed` */
  canAdvance: boolean;
}

/** Progress of the departments and whether the advance to assembling is on offer. */
export function advanceInfo(requestStatus: string | null | undefined, workOrderStatuses: readonly (string | null | undefined)[]): AdvanceInfo {
  const total = workOrderStatuses.length;
  const returned = workOrderStatuses.filter((s) => s === 'returned').length;
  const allReturned = total > 0 && returned === total;
  return { returned, total, allReturned, canAdvance: allReturned && requestStatus === 'routed' };
}

/** A finished work order (stored form) shows no light of its own. */
export function isClosedWorkOrderStatus(status: string | null | undefined): boolean {
  return isTerminalWorkOrderStatus(workOrderTableStatus(status ?? ''));
}

export interface WorkOrderDetailFields {
  whereSearchedAttestation?: string | null;
  recordsProvidedAttestation?: string | null;
  bounceReason?: string | null;
}

export function workOrderDetail(wo: WorkOrderDetailFields): string {
  if (wo.whereSearchedAttestation) return `searched: ${wo.whereSearchedAttestation}`;
  if (wo.recordsProvidedAttestation) return `all records provided: ${wo.recordsProvidedAttestation}`;
  return wo.bounceReason ?? '';
}
