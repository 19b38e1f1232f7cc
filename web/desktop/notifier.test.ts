import { describe, expect, it, vi } from 'vitest';
import type { DeadlineRollup } from '../deadlines/rollup';
import { browserBridge, type DesktopBridge } from './bridge';
import {
  applyLiveLight,
  clearDesktopTray,
  createGlanceMemory,
  deskEventSubscription,
  EMPTY_GLANCE,
  EVENT_BUS_ERROR_TAG,
  inAppDeepLink,
  startDesktopNotifier,
  toGlanceSnapshot,
  trayTooltip,
  type DeskEventFeed,
  type DeskEventHandler,
  type DesktopNotifierOptions,
} from './notifier';
import type { DesktopToast, GlanceSnapshot, NextDeadline, TrayState } from './records';
import type { DeskEventView, ToastPrefs } from './toasts';

function line(requestId: string, dueDate: string, light: NextDeadline['light'] = 'ok'): NextDeadline {
  return { requestId, label: `REQ-${requestId} — Someone`, dueDate, light };
}

function snap(over: number, warn: number, ok = 0, next: NextDeadline[] = []): GlanceSnapshot {
  return { counts: { over, warn, ok }, next };
}

describe('toGlanceSnapshot', () => {
  it.each([
    ['fractions round down', { over: 2.9, warn: 1, ok: 4 }, { over: 2, warn: 1, ok: 4 }],
    ['negatives and not-a-number become 0', { over: -1, warn: Number.NaN, ok: 0.5 }, { over: 0, warn: 0, ok: 0 }],
    ['infinity and non-numbers become 0', { over: Infinity, warn: '3', ok: null }, { over: 0, warn: 0, ok: 0 }],
    ['missing counts', undefined, { over: 0, warn: 0, ok: 0 }],
  ])('%s', (_name, counts, expected) => {
    expect(toGlanceSnapshot(counts as Parameters<typeof toGlanceSnapshot>[0], []).counts).toEqual(expected);
  });

  it.each([
    [
      'seven dated lines send the five earliest',
      ['g:2026-11-20', 'a:2026-11-01', 'f:2026-11-19', 'b:2026-11-03', 'e:2026-11-09', 'c:2026-11-04', 'd:2026-11-05'],
      ['a:2026-11-01', 'b:2026-11-03', 'c:2026-11-04', 'd:2026-11-05', 'e:2026-11-09'],
    ],
    [
      'a request with two lines shows once, by its earlier line, and five requests still fill it',
      ['x:2026-11-12', 'a:2026-11-02', 'x:2026-11-01', 'b:2026-11-03', 'c:2026-11-04', 'd:2026-11-05', 'e:2026-11-06'],
      ['x:2026-11-01', 'a:2026-11-02', 'b:2026-11-03', 'c:2026-11-04', 'd:2026-11-05'],
    ],
    [
      'equal dates keep the roll-up order',
      ['over1:2026-11-05', 'warn1:2026-11-05', 'ok1:2026-11-05'],
      ['over1:2026-11-05', 'warn1:2026-11-05', 'ok1:2026-11-05'],
    ],
    ['fewer than five', ['b:2026-11-03', 'a:2026-11-02'], ['a:2026-11-02', 'b:2026-11-03']],
  ])('%s', (_name, lines, expected) => {
    const next = lines.map((text) => {
      const [id = '', date = ''] = text.split(':');
      return line(id, date);
    });
    const shown = toGlanceSnapshot({ over: 0, warn: 0, ok: 0 }, next).next;
    expect(shown.map((l) => `${l.requestId}:${l.dueDate}`)).toEqual(expected);
  });

  it('does not reorder the roll-up it was given', () => {
    const next = [line('b', '2026-11-03'), line('a', '2026-11-02')];
    toGlanceSnapshot({}, next);
    expect(next.map((l) => l.requestId)).toEqual(['b', 'a']);
  });
});

describe('trayTooltip', () => {
  it.each([
    [snap(2, 1, 4), 'Ledgrove — 2 overdue, 1 at risk'],
    [snap(3, 0), 'Ledgrove — 3 overdue'],
    [snap(0, 3), 'Ledgrove — 3 at risk'],
    [snap(0, 0, 9), 'Ledgrove — all deadlines on track'],
  ])('%j → %s', (snapshot, text) => expect(trayTooltip(snapshot)).toBe(text));
});

describe('applyLiveLight', () => {
  it.each([
    ['over', snap(1, 2), snap(2, 1)],
    ['over', snap(0, 0), snap(1, 0)],
    ['warn', snap(1, 2), snap(1, 3)],
    [undefined, snap(1, 2), snap(1, 2)],
  ] as const)('%s on %j', (light, before, after) => {
    expect(applyLiveLight(before, light)).toEqual(after);
  });
});

