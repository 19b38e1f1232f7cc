import { invoke, transformCallback, unregisterCallback } from './core';

/** What the shell hands an event callback. The payload is whatever JSON the shell sent. */
export interface FrameEvent {
  readonly event: string;
  readonly id: number;
  readonly payload: unknown;
}

/** False turns the event down: the shell keeps the events that must not be missed for the next listener. */
export type EventHandler = (event: FrameEvent) => boolean | void;
export type UnlistenFn = () => void;

function toFrameEvent(name: string, data: unknown): FrameEvent {
  if (typeof data !== 'object' || data === null) return { event: name, id: -1, payload: undefined };
  const raw = data as { event?: unknown; id?: unknown; payload?: unknown };
  return {
    event: typeof raw.event === 'string' ? raw.event : name,
    id: typeof raw.id === 'number' ? raw.id : -1,
    payload: raw.payload,
  };
}

/** Removes a shell-side listener; the page callback is left to whoever registered it. */
export async function unlisten(event: string, eventId: number): Promise<void> {
  await invoke('event:unlisten', { event, eventId });
}

/**
 * Listens to a shell event until the returned function is called. That function is idempotent
 * and also frees the page callback.
 */
export async function listen(event: string, handler: EventHandler): Promise<UnlistenFn> {
  const callbackId = transformCallback((data) => handler(toFrameEvent(event, data)));
  let eventId: unknown;
  try {
    eventId = await invoke('event:listen', { event, handler: callbackId });
  } catch (failure) {
    // nothing will ever call it, so don't leave it in the shell's table
    unregisterCallback(callbackId);
    throw failure;
  }
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    unregisterCallback(callbackId);
    // nobody can await a teardown; a failed unlisten only means the shell already forgot it
    if (typeof eventId === 'number') unlisten(event, eventId).catch(() => undefined);
  };
}
