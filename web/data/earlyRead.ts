// A screen's first read started before the screen is drawn: a page opened by its address
// asks the service beside the session check rather than once the workspace is shown.
import { Hub } from 'aws-amplify/utils';

/**
 * A read: `onPartial` gets what it has read so far; `taken` settles once a screen takes the
 * read, so one started early asks only for what the screen shows first until then.
 */
export type ScreenRead<P, T> = (onPartial: (partial: P) => void, taken: Promise<void>) => Promise<T>;

export interface EarlyRead<P, T> {
  /** Starts the read now, unless one started early is still waiting for its screen. */
  start: () => void;
  /**
   * The screen's read: the one started early where it waits (what it has read so far handed
   * to `onPartial` at once), else a read of its own. A failed early read (started before
   * the session was confirmed) is read again.
   */
  read: (onPartial?: (partial: P) => void) => Promise<T>;
}

interface Waiting<P, T> {
  last?: { partial: P };
  listeners: ((partial: P) => void)[];
  done: Promise<T>;
  take: () => void;
}

const TAKEN = Promise.resolve();

export function earlyRead<P, T>(read: ScreenRead<P, T>): EarlyRead<P, T> {
  let waiting: Waiting<P, T> | undefined;
  // what one user read is never handed to the next to sign in on this page
  Hub.listen('auth', ({ payload }) => {
    if (payload.event === 'signedOut') waiting = undefined;
  });
  return {
    start: () => {
      if (waiting) return;
      let take = () => undefined as void;
      const taken = new Promise<void>((resolve) => (take = resolve));
      const started: Waiting<P, T> = { listeners: [], done: Promise.resolve() as Promise<T>, take: () => take() };
      started.done = read((partial) => {
        started.last = { partial };
        for (const listener of started.listeners) listener(partial);
      }, taken);
      started.done.catch(() => undefined);
      waiting = started;
    },
    read: (onPartial = () => undefined) => {
      const taken = waiting;
      waiting = undefined;
      if (!taken) return read(onPartial, TAKEN);
      if (taken.last) onPartial(taken.last.partial);
      taken.listeners.push(onPartial);
      taken.take();
      return taken.done.catch(() => read(onPartial, TAKEN));
    },
  };
}
