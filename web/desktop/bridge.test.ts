// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DESKTOP_ONLY_TEXT,
  browserBridge,
  createBridge,
  createDesktopBridge,
  fileBaseName,
  invokeShell,
  invokeShellQuiet,
  isDesktopShell,
  type DesktopBridge,
} from './bridge';
import { MISSING_INTERNALS_TEXT } from './frame/core';
import { FakeFrame, gate, installFrame, removeFrame } from './frame/fakeFrame';
import type { GlanceSnapshot } from './records';

const SNAPSHOT: GlanceSnapshot = {
  counts: { ok: 3, warn: 1, over: 1 },
  next: [
    { requestId: 'r-17', label: 'REQ-2025-0117 Smith', dueDate: '2025-03-04', light: 'over' },
    { requestId: 'r-21', label: 'REQ-2025-0121 Ortiz', dueDate: '', light: 'warn' },
  ],
};

describe('browser stub', () => {
  const bridge = browserBridge();

  it.each<[string, (b: DesktopBridge) => Promise<unknown>, unknown]>([
    ['notify', (b) => b.notify({ title: 't', body: 'b', deepLink: '/dashboard' }), undefined],
    ['setTrayState', (b) => b.setTrayState({ count: 4 }), undefined],
    ['showGlance', (b) => b.showGlance(SNAPSHOT), undefined],
    ['setWatchedFolder', (b) => b.setWatchedFolder('/scans'), undefined],
    ['clearWatchedFolder', (b) => b.clearWatchedFolder(), undefined],
    ['getWatchedFolder', (b) => b.getWatchedFolder(), null],
    ['getWatchedFolder after setWatchedFolder', async (b) => b.setWatchedFolder('/scans').then(() => b.getWatchedFolder()), null],
  ])('%s resolves without effect', async (_name, act, expected) => {
    // even with shell internals on the page, the stub never reaches them
    const frame = new FakeFrame();
    installFrame(frame);
    try {
      await expect(act(bridge)).resolves.toBe(expected);
      expect(frame.calls).toEqual([]);
    } finally {
      removeFrame();
    }
  });

  it('is not the desktop, refuses watched files with an Error, and gives inert subscriptions', async () => {
    expect(bridge.isDesktop).toBe(false);
    for (const ask of [() => bridge.readWatchedFile('/scans/a.pdf'), () => bridge.watchedFileSize('/scans/a.pdf')]) {
      const refusal = await ask().catch((e: unknown) => e);
      expect(refusal).toBeInstanceOf(Error);
      expect((refusal as Error).message).toBe(DESKTOP_ONLY_TEXT);
    }
    const listener = vi.fn();
    const end = bridge.onDeepLink(listener);
    end();
    end();
    bridge.onWatchedFile(listener)();
    expect(listener).not.toHaveBeenCalled();
  });

  it('is what createBridge chooses outside the shell, and each stub is a fresh object', () => {
    expect(isDesktopShell()).toBe(false);
    expect(createBridge().isDesktop).toBe(false);
    expect(browserBridge()).not.toBe(bridge);
  });
});

