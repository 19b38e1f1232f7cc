// The responder's assignments as pure rules: which are active or done, what each card
// offers, how its files and statuses read, and what a move sends.
import type { FileNode, Request, WorkOrder } from '../data/models.generated';
import {
  checkTransition,
  deadlineLight,
  isClosedWorkOrderStatus,
  workOrderStoredStatus,
  workOrderTableStatus,
  type BusinessCalendar,
  type DeadlineLight,
} from '../deadlines';
import type { PillState } from '../kit';
import { WORK_ORDER_STATUS_LABELS } from '../kit/labels';

export type Assignment = Pick<
  WorkOrder,
  | 'id'
  | 'requestId'
  | 'deptId'
  | 'status'
  | 'internalDue'
  | 'returnSpecInstructions'
  | 'returnSpecJson'
  | 'updatedAt'
  | 'noResponsiveRecords'
  | 'whereSearchedAttestation'
  | 'recordsProvidedAttestation'
  | 'bounceReason'
>;

export type AssignmentFile = Pick<FileNode, 'id' | 'workOrderId' | 'name' | 'state' | 'piiReview' | 'legalReview' | 'containsExempt' | 'scanState'>;

export type AssignmentRequest = Pick<Request, 'id' | 'displayId' | 'sourceText' | 'requesterName' | 'substantiveResponseDue' | 'initialResponseDue'>;

export const ACTIVE_WORK_ORDER_STATUSES = ['routed', 'acknowledged', 'in_progress'] as const;
export const COMPLETED_WORK_ORDER_STATUSES = ['returned', 'bounced', 'recalled', 'expired_rerouted'] as const;

export function isActiveWorkOrderStatus(status: string | null | undefined): boolean {
  return (ACTIVE_WORK_ORDER_STATUSES as readonly (string | null | undefined)[]).includes(status);
}

/** Files that count for the card's actions: everything not discarded. */
export function countedFiles<F extends Pick<AssignmentFile, 'workOrderId' | 'state'>>(files: readonly F[], workOrderId: string): F[] {
  return files.filter((f) => f.workOrderId === workOrderId && f.state !== 'discarded');
}

export function inScope(scope: readonly string[], deptId: string | null | undefined): boolean {
  return scope.length === 0 || (deptId !== null && deptId !== undefined && scope.includes(deptId));
}

export function activeAssignments<A extends Assignment>(orders: readonly A[], scope: readonly string[]): A[] {
  const due = (a: A) => a.internalDue ?? '9999';
  return orders.filter((o) => inScope(scope, o.deptId) && isActiveWorkOrderStatus(o.status)).sort((a, b) => (due(a) < due(b) ? -1 : due(a) > due(b) ? 1 : 0));
}

export function completedAssignments<A extends Assignment>(orders: readonly A[], scope: readonly string[]): A[] {
  const at = (a: A) => a.updatedAt ?? '';
  return orders.filter((o) => inScope(scope, o.deptId) && isClosedWorkOrderStatus(o.status)).sort((a, b) => (at(a) > at(b) ? -1 : at(a) < at(b) ? 1 : 0));
}

/** The same request's active orders of the other departments, whatever the scope. */
export function otherDepartments<A extends Pick<Assignment, 'id' | 'requestId' | 'deptId' | 'status'>>(orders: readonly A[], order: A): A[] {
  return orders.filter((o) => o.requestId === order.requestId && o.deptId !== order.deptId && isActiveWorkOrderStatus(o.status));
}

export type CardAction = 'acknowledge' | 'start' | 'records' | 'no-records' | 'send-back';

/** What an active card offers, in the order it shows them. */
export function cardActions(status: string | null | undefined, hasFiles: boolean): CardAction[] {
  const out: CardAction[] = [];
  if (status === 'routed') out.push('acknowledge');
  if (status === 'acknowledged') out.push('start');
  if (status === 'in_progress') out.push(hasFiles ? 'records' : 'no-records');
  if ((status === 'routed' || status === 'acknowledged') && !hasFiles) out.push('send-back');
  return out;
}

