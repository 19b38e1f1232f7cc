// The desktop notifier: the deadline roll-up becomes the tray count, tooltip and glance;
// live desk events become toasts and nudge the counts; the tray's deep links reach the router.
import type { DeadlineRollup } from '../deadlines/rollup';
import type { DesktopBridge, Unsubscribe } from './bridge';
import type { GlanceLight, GlanceSnapshot, LightCounts, NextDeadline } from './records';
import { normaliseDeskEvent, onToastPrefsChanged, suppressToast, toastForEvent, type DeskEventView, type ToastPrefs } from './toasts';

export const GLANCE_LINE_LIMIT = 5;

export const EMPTY_GLANCE: GlanceSnapshot = Object.freeze({
  counts: Object.freeze({ ok: 0, warn: 0, over: 0 }),
  next: Object.freeze([]) as unknown as NextDeadline[],
}) as GlanceSnapshot;

const PRODUCT = 'Ledgrove';

function wholeCount(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

/** Counts coerced to whole non-negative numbers; lines earliest first, one per request, at most five. */
export function toGlanceSnapshot(
  counts: Partial<Record<keyof LightCounts, unknown>> | null | undefined,
  next: readonly NextDeadline[] | null | undefined,
): GlanceSnapshot {
  // stable sort: lines of one date keep the roll-up's (most urgent first) order
  const sorted = [...(next ?? [])].sort((a, b) => (a.dueDate < b.dueDate ? -1 : a.dueDate > b.dueDate ? 1 : 0));
  const seen = new Set<string>();
  const lines: NextDeadline[] = [];
  for (const line of sorted) {
    if (lines.length >= GLANCE_LINE_LIMIT) break;
    // the shell takes each request once per glance, so its earlier deadline stands for it
    if (seen.has(line.requestId)) continue;
    seen.add(line.requestId);
    lines.push({ requestId: line.requestId, label: line.label, dueDate: line.dueDate, light: line.light });
  }
  return {
    counts: { ok: wholeCount(counts?.ok), warn: wholeCount(counts?.warn), over: wholeCount(counts?.over) },
    next: lines,
  };
}

export function trayTooltip(snapshot: GlanceSnapshot): string {
  const { over, warn } = snapshot.counts;
  if (over > 0) return `${PRODUCT} — ${over} overdue${warn > 0 ? `, ${warn} at risk` : ''}`;
  if (warn > 0) return `${PRODUCT} — ${warn} at risk`;
  return `${PRODUCT} — all deadlines on track`;
}

/** One live deadline event moves the counts one step; the lines wait for the next roll-up. */
export function applyLiveLight(snapshot: GlanceSnapshot, light: GlanceLight | null | undefined): GlanceSnapshot {
  const { counts } = snapshot;
  if (light === 'over') return { ...snapshot, counts: { ...counts, over: counts.over + 1, warn: Math.max(0, counts.warn - 1) } };
  if (light === 'warn') return { ...snapshot, counts: { ...counts, warn: counts.warn + 1 } };
  return snapshot;
}

/** Both calls start together; a refused glance still lets the tray count change. */
export async function pushTrayAndGlance(bridge: DesktopBridge, snapshot: GlanceSnapshot): Promise<void> {
  await Promise.allSettled([
    bridge.setTrayState({ count: snapshot.counts.over, tooltip: trayTooltip(snapshot) }),
    bridge.showGlance({ counts: snapshot.counts, next: snapshot.next }),
  ]);
}

const ID_SEGMENT = /^[A-Za-z0-9_.:~-]+$/;
const DEEP_LINK = /^\/(requests|appeals)\/([^/]+)$/;

/**
 * The in-app path a shell deep link may lead to, or nothing. Only the shapes the shell sends
 * pass: anything else (other origins, queries, traversal) must not steer the router.
 */
export function inAppDeepLink(path: unknown): string | null {
  if (typeof path !== 'string') return null;
  if (path === '/dashboard') return path;
  const match = DEEP_LINK.exec(path);
  const id = match?.[2];
  if (id === undefined || !ID_SEGMENT.test(id) || /^\.+$/.test(id)) return null;
  return path;
}

// ---------- Live desk events ----------

export type DeskEventHandler = (event: DeskEventView) => void;
/** Starts delivering desk events to the handler; the answer ends the delivery. */
export type DeskEventSubscribe = (handler: DeskEventHandler) => Unsubscribe;

/** The shape of the data client's live `DeskEvent` creation feed (an observable). */
export interface DeskEventFeed {
  subscribe(observer: { next: (record: unknown) => void; error: (error: unknown) => void }): { unsubscribe(): void };
}

export const EVENT_BUS_ERROR_TAG = '[event-bus] subscription error';

/** Wraps the live feed: each record normalised, feed errors only logged. `openFeed` runs per subscription. */
export function deskEventSubscription(openFeed: () => DeskEventFeed): { subscribe: DeskEventSubscribe } {
  return {
    subscribe: (handler) => {
      let ended = false;
      let subscription: { unsubscribe(): void } | undefined;
      try {
        subscription = openFeed().subscribe({
          next: (record) => {
            if (ended) return;
            // a record may arrive wrapped as { data } by some clients
            const raw = typeof record === 'object' && record !== null && 'data' in record && !('type' in record) ? (record as { data: unknown }).data : record;
            const event = normaliseDeskEvent(raw);
            if (event !== null) handler(event);
          },
          error: (error) => console.error(EVENT_BUS_ERROR_TAG, error),
        });
      } catch (error) {
        console.error(EVENT_BUS_ERROR_TAG, error);
      }
      return () => {
        if (ended) return;
        ended = true;
        subscription?.unsubscribe();
      };
    },
  };
}

// ---------- Lifetime ----------

/**
 * The last good tray values and toast preferences, kept across the restarts that every
 * navigation causes, so a restart shows what was there until the roll-up answers and holds
 * back what the user switched off until the preferences are read again. Keyed by the
 * signed-in account so the next user never inherits the previous user's deadlines or choices.
 */
export interface GlanceMemory {
  account: string | null;
  snapshot: GlanceSnapshot | null;
  prefs: ToastPrefs | null;
}

export function createGlanceMemory(): GlanceMemory {
  return { account: null, snapshot: null, prefs: null };
}

const sharedGlanceMemory = createGlanceMemory();

/** At sign-out: empties the tray and forgets the signed-out user's values. */
export async function clearDesktopTray(bridge: DesktopBridge, memory: GlanceMemory = sharedGlanceMemory): Promise<void> {
  memory.account = null;
  memory.snapshot = null;
  memory.prefs = null;
  await pushTrayAndGlance(bridge, EMPTY_GLANCE);
}

export interface ToastPrefsSource {
  load: () => Promise<ToastPrefs>;
  /** Default: the settings page's change announcements (`onToastPrefsChanged`). */
  onChanged?: (listener: () => void) => Unsubscribe;
}

export interface DesktopNotifierOptions {
  bridge: DesktopBridge;
  subscribe: DeskEventSubscribe;
  /** Loaded once per start; until it answers the tray keeps its last good values. */
  loadRollup?: () => Promise<DeadlineRollup>;
  /** Loaded once per start and again after each announced change; a failed load keeps the last record, also across restarts. */
  prefs?: ToastPrefsSource;
  now?: () => Date;
  /** Router navigation for the shell's deep links. */
  navigate?: (path: string) => void;
  /** The signed-in user the notifier serves. */
  account?: string | null;
  memory?: GlanceMemory;
}

/** Calling it (or its `stop`) ends the notifier; `refreshGlance` takes a fresh roll-up. */
export interface DesktopNotifier {
  (): void;
  stop(): void;
  refreshGlance(rollup: DeadlineRollup): void;
}

export function startDesktopNotifier(options: DesktopNotifierOptions): DesktopNotifier {
  const { bridge, subscribe, loadRollup, prefs, navigate } = options;
  const now = options.now ?? (() => new Date());
  const account = options.account ?? null;
  const memory = options.memory ?? sharedGlanceMemory;

  let stopped = false;
  const push = (snapshot: GlanceSnapshot) => {
    memory.snapshot = snapshot;
    void pushTrayAndGlance(bridge, snapshot).catch(() => undefined);
  };

  if (memory.account !== account) {
    const inherited = memory.snapshot !== null;
    memory.account = account;
    memory.snapshot = null;
    memory.prefs = null;
    // another user's deadlines are on the tray: take them off before anything else
    if (inherited) push(EMPTY_GLANCE);
  }

  // Preferences: the last ones read for this account, else an empty record (which holds
  // nothing back); only the newest load may answer.
  let currentPrefs: ToastPrefs = memory.prefs ?? {};
  let prefsAsked = 0;
  let prefsAnswered = 0;
  const reloadPrefs = () => {
    if (prefs === undefined || stopped) return;
    const ticket = ++prefsAsked;
    prefs.load().then(
      (loaded) => {
        if (stopped || ticket < prefsAnswered) return;
        prefsAnswered = ticket;
        currentPrefs = loaded;
        memory.prefs = loaded;
      },
      () => undefined,
    );
  };

  const onEvent = (event: DeskEventView) => {
    if (stopped) return;
    const decision = toastForEvent(event);
    if (decision === undefined) return;
    if (!suppressToast(event.type, currentPrefs, now())) {
      void bridge.notify(decision.toast).catch(() => undefined);
    }
    // held back or not, the deadline still moved
    if (decision.light !== undefined) push(applyLiveLight(memory.snapshot ?? EMPTY_GLANCE, decision.light));
  };

  const ends: Unsubscribe[] = [];
  if (prefs !== undefined) ends.push((prefs.onChanged ?? onToastPrefsChanged)(reloadPrefs));
  try {
    ends.push(subscribe(onEvent));
  } catch (error) {
    console.error(EVENT_BUS_ERROR_TAG, error);
  }
  if (navigate !== undefined) {
    ends.push(
      bridge.onDeepLink((path) => {
        const target = inAppDeepLink(path);
        if (!stopped && target !== null) navigate(target);
      }),
    );
  }

  const refreshGlance = (rollup: DeadlineRollup) => {
    if (stopped) return;
    push(toGlanceSnapshot(rollup.counts, rollup.next));
  };

  reloadPrefs();
  if (loadRollup !== undefined) {
    // a failure leaves the tray as last pushed
    loadRollup().then(refreshGlance, () => undefined);
  }

  const stop = () => {
    if (stopped) return;
    stopped = true;
    for (const end of ends) {
      try {
        end();
      } catch {
        // ending one subscription must not keep the others alive
      }
    }
  };
  return Object.assign(() => stop(), { stop, refreshGlance });
}
