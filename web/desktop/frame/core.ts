/** The shell's page-side internals, injected (frozen) before any page script runs. */
export interface FrameInternals {
  invoke(cmd: string, args?: object): Promise<unknown>;
  /** A callback that answers false turns the event down: the shell may keep it for a later listener. */
  transformCallback(fn: (data: unknown) => boolean | void, once?: boolean): number;
  unregisterCallback(id: number): void;
  readonly metadata: { readonly currentWindow: { readonly label: string } };
}

declare global {
  var __FRAME_INTERNALS__: FrameInternals | undefined;
}

export type InvokeArgs = Readonly<Record<string, unknown>>;

export const MISSING_INTERNALS_TEXT = 'desktop shell internals are missing: this page is not running inside the Ledgrove shell';

// Failures are plain text, like the shell's own error answers, so callers handle one kind of rejection.
function internals(): FrameInternals {
  const found = globalThis.__FRAME_INTERNALS__;
  if (typeof found !== 'object' || found === null || typeof found.invoke !== 'function') {
    throw MISSING_INTERNALS_TEXT;
  }
  return found;
}

/** Sends a command; resolves with its JSON result, rejects with the shell's error text. */
export async function invoke(cmd: string, args: InvokeArgs = {}): Promise<unknown> {
  return internals().invoke(cmd, args);
}

/** Registers a page callback the shell can call by id. Throws the missing-internals text outside the shell. */
export function transformCallback(fn: (data: unknown) => boolean | void, once = false): number {
  return internals().transformCallback(fn, once);
}

export function unregisterCallback(id: number): void {
  internals().unregisterCallback(id);
}
