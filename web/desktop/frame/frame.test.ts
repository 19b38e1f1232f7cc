// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MISSING_INTERNALS_TEXT, transformCallback } from './core';
import { open } from './dialog';
import { listen } from './event';
import { FakeFrame, installFrame, removeFrame } from './fakeFrame';

let frame: FakeFrame;
beforeEach(() => {
  frame = new FakeFrame();
  installFrame(frame);
});
afterEach(() => removeFrame());

describe('dialog.open', () => {
  it('sends a frozen copy of the options and leaves the caller’s object alone', async () => {
    const seen = vi.fn();
    frame.invoke = async (cmd: string, args: object = {}) => {
      seen(cmd, args, Object.isFrozen(args));
      return '/home/clerk/scans';
    };
    const options = { directory: true, multiple: false, title: 'Choose the scan folder', defaultPath: '/home/clerk' };

    await expect(open(options)).resolves.toBe('/home/clerk/scans');
    expect(seen).toHaveBeenCalledWith('dialog:open', options, true);
    expect(Object.isFrozen(options)).toBe(false);
  });

  it.each<[string, boolean, unknown, unknown]>([
    ['a cancelled picker', false, null, null],
    ['a list when one path was asked for', false, ['/a'], null],
    ['a list of paths', true, ['/a', '/b'], ['/a', '/b']],
    ['a list holding a non-text', true, ['/a', 7], null],
    ['an unexpected answer', false, 42, null],
  ])('reads %s', async (_name, multiple, answer, expected) => {
    frame.answer('dialog:open', () => answer);
    expect(await open({ directory: true, multiple })).toEqual(expected);
  });
});

describe('event.listen', () => {
  it('hands the handler the event record and unlistens by event id', async () => {
    const handler = vi.fn();
    const unlisten = await listen('shell://deep-link', handler);
    const [registered] = [...frame.listeners.entries()];
    frame.emit('shell://deep-link', '/dashboard');
    expect(handler).toHaveBeenCalledWith({ event: 'shell://deep-link', id: registered?.[0], payload: '/dashboard' });

    unlisten();
    await frame.settled('event:unlisten');
    expect(frame.callsOf('event:unlisten')[0]?.args).toEqual({ event: 'shell://deep-link', eventId: registered?.[0] });
    expect(frame.callbacks.size).toBe(0);
  });

  it('rejects with the shell text and frees the callback when registration fails', async () => {
    frame.answer('event:listen', () => Promise.reject('event not allowed'));
    await expect(listen('shell://deep-link', vi.fn())).rejects.toBe('event not allowed');
    expect(frame.callbacks.size).toBe(0);
  });
});

describe('outside the shell', () => {
  it('fails with the plain missing-internals text', async () => {
    removeFrame();
    expect(() => transformCallback(() => undefined)).toThrow(MISSING_INTERNALS_TEXT);
    await expect(open({ directory: true })).rejects.toBe(MISSING_INTERNALS_TEXT);
    await expect(listen('shell://deep-link', vi.fn())).rejects.toBe(MISSING_INTERNALS_TEXT);
  });
});
