// @vitest-environment jsdom
import { afterEach, expect, it, vi } from 'vitest';
import { FakeFrame, installFrame, removeFrame } from './frame/fakeFrame';

afterEach(() => {
  removeFrame();
  vi.doUnmock('./frame/core');
});

it('swallows a command module that fails to load, but lets awaited calls see it', async () => {
  installFrame(new FakeFrame());
  vi.doMock('./frame/core', () => {
    throw new Error('chunk core-3f2a.js failed to load');
  });
  const { invokeShell, invokeShellQuiet, createBridge } = await import('./bridge');

  await expect(invokeShellQuiet('shell_notify', { title: 't', body: 'b' })).resolves.toBeUndefined();
  const failure = await invokeShell('shell_watched_folder').catch((e: unknown) => e);
  expect(failure).toBeInstanceOf(Error);
  await expect(createBridge().getWatchedFolder()).resolves.toBeNull();
});