describe('inAppDeepLink', () => {
  it.each(['/dashboard', '/requests/7d1c-42', '/requests/REQ_1.a', '/appeals/a-9'])('accepts %s', (path) => {
    expect(inAppDeepLink(path)).toBe(path);
  });
  it.each([
    '',
    '/',
    'dashboard',
    '/dashboard/',
    '/requests/',
    '/requests/a/b',
    '/requests/..',
    '/requests/a?x=1',
    '/requests/a#rd',
    '/requests/%2e%2e',
    '/admin',
    '//evil.example/requests/1',
    'https://evil.example/dashboard',
    'javascript:alert(1)',
    '/requests/a b',
    '/requests\\a',
    42,
  ])('refuses %j', (path) => expect(inAppDeepLink(path)).toBeNull());
});

// ---------- the running notifier, with fakes for the shell, the feed and the clock ----------

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve: (value: T) => void = () => undefined;
  let reject: (error: unknown) => void = () => undefined;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
// no timers: the notifier only chains promises, so draining the microtask queue settles it
async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

function fakeBridge() {
  const trays: TrayState[] = [];
  const glances: GlanceSnapshot[] = [];
  const toasts: DesktopToast[] = [];
  const deepLinkListeners = new Set<(path: string) => void>();
  const bridge: DesktopBridge = {
    ...browserBridge(),
    isDesktop: true,
    notify: async (toast) => void toasts.push(toast),
    setTrayState: async (state) => void trays.push(state),
    showGlance: async (snapshot) => void glances.push(snapshot),
    onDeepLink: (listener) => {
      deepLinkListeners.add(listener);
      return () => void deepLinkListeners.delete(listener);
    },
  };
  return {
    bridge,
    trays,
    glances,
    toasts,
    deepLink: (path: string) => deepLinkListeners.forEach((l) => l(path)),
    deepLinkListeners,
    lastTray: () => trays[trays.length - 1],
  };
}

function fakeFeed() {
  const handlers = new Set<DeskEventHandler>();
  return {
    subscribe: (handler: DeskEventHandler) => {
      handlers.add(handler);
      return () => void handlers.delete(handler);
    },
    emit: (type: string, fields: Partial<DeskEventView> = {}) =>
      handlers.forEach((h) => h({ type, requestId: null, workOrderId: null, fileNodeId: null, appealId: null, deepLink: null, payloadJson: null, ...fields })),
    handlers,
  };
}

const ROLLUP: DeadlineRollup = {
  counts: { over: 2, warn: 1, ok: 4 },
  next: [line('r1', '2026-10-30', 'over'), line('r2', '2026-10-31', 'over'), line('r3', '2026-11-03', 'warn')],
};

function harness(overrides: Partial<DesktopNotifierOptions> = {}) {
  const shell = fakeBridge();
  const feed = fakeFeed();
  const memory = createGlanceMemory();
  // 23:30 in New York on a November evening
  let clock = new Date('2026-11-03T04:30:00Z');
  const start = (more: Partial<DesktopNotifierOptions> = {}) =>
    startDesktopNotifier({
      bridge: shell.bridge,
      subscribe: feed.subscribe,
      now: () => clock,
      memory,
      account: 'user-a',
      ...overrides,
      ...more,
    });
  return { shell, feed, memory, start, setClock: (d: Date) => (clock = d) };
}

describe('startDesktopNotifier: tray and glance', () => {
  it('pushes nothing until the roll-up answers, then the count, tooltip and glance', async () => {
    const rollup = deferred<DeadlineRollup>();
    const { shell, start } = harness();
    start({ loadRollup: () => rollup.promise });
    await settle();
    expect(shell.trays).toEqual([]);
    rollup.resolve(ROLLUP);
    await settle();
    expect(shell.trays).toEqual([{ count: 2, tooltip: 'Ledgrove — 2 overdue, 1 at risk' }]);
    expect(shell.glances).toEqual([{ counts: { ok: 4, warn: 1, over: 2 }, next: ROLLUP.next }]);
  });

  it('a restart on navigation whose reload fails leaves the last good values, and live events nudge those', async () => {
    const { shell, start } = harness();
    const first = start({ loadRollup: async () => ROLLUP });
    await settle();
    first();
    const failing = deferred<DeadlineRollup>();
    const second = start({ loadRollup: () => failing.promise });
    failing.reject(new Error('list failed'));
    await settle();
    expect(shell.trays).toHaveLength(1);
    expect(shell.lastTray()).toEqual({ count: 2, tooltip: 'Ledgrove — 2 overdue, 1 at risk' });
    second();
  });

  it('an answer that arrives after the notifier stopped is dropped', async () => {
    const late = deferred<DeadlineRollup>();
    const { shell, start } = harness();
    const stop = start({ loadRollup: () => late.promise });
    stop();
    late.resolve(ROLLUP);
    await settle();
    expect(shell.trays).toEqual([]);
  });

  it('refreshGlance replaces the values and is ignored after stop', () => {
    const { shell, start } = harness();
    const notifier = start();
    notifier.refreshGlance({ counts: { over: 0, warn: 3, ok: 0 }, next: [] });
    expect(shell.lastTray()).toEqual({ count: 0, tooltip: 'Ledgrove — 3 at risk' });
    notifier.stop();
    notifier.stop();
    notifier.refreshGlance(ROLLUP);
    expect(shell.trays).toHaveLength(1);
  });
});

