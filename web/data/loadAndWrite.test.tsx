import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useLoad, useWrite, type ErrorReport } from './loadAndWrite';

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (failure: unknown) => void = () => undefined;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const report = () => ({ showError: vi.fn(), clearError: vi.fn() }) satisfies ErrorReport;
const settle = () => act(async () => {});

describe('useLoad', () => {
  it('reads on mount; a failed reload keeps the last value and shows the failure, a good one clears it', async () => {
    const errors = report();
    const load = vi.fn<() => Promise<string>>().mockResolvedValueOnce('first').mockRejectedValueOnce(new Error('down')).mockResolvedValueOnce('third');
    const { result } = renderHook(() => useLoad(load, errors));
    expect(result.current).toMatchObject({ value: undefined, loading: true, failed: false });
    await settle();
    expect(result.current).toMatchObject({ value: 'first', loading: false, failed: false });

    await act(() => result.current.reload());
    expect(result.current).toMatchObject({ value: 'first', loading: false, failed: true });
    expect(errors.showError).toHaveBeenCalledWith(new Error('down'));

    await act(() => result.current.reload());
    expect(result.current).toMatchObject({ value: 'third', failed: false });
    expect(errors.clearError).toHaveBeenCalledTimes(2);
  });

  it('drops the answer of a read that a newer one overtook', async () => {
    const slow = deferred<string>();
    const load = vi.fn<() => Promise<string>>().mockReturnValueOnce(slow.promise).mockResolvedValueOnce('newer');
    const { result } = renderHook(() => useLoad(load, report()));
    await act(() => result.current.reload());
    expect(result.current.value).toBe('newer');
    slow.resolve('older');
    await settle();
    expect(result.current.value).toBe('newer');
  });

  it('sets and reports nothing once the screen has gone', async () => {
    const errors = report();
    const pending = deferred<string>();
    const load = () => pending.promise;
    const { unmount } = renderHook(() => useLoad(load, errors));
    unmount();
    pending.reject(new Error('late'));
    await settle();
    expect(errors.showError).not.toHaveBeenCalled();
  });

  it('shows the failure a loader answers beside what it read', async () => {
    const errors = report();
    const answer = { rows: ['a'], error: new Error('second list failed') };
    const load = vi.fn(() => Promise.resolve(answer));
    const { result } = renderHook(() => useLoad(load, errors, { failureOf: (v) => v.error }));
    await settle();
    expect(result.current.value?.rows).toEqual(['a']);
    expect(result.current.failed).toBe(true);
    expect(errors.showError).toHaveBeenCalledWith(new Error('second list failed'));
  });

  it('with keep, a partial answer is joined to what was shown; a full one replaces it', async () => {
    const errors = report();
    type Lists = { a?: string[]; b?: string[]; error?: Error };
    const load = vi.fn<() => Promise<Lists>>().mockResolvedValueOnce({ a: ['a1'], b: ['b1'] });
    const keep = (shown: Lists, partial: Lists): Lists => ({ ...shown, ...partial });
    const { result } = renderHook(() => useLoad(load, errors, { failureOf: (v) => v.error, keep }));
    await settle();
    load.mockResolvedValueOnce({ a: ['a2'], error: new Error('b failed') });
    await act(() => result.current.reload());
    expect(result.current.value).toMatchObject({ a: ['a2'], b: ['b1'] });
    expect(result.current.failed).toBe(true);
    load.mockResolvedValueOnce({ a: ['a3'] });
    await act(() => result.current.reload());
    expect(result.current.value).toEqual({ a: ['a3'] });
  });
});

describe('useWrite', () => {
  it('is busy while writing, refuses a second write meanwhile, then reloads', async () => {
    const errors = report();
    const reload = vi.fn(() => Promise.resolve());
    const { result } = renderHook(() => useWrite(errors, reload));
    const write = deferred<void>();
    let first: Promise<boolean> = Promise.resolve(false);
    act(() => {
      first = result.current.run(() => write.promise);
    });
    expect(result.current.busy).toBe(true);
    expect(errors.clearError).toHaveBeenCalledTimes(1);
    const second = vi.fn(() => Promise.resolve());
    await act(async () => expect(await result.current.run(second)).toBe(false));
    expect(second).not.toHaveBeenCalled();

    await act(async () => {
      write.resolve();
      expect(await first).toBe(true);
    });
    expect(reload).toHaveBeenCalledTimes(1);
    expect(result.current.busy).toBe(false);
    expect(errors.showError).not.toHaveBeenCalled();
  });

  it.each([
    [false, 0],
    [true, 1],
  ])('a failed write shows its failure (reloadAfterFailure %s: %i reloads first)', async (reloadAfterFailure, reloads) => {
    const errors = report();
    const order: string[] = [];
    const reload = vi.fn(() => {
      order.push('reload');
      return Promise.resolve();
    });
    errors.showError.mockImplementation(() => order.push('error'));
    const { result } = renderHook(() => useWrite(errors, reload));
    let ok = true;
    await act(async () => {
      ok = await result.current.run(() => Promise.reject(new Error('refused')), { reloadAfterFailure });
    });
    expect(ok).toBe(false);
    expect(reload).toHaveBeenCalledTimes(reloads);
    expect(order).toEqual([...Array<string>(reloads).fill('reload'), 'error']);
    expect(errors.showError).toHaveBeenCalledWith(new Error('refused'), undefined);
    expect(result.current.busy).toBe(false);
  });

  it('says its result after the reload, says it again for the same text, and drops it when the next write starts or fails', async () => {
    const order: string[] = [];
    const reload = vi.fn(() => {
      order.push('reload');
      return Promise.resolve();
    });
    const { result } = renderHook(() => useWrite(report(), reload));
    await act(async () => {
      await result.current.run(() => Promise.resolve(), { doneText: 'Recorded.' });
    });
    expect(result.current.done).toEqual({ text: 'Recorded.' });
    const first = result.current.done;
    await act(async () => {
      await result.current.run(() => Promise.resolve(), { doneText: 'Recorded.' });
    });
    expect(result.current.done).toEqual({ text: 'Recorded.' });
    expect(result.current.done).not.toBe(first);
    expect(order).toEqual(['reload', 'reload']);

    await act(async () => {
      await result.current.run(() => Promise.reject(new Error('refused')), { doneText: 'Recorded.' });
    });
    expect(result.current.done).toBeNull();
  });

  it('carries the place a write started to its result and to its failure', async () => {
    const errors = report();
    const { result } = renderHook(() => useWrite(errors));
    await act(async () => {
      await result.current.run(() => Promise.resolve(), { doneText: 'Sent.', at: 'card-7' });
    });
    expect(result.current.done).toEqual({ text: 'Sent.', at: 'card-7' });
    await act(async () => {
      await result.current.run(() => Promise.reject(new Error('refused')), { at: 'card-7' });
    });
    expect(errors.showError).toHaveBeenCalledWith(new Error('refused'), 'card-7');
  });

  it('a write that ends after the screen went answers false and reports nothing', async () => {
    const errors = report();
    const { result, unmount } = renderHook(() => useWrite(errors));
    const write = deferred<void>();
    let done: Promise<boolean> = Promise.resolve(true);
    act(() => {
      done = result.current.run(() => write.promise);
    });
    unmount();
    write.reject(new Error('late'));
    expect(await done).toBe(false);
    expect(errors.showError).not.toHaveBeenCalled();
  });
});
