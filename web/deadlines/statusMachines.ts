// The request and work-order status machines. Pages check a move here before asking
// the service for it; the service still guards against races with `expectedStatus`.

export const REQUEST_STATUSES = ['intake', 'routed', 'assembling', 'responded', 'closed', 'withdrawn', 'deflected'] as const;
export type RequestStatus = (typeof REQUEST_STATUSES)[number];

export const OPEN_REQUEST_STATUSES: readonly RequestStatus[] = ['intake', 'routed', 'assembling', 'responded'];
export const TERMINAL_REQUEST_STATUSES: readonly RequestStatus[] = ['closed', 'withdrawn', 'deflected'];

export const REQUEST_TRANSITIONS: Readonly<Record<RequestStatus, readonly RequestStatus[]>> = {
  intake: ['routed', 'withdrawn', 'deflected'],
  routed: ['assembling', 'withdrawn', 'deflected'],
  assembling: ['responded', 'withdrawn', 'deflected'],
  responded: ['closed'],
  closed: [],
  withdrawn: [],
  deflected: [],
};

/** Work-order statuses as the service stores them. */
export const WORK_ORDER_STATUSES = ['routed', 'acknowledged', 'in_progress', 'returned', 'bounced', 'recalled', 'expired_rerouted'] as const;
export type WorkOrderStatus = (typeof WORK_ORDER_STATUSES)[number];

/** Work-order statuses as the transition table names them (hyphens). */
export type WorkOrderTableStatus = 'routed' | 'acknowledged' | 'in-progress' | 'returned' | 'bounced' | 'recalled' | 'expired-rerouted';

export const WORK_ORDER_TRANSITIONS: Readonly<Record<WorkOrderTableStatus, readonly WorkOrderTableStatus[]>> = {
  routed: ['acknowledged', 'in-progress', 'returned', 'bounced', 'recalled', 'expired-rerouted'],
  acknowledged: ['in-progress', 'returned', 'bounced', 'recalled'],
  'in-progress': ['returned', 'bounced', 'recalled'],
  returned: [],
  bounced: [],
  recalled: [],
  'expired-rerouted': [],
};

export const TERMINAL_WORK_ORDER_STATUSES: readonly WorkOrderTableStatus[] = ['returned', 'bounced', 'recalled', 'expired-rerouted'];

/** Stored form to the table's form, before a check. */
export function workOrderTableStatus(stored: string): string {
  return stored.replaceAll('_', '-');
}

/** The table's form back to the stored form, before sending a move. */
export function workOrderStoredStatus(tableForm: string): string {
  return tableForm.replaceAll('-', '_');
}

export function isTerminalWorkOrderStatus(status: string): boolean {
  return (TERMINAL_WORK_ORDER_STATUSES as readonly string[]).includes(status);
}

/** A finished assignment, whether its status is written with underscores or hyphens. */
export function isClosedWorkOrderStatus(status: string | null | undefined): boolean {
  return typeof status === 'string' && isTerminalWorkOrderStatus(workOrderTableStatus(status));
}

export type TransitionKind = 'request' | 'workOrder';

export interface TransitionCheck {
  ok: boolean;
  reason?: string;
  forced?: true;
}

export interface TransitionOptions {
  force?: boolean;
}

const hasOwn = (table: object, key: string): boolean => Object.prototype.hasOwnProperty.call(table, key);

/** Whether the machine has the move; with `force`, what an override may still not do. */
export function checkTransition(kind: TransitionKind, from: string, to: string, options?: TransitionOptions): TransitionCheck {
  const table: Readonly<Record<string, readonly string[]>> = kind === 'request' ? REQUEST_TRANSITIONS : WORK_ORDER_TRANSITIONS;
  if (!hasOwn(table, from)) return { ok: false, reason: `unknown ${kind} status: ${from}` };
  if (!hasOwn(table, to)) return { ok: false, reason: `unknown ${kind} status: ${to}` };
  if (from === to) return { ok: false, reason: 'no-op transition (from === to)' };
  if (table[from]?.includes(to) === true) return { ok: true };
  if (options?.force !== true) return { ok: false, reason: `illegal ${kind} transition ${from} → ${to}` };
  if (kind === 'request') {
    if (from === 'closed') return { ok: false, reason: 'closed is final; cannot force out of closed' };
    if (to === 'withdrawn' && (TERMINAL_REQUEST_STATUSES as readonly string[]).includes(from)) {
      return { ok: false, reason: 'withdrawn is only reachable from a live state' };
    }
  } else if (isTerminalWorkOrderStatus(from)) {
    return { ok: false, reason: `work order ${from} is terminal; re-chase creates a new order` };
  }
  return { ok: true, forced: true };
}