describe('startDesktopNotifier: live events', () => {
  it('an overdue event toasts, raises over and lowers warn (not below 0) from the remembered values', async () => {
    const { shell, feed, start } = harness();
    const first = start({ loadRollup: async () => ROLLUP });
    await settle();
    first();
    start({ loadRollup: () => Promise.reject(new Error('offline')) });
    await settle();
    feed.emit('deadline.overdue', { requestId: 'r9' });
    expect(shell.toasts).toEqual([{ title: 'Deadline overdue', body: 'A statutory deadline is OVERDUE (request r9)', deepLink: '/requests/r9' }]);
    expect(shell.lastTray()).toEqual({ count: 3, tooltip: 'Ledgrove — 3 overdue' });
    expect(shell.glances.at(-1)).toEqual({ counts: { ok: 4, warn: 0, over: 3 }, next: ROLLUP.next });
    feed.emit('deadline.overdue', { requestId: 'r8' });
    expect(shell.glances.at(-1)?.counts).toEqual({ ok: 4, warn: 0, over: 4 });
  });

  it.each([
    ['an uncatalogued type', 'request.created', {}, 0, 0],
    ['a work order acknowledged', 'workorder.transitioned', { payloadJson: '{"toState":"acknowledged"}' }, 0, 0],
    ['a work order routed', 'workorder.transitioned', { payloadJson: '{"to":"routed"}' }, 1, 0],
    ['a cleared file', 'file.cleared', {}, 1, 0],
    ['an approaching work-order deadline', 'internal.approaching', {}, 1, 1],
  ])('%s: %i toast(s), %i push(es)', (_name, type, fields: Partial<DeskEventView>, toasts, pushes) => {
    const { shell, feed, start } = harness();
    start();
    feed.emit(type, fields);
    expect(shell.toasts).toHaveLength(toasts);
    expect(shell.trays).toHaveLength(pushes);
  });

  it('quiet hours in New York hold a routine toast but still count it; statutory ones come through', async () => {
    const prefs: ToastPrefs = { quietHoursStart: '21:00', quietHoursEnd: '07:00', quietHoursTz: 'America/New_York' };
    const { shell, feed, start, setClock } = harness();
    start({ prefs: { load: async () => prefs, onChanged: () => () => undefined } });
    await settle();
    feed.emit('deadline.approaching', { requestId: 'r1' });
    expect(shell.toasts).toEqual([]);
    expect(shell.lastTray()?.tooltip).toBe('Ledgrove — 1 at risk');
    feed.emit('deadline.due', { requestId: 'r2' });
    expect(shell.toasts.map((t) => t.title)).toEqual(['Deadline due today']);
    setClock(new Date('2026-11-03T12:00:00Z')); // 07:00 there
    feed.emit('deadline.approaching', { requestId: 'r3' });
    expect(shell.toasts.map((t) => t.title)).toEqual(['Deadline due today', 'Deadline approaching']);
  });

  it('toasts switched off hold even an overdue one while the counts still move', async () => {
    const { shell, feed, start } = harness();
    start({ prefs: { load: async () => ({ desktopToastsEnabled: false }), onChanged: () => () => undefined } });
    await settle();
    feed.emit('deadline.overdue', { requestId: 'r1' });
    expect(shell.toasts).toEqual([]);
    expect(shell.lastTray()?.count).toBe(1);
  });

  it('reloads preferences on each announced change; a failed reload keeps the last, a stale answer loses', async () => {
    const announce = new Set<() => void>();
    const loads: Deferred<ToastPrefs>[] = [];
    const { shell, feed, start } = harness();
    const stop = start({
      prefs: {
        load: () => {
          const d = deferred<ToastPrefs>();
          loads.push(d);
          return d.promise;
        },
        onChanged: (listener) => {
          announce.add(listener);
          return () => void announce.delete(listener);
        },
      },
    });
    // until the first load answers, nothing is held back
    feed.emit('file.cleared');
    expect(shell.toasts).toHaveLength(1);
    loads[0]?.resolve({ desktopToastsEnabled: false });
    await settle();
    feed.emit('file.cleared');
    expect(shell.toasts).toHaveLength(1);

    announce.forEach((l) => l());
    loads[1]?.reject(new Error('offline'));
    await settle();
    feed.emit('file.cleared');
    expect(shell.toasts).toHaveLength(1);

    announce.forEach((l) => l());
    announce.forEach((l) => l());
    loads[3]?.resolve({ desktopToastsEnabled: true });
    await settle();
    loads[2]?.resolve({ desktopToastsEnabled: false });
    await settle();
    feed.emit('file.cleared');
    expect(shell.toasts).toHaveLength(2);

    stop();
    expect(announce.size).toBe(0);
  });
});

