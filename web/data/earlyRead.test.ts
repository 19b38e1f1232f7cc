import { describe, expect, it, vi } from 'vitest';

type AuthListener = (capsule: { payload: { event: string } }) => void;
const listeners: AuthListener[] = [];
vi.mock('aws-amplify/utils', () => ({ Hub: { listen: (_channel: string, listener: AuthListener) => listeners.push(listener) } }));

const { earlyRead } = await import('./earlyRead');

// a read whose partial answers and end the test gives by hand
function controlledRead() {
  const runs: { partial: (p: string) => void; finish: (v: string) => void; fail: (e: Error) => void; taken: () => boolean }[] = [];
  const read = vi.fn(
    (partial: (p: string) => void, taken: Promise<void>) =>
      new Promise<string>((finish, fail) => {
        let settled = false;
        void taken.then(() => (settled = true));
        runs.push({ partial, finish, fail, taken: () => settled });
      }),
  );
  return { read, runs };
}

describe('earlyRead', () => {
  it("hands the read started early to the screen's first read, what it read so far at once, and reads afresh after", async () => {
    const { read, runs } = controlledRead();
    const early = earlyRead(read);
    early.start();
    early.start();
    expect(read).toHaveBeenCalledTimes(1);
    runs[0]!.partial('first rows');
    // until a screen takes it, the read asks only for what the screen shows first
    await Promise.resolve();
    expect(runs[0]!.taken()).toBe(false);
    const seen: string[] = [];
    const answer = early.read((p) => seen.push(p));
    await vi.waitFor(() => expect(runs[0]!.taken()).toBe(true));
    runs[0]!.partial('more rows');
    runs[0]!.finish('all rows');
    await expect(answer).resolves.toBe('all rows');
    expect(seen).toEqual(['first rows', 'more rows']);
    expect(read).toHaveBeenCalledTimes(1);

    // the next read (a reload, another showing) is its own
    const again = early.read();
    expect(read).toHaveBeenCalledTimes(2);
    runs[1]!.finish('read again');
    await expect(again).resolves.toBe('read again');
  });

  it('reads again where the early read failed, and drops a waiting read when the user signs out', async () => {
    const { read, runs } = controlledRead();
    const early = earlyRead(read);
    early.start();
    runs[0]!.fail(new Error('No current user'));
    const answer = early.read();
    await vi.waitFor(() => expect(read).toHaveBeenCalledTimes(2));
    runs[1]!.finish('after sign-in');
    await expect(answer).resolves.toBe('after sign-in');

    early.start();
    runs[2]!.finish("the last user's rows");
    for (const listener of listeners) listener({ payload: { event: 'signedOut' } });
    const next = early.read();
    expect(read).toHaveBeenCalledTimes(4);
    runs[3]!.finish("the next user's rows");
    await expect(next).resolves.toBe("the next user's rows");
  });
});
