// A page that believes it runs in the desktop shell, for the browser tests.
import type { Page } from 'playwright-core';

// The shell's page internals as far as the bridge uses them: every command recorded,
// listeners given ids. Also counts the realtime socket's start acknowledgements.
export const FAKE_SHELL = `(() => {
  const calls = [];
  let next = 1;
  window.__shellCalls = calls;
  window.__FRAME_INTERNALS__ = {
    metadata: { currentWindow: { label: 'main' } },
    invoke: async (cmd, args) => { calls.push({ cmd, args: args || {} }); return cmd === 'event:listen' ? next++ : null; },
    transformCallback: () => next++,
    unregisterCallback: () => undefined,
  };
  window.__startAcks = 0;
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...a) {
      super(...a);
      this.addEventListener('message', (e) => { if (String(e.data).includes('"start_ack"')) window.__startAcks += 1; });
    }
  };
})();`;

export type ShellCall = { cmd: string; args: Record<string, unknown> };
export const shellCalls = (page: Page, cmd: string) =>
  page.evaluate((c) => ((window as unknown as { __shellCalls: ShellCall[] }).__shellCalls ?? []).filter((x) => x.cmd === c), cmd);
export const startAcks = (page: Page) => page.evaluate(() => (window as unknown as { __startAcks: number }).__startAcks);