describe('desktop bridge', () => {
  let frame: FakeFrame;
  let bridge: DesktopBridge;

  beforeEach(() => {
    frame = new FakeFrame();
    installFrame(frame);
    bridge = createBridge();
  });
  afterEach(() => removeFrame());

  it('is chosen by createBridge when the shell internals are present', () => {
    expect(isDesktopShell()).toBe(true);
    expect(bridge.isDesktop).toBe(true);
  });

  it.each<[string, (b: DesktopBridge) => Promise<unknown>, string, Record<string, unknown>]>([
    [
      'notify with a deep link',
      (b) => b.notify({ title: 'Due today', body: 'REQ-2025-0117', deepLink: '/requests/r-17' }),
      'shell_notify',
      { title: 'Due today', body: 'REQ-2025-0117', deepLink: '/requests/r-17' },
    ],
    ['notify without a deep link sends null', (b) => b.notify({ title: 'T', body: 'B' }), 'shell_notify', { title: 'T', body: 'B', deepLink: null }],
    ['tray count is rounded down', (b) => b.setTrayState({ count: 2.7, tooltip: '2 due' }), 'shell_set_tray', { count: 2, tooltip: '2 due' }],
    ['tray count is raised to 0, missing tooltip is null', (b) => b.setTrayState({ count: -3 }), 'shell_set_tray', { count: 0, tooltip: null }],
    ['tray count just below 0 becomes 0', (b) => b.setTrayState({ count: -0.5, tooltip: null }), 'shell_set_tray', { count: 0, tooltip: null }],
    ['set watched folder', (b) => b.setWatchedFolder('C:\\Scans'), 'shell_set_watched_folder', { path: 'C:\\Scans' }],
    ['clear watched folder', (b) => b.clearWatchedFolder(), 'shell_clear_watched_folder', {}],
    ['read watched file', (b) => b.readWatchedFile('C:\\Scans\\a.pdf'), 'shell_read_watched_file', { path: 'C:\\Scans\\a.pdf' }],
    ['size of a watched file', (b) => b.watchedFileSize('/scans/a.pdf'), 'shell_watched_file_size', { path: '/scans/a.pdf' }],
  ])('%s', async (_name, act, cmd, args) => {
    frame.answer('shell_read_watched_file', () => ({ base64: '', contentType: null }));
    frame.answer('shell_watched_file_size', () => 0);
    await act(bridge);
    expect(frame.calls).toEqual([{ cmd, args }]);
  });

  it('sends the glance as JSON text that reads back to the snapshot', async () => {
    await bridge.showGlance(SNAPSHOT);
    const [call] = frame.callsOf('shell_show_glance');
    expect(typeof call?.args.snapshotJson).toBe('string');
    expect(JSON.parse(String(call?.args.snapshotJson))).toEqual(SNAPSHOT);
  });

  it('keeps every quiet call quiet when the shell rejects, including a non-number count', async () => {
    // like the command bridge: a count that is not a whole non-negative number is an argument error
    frame.answer('shell_set_tray', ({ count }) => {
      if (typeof count !== 'number' || !Number.isInteger(count) || count < 0) throw 'invalid args `count` for command `shell_set_tray`';
    });
    for (const cmd of ['shell_notify', 'shell_show_glance', 'shell_clear_watched_folder']) {
      frame.answer(cmd, () => Promise.reject(`${cmd} failed`));
    }
    const notANumber = { count: 'three' } as unknown as { count: number };

    await expect(bridge.setTrayState(notANumber)).resolves.toBeUndefined();
    await expect(bridge.notify({ title: 't', body: 'b' })).resolves.toBeUndefined();
    await expect(bridge.showGlance(SNAPSHOT)).resolves.toBeUndefined();
    await expect(bridge.clearWatchedFolder()).resolves.toBeUndefined();
    expect(frame.callsOf('shell_set_tray')[0]?.args.count).toBe('three');
  });

  it('hands the shell error text of awaited calls to the caller as a plain string', async () => {
    frame.answer('shell_set_watched_folder', () => Promise.reject('watched path is not a directory'));
    frame.answer('shell_read_watched_file', () => Promise.reject('file is outside the watched folder'));
    await expect(bridge.setWatchedFolder('/etc/hosts')).rejects.toBe('watched path is not a directory');
    await expect(bridge.readWatchedFile('/scans/sub/a.pdf')).rejects.toBe('file is outside the watched folder');
  });

  it('reads a watched file into its record, and its size as a number', async () => {
    frame.answer('shell_read_watched_file', () => ({ base64: 'JVBERi0=', contentType: 'application/pdf' }));
    await expect(bridge.readWatchedFile('/scans/a.PDF')).resolves.toEqual({ base64: 'JVBERi0=', contentType: 'application/pdf' });
    frame.answer('shell_watched_file_size', () => 5);
    await expect(bridge.watchedFileSize('/scans/a.PDF')).resolves.toBe(5);
    frame.answer('shell_watched_file_size', () => Promise.reject('file not found'));
    await expect(bridge.watchedFileSize('/scans/b.pdf')).rejects.toBe('file not found');
  });

  it.each<[string, () => unknown, string | null]>([
    ['the saved path', () => '\\\\share\\scans', '\\\\share\\scans'],
    ['no folder saved', () => null, null],
    ['a rejection', () => Promise.reject('unknown command shell_watched_folder'), null],
  ])('getWatchedFolder answers %s', async (_name, answer, expected) => {
    frame.answer('shell_watched_folder', answer);
    await expect(bridge.getWatchedFolder()).resolves.toBe(expected);
  });

  describe('subscriptions', () => {
    it('passes only non-empty text payloads to the deep-link listener', async () => {
      const listener = vi.fn();
      bridge.onDeepLink(listener);
      const listen = await frame.settled('event:listen');
      expect(listen.args.event).toBe('shell://deep-link');

      for (const payload of ['', 42, null, undefined, { path: '/dashboard' }, '/dashboard', '/requests/r 17']) {
        frame.emit('shell://deep-link', payload);
      }
      frame.emit('shell://watched-file', '/scans/a.pdf');
      expect(listener.mock.calls).toEqual([['/dashboard'], ['/requests/r 17']]);
    });

    it('gives the watched-file listener the path and its base name', async () => {
      const listener = vi.fn();
      bridge.onWatchedFile(listener);
      await frame.settled('event:listen');
      frame.emit('shell://watched-file', '');
      frame.emit('shell://watched-file', 'C:\\Scans\\intake 03.pdf');
      expect(listener.mock.calls).toEqual([[{ path: 'C:\\Scans\\intake 03.pdf', name: 'intake 03.pdf' }]]);
    });

    it('ends at most once and stops delivery', async () => {
      const listener = vi.fn();
      const end = bridge.onDeepLink(listener);
      const listen = await frame.settled('event:listen');
      frame.emit('shell://deep-link', '/dashboard');
      expect(listener).toHaveBeenCalledTimes(1);

      end();
      end();
      const unlisten = await frame.settled('event:unlisten');
      expect(unlisten.args).toEqual({ event: 'shell://deep-link', eventId: expect.any(Number) });
      expect(frame.callbacks.has(Number(listen.args.handler))).toBe(false);
      expect(frame.listeners.size).toBe(0);
      expect(frame.callsOf('event:unlisten')).toHaveLength(1);
      expect(listener).toHaveBeenCalledTimes(1);
    });

    it('ended before registration completes leaves no listener behind', async () => {
      const slow = gate();
      frame.answer('event:listen', () => slow.promise);
      const listener = vi.fn();
      const end = bridge.onWatchedFile(listener);
      await frame.called('event:listen');

      end();
      // a file dropped while the registration is still in flight is turned down, for the shell to keep
      const handler = frame.callbacks.get(Number(frame.callsOf('event:listen')[0]?.args.handler));
      expect(handler?.({ event: 'shell://watched-file', id: 0, payload: '/scans/early.pdf' })).toBe(false);
      slow.open();

      await frame.settled('event:unlisten');
      expect(frame.listeners.size).toBe(0);
      expect(frame.callbacks.size).toBe(0);
      frame.emit('shell://watched-file', '/scans/late.pdf');
      end();
      expect(frame.callsOf('event:unlisten')).toHaveLength(1);
      expect(listener).not.toHaveBeenCalled();
    });

    it('swallows a failed registration and frees its callback', async () => {
      frame.answer('event:listen', () => Promise.reject('event plugin not allowed'));
      const listener = vi.fn();
      const end = bridge.onDeepLink(listener);
      await frame.called('unregisterCallback');
      expect(frame.callbacks.size).toBe(0);
      end();
      end();
      expect(frame.callsOf('event:unlisten')).toHaveLength(0);
    });
  });
});