describe('startDesktopNotifier: deep links and lifetime', () => {
  it('hands only in-app paths of the shell’s forms to the router, and none after stop', () => {
    const navigate = vi.fn();
    const { shell, start } = harness();
    const stop = start({ navigate });
    for (const path of ['/requests/r1', 'https://evil.example/', '/appeals/a1', '/requests/../admin', '/dashboard']) shell.deepLink(path);
    expect(navigate.mock.calls).toEqual([['/requests/r1'], ['/appeals/a1'], ['/dashboard']]);
    stop();
    expect(shell.deepLinkListeners.size).toBe(0);
  });

  it('stop ends the event subscription: a signed-out user hears nothing more', () => {
    const { shell, feed, start } = harness();
    const stop = start();
    stop();
    expect(feed.handlers.size).toBe(0);
    feed.emit('deadline.overdue', { requestId: 'r1' });
    expect(shell.toasts).toEqual([]);
  });

  it('sign-out empties the tray; the next user never starts from the previous user’s values', async () => {
    const { shell, memory, feed, start } = harness();
    const first = start({ loadRollup: async () => ROLLUP });
    await settle();
    first();
    await clearDesktopTray(shell.bridge, memory);
    expect(shell.lastTray()).toEqual({ count: 0, tooltip: 'Ledgrove — all deadlines on track' });
    expect(shell.glances.at(-1)).toEqual(EMPTY_GLANCE);

    start({ account: 'user-b' });
    feed.emit('deadline.approaching');
    expect(shell.glances.at(-1)).toEqual({ counts: { ok: 0, warn: 1, over: 0 }, next: [] });
  });

  it('a different account starting without a sign-out first takes the old values off the tray', async () => {
    const { shell, start } = harness();
    const first = start({ loadRollup: async () => ROLLUP });
    await settle();
    first();
    start({ account: 'user-b', loadRollup: () => new Promise<DeadlineRollup>(() => undefined) });
    expect(shell.lastTray()).toEqual({ count: 0, tooltip: 'Ledgrove — all deadlines on track' });
    expect(shell.glances.at(-1)?.next).toEqual([]);
  });
});

describe('deskEventSubscription', () => {
  function fakeObservable() {
    let observer: Parameters<DeskEventFeed['subscribe']>[0] | undefined;
    const unsubscribe = vi.fn();
    const feed: DeskEventFeed = {
      subscribe: (o) => {
        observer = o;
        return { unsubscribe };
      },
    };
    return { feed, unsubscribe, next: (r: unknown) => observer?.next(r), error: (e: unknown) => observer?.error(e) };
  }

  it('normalises each record, skips unreadable ones and stops delivering once ended', () => {
    const live = fakeObservable();
    const handler = vi.fn();
    const end = deskEventSubscription(() => live.feed).subscribe(handler);
    live.next({ id: '1', type: 'file.cleared', requestId: 'r1', payloadJson: null });
    live.next({ data: { id: '2', type: 'appeal.received', appealId: 'a1' } });
    live.next(null);
    live.next({ id: '3' });
    end();
    end();
    live.next({ id: '4', type: 'file.cleared' });
    expect(handler.mock.calls.map(([e]) => [e.type, e.requestId, e.appealId])).toEqual([
      ['file.cleared', 'r1', null],
      ['appeal.received', null, 'a1'],
    ]);
    expect(live.unsubscribe).toHaveBeenCalledTimes(1);
  });

  it('only logs a feed error, with its tag', () => {
    const live = fakeObservable();
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    deskEventSubscription(() => live.feed).subscribe(vi.fn());
    const failure = new Error('socket closed');
    live.error(failure);
    expect(log).toHaveBeenCalledWith(EVENT_BUS_ERROR_TAG, failure);
    expect(EVENT_BUS_ERROR_TAG).toBe('[event-bus] subscription error');
  });

  it('a feed that cannot open is logged and still returns an end function', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const end = deskEventSubscription(() => {
      throw new Error('not signed in');
    }).subscribe(vi.fn());
    expect(log).toHaveBeenCalledTimes(1);
    expect(() => end()).not.toThrow();
  });
});