/** Drops and chosen files are taken only on a card in progress with nothing else running. */
export function acceptsUploads(status: string | null | undefined, busy: boolean): boolean {
  return status === 'in_progress' && !busy;
}

export function responderStatusLabel(status: string | null | undefined): string {
  if (status === 'routed') return 'New';
  return (status && WORK_ORDER_STATUS_LABELS[status]) || status || '—';
}

export function legalDeadline(request: Pick<AssignmentRequest, 'substantiveResponseDue' | 'initialResponseDue'> | undefined): string | undefined {
  return request?.substantiveResponseDue ?? request?.initialResponseDue ?? undefined;
}

export function lightOf(calendar: BusinessCalendar, date: string | null | undefined, today: string): DeadlineLight {
  return deadlineLight(calendar, date ?? undefined, today);
}

const FILE_STATE_WORDS: Readonly<Record<string, string>> = {
  internal_pending_review: 'waiting for review',
  cleared: 'cleared',
  needs_redaction: 'being redacted',
  locked_internal: 'original (locked)',
  redacted: 'redacted',
  withheld: 'not being released',
};

export function fileStateWords(state: string | null | undefined): string {
  return (state && FILE_STATE_WORDS[state]) || state || '—';
}

export function fileStatePill(state: string | null | undefined): PillState {
  if (state === 'cleared' || state === 'redacted') return 'ok';
  if (state === 'internal_pending_review') return 'warn';
  return 'neutral';
}

/** The scan pill's tone, only for the states worth a word on the card. */
export function scanPill(scanState: string | null | undefined): PillState | undefined {
  if (scanState === 'infected' || scanState === 'error') return 'over';
  if (scanState === 'pending') return 'warn';
  return undefined;
}

const OUTCOMES: Readonly<Record<string, string>> = {
  returned: 'Returned to the records officer',
  bounced: 'Sent back as not for your department',
  recalled: 'Pulled back by the records officer',
  expired_rerouted: 'Passed its deadline and rerouted',
};

export function outcomeLine(status: string | null | undefined): string {
  return (status && OUTCOMES[status]) || 'Completed';
}

export function formatMoment(iso: string | null | undefined, locale?: string): string {
  if (!iso) return '—';
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return '—';
  return at.toLocaleString(locale, { year: 'numeric', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}

export type TransitionTarget = 'acknowledged' | 'in_progress' | 'returned' | 'bounced';

export interface TransitionMembers {
  noResponsiveRecords?: boolean;
  recordsProvidedAttestation?: string;
  whereSearchedAttestation?: string;
  bounceReason?: string;
}

export interface TransitionCall extends TransitionMembers {
  workOrderId: string;
  expectedStatus: string;
  to: string;
}

/** The move to send, or the machine's refusal as the page shows it. */
export function planTransition(
  order: Pick<Assignment, 'id' | 'status'>,
  to: TransitionTarget,
  members: TransitionMembers = {},
): { ok: true; call: TransitionCall } | { ok: false; reason: string } {
  const current = order.status ?? 'routed';
  const check = checkTransition('workOrder', workOrderTableStatus(current), workOrderTableStatus(to));
  if (!check.ok) return { ok: false, reason: check.reason ?? 'illegal transition' };
  return { ok: true, call: { workOrderId: order.id, expectedStatus: current, to: workOrderStoredStatus(to), ...members } };
}

/** What the screen says once a move went through; `label` names the assignment as its card does. */
export function transitionDoneText(label: string, to: TransitionTarget, members: TransitionMembers = {}): string {
  switch (to) {
    case 'acknowledged':
      return `Acknowledged ${label}.`;
    case 'in_progress':
      return `Started work on ${label}. You can attach records now.`;
    case 'returned':
      return members.noResponsiveRecords === true
        ? `Returned ${label} to the records officer: no matching records found.`
        : `Returned ${label} to the records officer with your records.`;
    case 'bounced':
      return `Sent ${label} back to the records officer.`;
  }
}

/** "up-" + order + "-" + time + "-" + index: one per file of a batch. */
export function uploadItemId(workOrderId: string, nowMs: number, index: number): string {
  return `up-${workOrderId}-${nowMs}-${index}`;
}