describe('without the shell internals', () => {
  it('rejects direct calls with the plain missing-internals text and keeps quiet calls quiet', async () => {
    const bridge = createDesktopBridge();
    await expect(invokeShell('shell_watched_folder')).rejects.toBe(MISSING_INTERNALS_TEXT);
    await expect(invokeShellQuiet('shell_notify', { title: 't', body: 'b' })).resolves.toBeUndefined();
    await expect(bridge.setWatchedFolder('/scans')).rejects.toBe(MISSING_INTERNALS_TEXT);
    await expect(bridge.getWatchedFolder()).resolves.toBeNull();
    expect(() => bridge.onDeepLink(vi.fn())()).not.toThrow();
  });
});

describe('fileBaseName', () => {
  it.each<[string, string]>([
    ['C:\\Scans\\intake.pdf', 'intake.pdf'],
    ['C:\\Scans\\Batch 4\\', 'Batch 4'],
    ['/home/clerk/scans/a.tif', 'a.tif'],
    ['/home/clerk/scans//', 'scans'],
    ['\\\\records-srv\\drop\\mixed/sep.docx', 'sep.docx'],
    ['letter.docx', 'letter.docx'],
    ['', ''],
    ['\\', ''],
  ])('%j → %j', (path, expected) => {
    expect(fileBaseName(path)).toBe(expected);
  });
});
