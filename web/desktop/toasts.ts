// Which live desk events become desktop toasts, with what words and links, and when the
// user's preferences hold one back.
import type { DeskEvent, DeskEventType, Membership } from '../data/models.generated';
import { inQuietHours, type ToastPrefs } from './quietHours';
import type { DesktopToast, GlanceLight } from './records';
import type { Unsubscribe } from './bridge';

export type { ToastPrefs } from './quietHours';

/** A desk event as the notifier sees it: every link field text or null, the payload as sent. */
export interface DeskEventView {
  type: string;
  occurredAt?: string;
  actor?: string;
  requestId: string | null;
  workOrderId: string | null;
  fileNodeId: string | null;
  appealId: string | null;
  deepLink: string | null;
  payloadJson: string | Record<string, unknown> | null;
}

export interface ToastCatalogueRow {
  title: string;
  stem: string;
  light?: GlanceLight;
}

export const TOAST_CATALOGUE: Readonly<Record<DeskEventType, ToastCatalogueRow>> = {
  'deadline.approaching': { title: 'Deadline approaching', stem: 'A statutory deadline is due soon', light: 'warn' },
  'deadline.due': { title: 'Deadline due today', stem: 'A statutory deadline is due today', light: 'warn' },
  'deadline.overdue': { title: 'Deadline overdue', stem: 'A statutory deadline is OVERDUE', light: 'over' },
  'internal.approaching': {
    title: 'Work-order deadline approaching',
    stem: 'A department work order is due soon',
    light: 'warn',
  },
  'internal.due': { title: 'Work-order deadline due today', stem: 'A department work order is due today', light: 'warn' },
  'internal.overdue': { title: 'Work-order deadline overdue', stem: 'A department work order is OVERDUE', light: 'over' },
  'workorder.transitioned': { title: 'Work order routed to you', stem: 'A department work order was routed' },
  'file.cleared': { title: 'File cleared for release', stem: 'A file was cleared in review' },
  'appeal.received': { title: 'Appeal received', stem: 'A new appeal was filed' },
};

/** Statutory alerts come through quiet hours (never the master switch). */
export const STATUTORY_TOAST_TYPES: ReadonlySet<string> = new Set<DeskEventType>(['deadline.due', 'deadline.overdue']);

function catalogueRow(type: string): ToastCatalogueRow | undefined {
  return Object.prototype.hasOwnProperty.call(TOAST_CATALOGUE, type) ? TOAST_CATALOGUE[type as DeskEventType] : undefined;
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

/** A live record (or anything) → the notifier's view; nothing without a type. */
export function normaliseDeskEvent(record: unknown): DeskEventView | null {
  if (typeof record !== 'object' || record === null) return null;
  const r = record as Partial<Record<keyof DeskEvent, unknown>>;
  if (typeof r.type !== 'string' || r.type === '') return null;
  const payload = r.payloadJson;
  const view: DeskEventView = {
    type: r.type,
    requestId: textOrNull(r.requestId),
    workOrderId: textOrNull(r.workOrderId),
    fileNodeId: textOrNull(r.fileNodeId),
    appealId: textOrNull(r.appealId),
    deepLink: textOrNull(r.deepLink),
    payloadJson:
      typeof payload === 'string' || (typeof payload === 'object' && payload !== null && !Array.isArray(payload))
        ? (payload as string | Record<string, unknown>)
        : null,
  };
  if (typeof r.occurredAt === 'string') view.occurredAt = r.occurredAt;
  if (typeof r.actor === 'string') view.actor = r.actor;
  return view;
}

function readPayload(payload: DeskEventView['payloadJson']): Record<string, unknown> | undefined {
  if (payload === null) return undefined;
  if (typeof payload !== 'string') return payload;
  try {
    const parsed: unknown = JSON.parse(payload);
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

function nonEmpty(value: string | null): value is string {
  return value !== null && value !== '';
}

export function toastFallbackLink(event: Pick<DeskEventView, 'requestId' | 'appealId'>): string {
  if (nonEmpty(event.requestId)) return `/requests/${event.requestId}`;
  if (nonEmpty(event.appealId)) return `/appeals/${event.appealId}`;
  return '/';
}

export interface ToastDecision {
  toast: DesktopToast;
  light?: GlanceLight;
}

/** The toast an event earns, with the light it nudges; nothing for events that earn none. */
export function toastForEvent(event: DeskEventView): ToastDecision | undefined {
  const row = catalogueRow(event.type);
  if (row === undefined) return undefined;
  if (event.type === 'workorder.transitioned') {
    // only a routing is news to the department; its later moves are not
    const payload = readPayload(event.payloadJson);
    const toState = payload?.toState;
    const target = typeof toState === 'string' && toState !== '' ? toState : payload?.to;
    if (target !== 'routed') return undefined;
  }
  const body = nonEmpty(event.requestId) ? `${row.stem} (request ${event.requestId})` : row.stem;
  const toast: DesktopToast = {
    title: row.title,
    body,
    deepLink: event.deepLink !== null ? event.deepLink : toastFallbackLink(event),
  };
  return row.light === undefined ? { toast } : { toast, light: row.light };
}

export function suppressToast(type: string, prefs: ToastPrefs, now: Date): boolean {
  if (prefs.desktopToastsEnabled === false) return true;
  if (STATUTORY_TOAST_TYPES.has(type)) return false;
  return inQuietHours(prefs, now);
}

type MembershipPrefs = Pick<Membership, 'desktopNotifications' | 'quietHoursStart' | 'quietHoursEnd' | 'quietHoursTz'>;

/** The user's membership → toast preferences; no membership gives an empty record, which holds nothing back. */
export function toastPrefsFromMembership(membership: MembershipPrefs | null | undefined): ToastPrefs {
  if (membership === null || membership === undefined) return {};
  const prefs: ToastPrefs = {
    quietHoursStart: membership.quietHoursStart ?? null,
    quietHoursEnd: membership.quietHoursEnd ?? null,
    quietHoursTz: membership.quietHoursTz ?? null,
  };
  if (typeof membership.desktopNotifications === 'boolean') prefs.desktopToastsEnabled = membership.desktopNotifications;
  return prefs;
}

/** Reads the signed-in user's own membership through the given read (the data layer's my-membership). */
export async function loadToastPrefs(loadMyMembership: () => Promise<MembershipPrefs | null | undefined>): Promise<ToastPrefs> {
  return toastPrefsFromMembership(await loadMyMembership());
}

const prefsListeners = new Set<() => void>();

/** The settings page announces a save here; the notifier reloads its preferences on it. */
export function onToastPrefsChanged(listener: () => void): Unsubscribe {
  // a wrapper per registration, so one listener registered twice ends separately
  const entry = () => listener();
  prefsListeners.add(entry);
  return () => {
    prefsListeners.delete(entry);
  };
}

export function notifyToastPrefsChanged(): void {
  for (const listener of [...prefsListeners]) {
    try {
      listener();
    } catch {
      // one broken listener must not keep the others from hearing about the save
    }
  }
}
