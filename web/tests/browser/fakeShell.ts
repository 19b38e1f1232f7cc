// A page that believes it runs in the desktop shell, for the browser tests.
import type { Page } from 'playwright-core';

// The shell's page internals as far as the bridge uses them: every command recorded,
// listeners given ids and kept, so a test can send a shell event. Also counts the realtime
// socket's start acknowledgements.
export const FAKE_SHELL = `(() => {
  const calls = [];
  const callbacks = new Map();
  let next = 1;
  window.__shellCalls = calls;
  window.__shellCallbacks = callbacks;
  window.__FRAME_INTERNALS__ = {
    metadata: { currentWindow: { label: 'main' } },
    invoke: async (cmd, args) => { calls.push({ cmd, args: args || {} }); return cmd === 'event:listen' ? next++ : null; },
    transformCallback: (callback) => { const id = next++; callbacks.set(id, callback); return id; },
    unregisterCallback: (id) => { callbacks.delete(id); },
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

/** Sends a shell event (`shell://deep-link`, …) to every page listener still registered for it; how many heard it. */
export const emitShellEvent = (page: Page, event: string, payload: string) =>
  page.evaluate(
    ([name, text]) => {
      const w = window as unknown as { __shellCalls: ShellCall[]; __shellCallbacks: Map<number, (data: unknown) => void> };
      let heard = 0;
      for (const call of w.__shellCalls) {
        if (call.cmd !== 'event:listen' || call.args['event'] !== name) continue;
        const callback = w.__shellCallbacks.get(call.args['handler'] as number);
        if (callback === undefined) continue;
        callback({ event: name, id: 1, payload: text });
        heard += 1;
      }
      return heard;
    },
    [event, payload] as const,
  );
