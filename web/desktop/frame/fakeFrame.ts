// Test double for the shell's page internals: records every call and lets a test play the shell.
import type { FrameInternals } from './core';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** Answers one command; return or throw what the shell would. */
export type Answer = (args: Record<string, unknown>) => unknown;

interface Waiter {
  cmd: string;
  nth: number;
  resolve: (call: RecordedCall) => void;
}

export class FakeFrame implements FrameInternals {
  readonly metadata = { currentWindow: { label: 'main' } };
  /** Commands in order, plus `unregisterCallback` entries so tests can see callbacks freed. */
  readonly calls: RecordedCall[] = [];
  readonly callbacks = new Map<number, (data: unknown) => boolean | void>();
  /** Shell-side listeners by event id, present once `event:listen` has answered. */
  readonly listeners = new Map<number, { event: string; handler: number }>();
  private readonly answers = new Map<string, Answer>();
  /** Commands whose answer the fake has finished, listener table already updated. */
  readonly settledCalls: RecordedCall[] = [];
  private readonly waiters: Waiter[] = [];
  private readonly settledWaiters: Waiter[] = [];
  private nextId = 1;

  answer(cmd: string, answer: Answer): void {
    this.answers.set(cmd, answer);
  }

  /** Resolves once `cmd` has been seen `nth` times, whether that already happened or not. */
  called(cmd: string, nth = 1): Promise<RecordedCall> {
    return new Promise((resolve) => {
      this.waiters.push({ cmd, nth, resolve });
      this.wake();
    });
  }

  /** Like `called`, but after the fake has answered: the shell-side listener table is current. */
  settled(cmd: string, nth = 1): Promise<RecordedCall> {
    return new Promise((resolve) => {
      this.settledWaiters.push({ cmd, nth, resolve });
      this.wake();
    });
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  /** Delivers an event the way the shell does: to every registered listener of that name. */
  emit(event: string, payload: unknown): void {
    for (const [id, listener] of this.listeners) {
      if (listener.event === event) this.callbacks.get(listener.handler)?.({ event, id, payload });
    }
  }

  invoke = async (cmd: string, args: object = {}): Promise<unknown> => {
    const given = { ...(args as Record<string, unknown>) };
    this.record({ cmd, args: given });
    let result: unknown = await this.answers.get(cmd)?.(given);
    if (cmd === 'event:listen') {
      result = this.nextId++;
      this.listeners.set(Number(result), { event: String(given.event), handler: Number(given.handler) });
    }
    if (cmd === 'event:unlisten') this.listeners.delete(Number(given.eventId));
    this.settledCalls.push({ cmd, args: given });
    this.wake();
    return result ?? null;
  };

  transformCallback = (fn: (data: unknown) => boolean | void): number => {
    const id = this.nextId++;
    this.callbacks.set(id, fn);
    return id;
  };

  unregisterCallback = (id: number): void => {
    this.callbacks.delete(id);
    this.record({ cmd: 'unregisterCallback', args: { id } });
  };

  private record(call: RecordedCall): void {
    this.calls.push(call);
    this.wake();
  }

  private wake(): void {
    for (const [waiters, log] of [
      [this.waiters, this.calls],
      [this.settledWaiters, this.settledCalls],
    ] as const) {
      for (const waiter of [...waiters]) {
        const call = log.filter((seen) => seen.cmd === waiter.cmd)[waiter.nth - 1];
        if (call) {
          waiters.splice(waiters.indexOf(waiter), 1);
          waiter.resolve(call);
        }
      }
    }
  }
}

export function installFrame(frame: FrameInternals): void {
  window.__FRAME_INTERNALS__ = frame;
}

export function removeFrame(): void {
  delete window.__FRAME_INTERNALS__;
}

export interface Gate {
  promise: Promise<void>;
  open: () => void;
  fail: (reason: unknown) => void;
}

export function gate(): Gate {
  let open = (): void => undefined;
  let fail = (_reason: unknown): void => undefined;
  const promise = new Promise<void>((resolve, reject) => {
    open = () => resolve();
    fail = reject;
  });
  return { promise, open, fail };
}
