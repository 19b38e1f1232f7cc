import { describe, expect, it, vi } from 'vitest';
import type { DeadlineRollup } from '../deadlines/rollup';
import { browserBridge, type DesktopBridge } from '../desktop';
import { createGlanceMemory, type DeskEventHandler } from '../desktop/notifier';
import type { ToastPrefs } from '../desktop/toasts';
import type { SessionWatch } from '../session/sessionWatch';
import { startDesktopWiring } from './desktopWiring';

describe('startDesktopWiring without a backend', () => {
  it('follows only in-app deep links and stops following them when torn down', () => {
    let deliver: (path: string) => void = () => undefined;
    const bridge: DesktopBridge = {
      ...browserBridge(),
      isDesktop: true,
      onDeepLink: (listener) => {
        deliver = listener;
        return () => {
          deliver = () => undefined;
        };
      },
    };
    const navigate = vi.fn();
    const stop = startDesktopWiring({ bridge, navigate, backendConfigured: false });
    for (const path of ['/requests/r-1', 'https://example.org/', '/admin', '/dashboard']) deliver(path);
    expect(navigate.mock.calls).toEqual([['/requests/r-1'], ['/dashboard']]);
    stop();
    deliver('/requests/r-2');
    expect(navigate).toHaveBeenCalledTimes(2);
  });
});

describe('startDesktopWiring with a backend: the notifier lives from sign-in to sign-out', () => {
  const flush = () => new Promise((r) => setTimeout(r, 0));
  const rollup: DeadlineRollup = {
    counts: { over: 1, warn: 0, ok: 0 },
    next: [{ requestId: 'r1', label: 'REQ-2026-0101 — Pat', dueDate: '2026-11-01', light: 'over' }],
  };

  function setup(signedInAtStart: boolean | Promise<boolean>) {
    const trays: number[] = [];
    const bridge: DesktopBridge = {
      ...browserBridge(),
      isDesktop: true,
      setTrayState: async (state) => {
        trays.push(state.count);
      },
    };
    let announce: (signedIn: boolean) => void = () => undefined;
    const session: SessionWatch = {
      signedIn: () => Promise.resolve(signedInAtStart),
      listen: (onChange) => {
        announce = onChange;
        return () => {
          announce = () => undefined;
        };
      },
    };
    const handlers: (DeskEventHandler | null)[] = [];
    const subscribe = (handler: DeskEventHandler) => {
      const slot = handlers.push(handler) - 1;
      return () => {
        handlers[slot] = null;
      };
    };
    const loadRollup = vi.fn(async () => rollup);
    const stop = startDesktopWiring({
      bridge,
      navigate: () => undefined,
      backendConfigured: true,
      session,
      subscribe,
      loadRollup,
      prefs: { load: async () => ({}), onChanged: () => () => undefined },
    });
    const live = () => handlers.filter((h) => h !== null).length;
    return { trays, announce: (v: boolean) => announce(v), live, loadRollup, stop };
  }

  it('a signed-out page subscribes to nothing until a sign-in on the same path', async () => {
    const w = setup(false);
    await flush();
    expect(w.live()).toBe(0);
    expect(w.loadRollup).not.toHaveBeenCalled();
    w.announce(true);
    await flush();
    expect(w.live()).toBe(1);
    expect(w.trays.at(-1)).toBe(1);
    w.stop();
  });

  it('a sign-out ends the subscription and empties the tray; the next sign-in subscribes afresh', async () => {
    const w = setup(true);
    await flush();
    expect(w.live()).toBe(1);
    w.announce(false);
    await flush();
    expect(w.live()).toBe(0);
    expect(w.trays.at(-1)).toBe(0);
    w.announce(true);
    await flush();
    expect(w.live()).toBe(1);
    expect(w.loadRollup).toHaveBeenCalledTimes(2);
    w.stop();
    expect(w.live()).toBe(0);
  });

  it('a first look that answers after a sign-out starts nothing', async () => {
    let answer: (v: boolean) => void = () => undefined;
    const w = setup(new Promise<boolean>((r) => (answer = r)));
    w.announce(false);
    answer(true);
    await flush();
    expect(w.live()).toBe(0);
    w.stop();
  });

  it('tear-down stops listening for sign-ins', async () => {
    const w = setup(false);
    w.stop();
    w.announce(true);
    await flush();
    expect(w.live()).toBe(0);
  });
});

describe('startDesktopWiring: what survives the re-wiring of every navigation', () => {
  const flush = () => new Promise((r) => setTimeout(r, 0));

  function wire(memory: ReturnType<typeof createGlanceMemory>, account: string, loadPrefs: () => Promise<ToastPrefs>) {
    const toasts: string[] = [];
    const bridge: DesktopBridge = {
      ...browserBridge(),
      isDesktop: true,
      notify: async (toast) => {
        toasts.push(toast.title);
      },
    };
    let deliver: DeskEventHandler = () => undefined;
    const stop = startDesktopWiring({
      bridge,
      navigate: () => undefined,
      backendConfigured: true,
      session: { signedIn: async () => true, account: async () => account, listen: () => () => undefined },
      subscribe: (handler) => {
        deliver = handler;
        return () => (deliver = () => undefined);
      },
      loadRollup: () => new Promise<DeadlineRollup>(() => undefined),
      prefs: { load: loadPrefs, onChanged: () => () => undefined },
      memory,
    });
    const emit = () =>
      deliver({ type: 'file.cleared', requestId: 'r1', workOrderId: null, fileNodeId: null, appealId: null, deepLink: null, payloadJson: null });
    return { toasts, stop, emit };
  }

  it('a user who switched toasts off gets none after a navigation, before the preferences are read again', async () => {
    const memory = createGlanceMemory();
    const first = wire(memory, 'user-a', async () => ({ desktopToastsEnabled: false }));
    await flush();
    first.emit();
    expect(first.toasts).toEqual([]);
    first.stop();

    const second = wire(memory, 'user-a', () => new Promise<ToastPrefs>(() => undefined));
    await flush();
    second.emit();
    expect(second.toasts).toEqual([]);
    second.stop();
  });

  it('another account does not inherit them', async () => {
    const memory = createGlanceMemory();
    const first = wire(memory, 'user-a', async () => ({ desktopToastsEnabled: false }));
    await flush();
    first.stop();
    const other = wire(memory, 'user-b', () => new Promise<ToastPrefs>(() => undefined));
    await flush();
    other.emit();
    expect(other.toasts).toEqual(['File cleared for release']);
    other.stop();
  });
});
