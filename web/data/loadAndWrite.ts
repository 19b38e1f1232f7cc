// How every screen reads and writes: one error shown at a time, one busy flag, a reload
// after each write, and nothing set by a read that a newer one overtook or on a screen
// that has gone away.
import { useCallback, useEffect, useRef, useState } from 'react';

/** Where a screen shows its one error: the kit's `useErrorBanner`, or a form's own error line. */
export interface ErrorReport {
  /** `at` names the place on the screen where the failed action started, where it is shown. */
  showError: (failure: unknown, at?: string) => void;
  clearError: () => void;
}

/** For a read that only improves a screen: a failure shows nothing and keeps the value before. */
export const QUIET_REPORT: ErrorReport = { showError: () => undefined, clearError: () => undefined };

export interface LoadOptions<T> {
  /** For a loader that answers what it read before a failure, together with that failure. */
  failureOf?: (value: T) => unknown;
  /**
   * With `failureOf`: what to show after a failed read, from the value shown before and
   * the partial one (default: the partial one), so parts already shown need not go blank.
   */
  keep?: (shown: T, partial: T) => T;
}

export interface LoadState<T> {
  /** The last value read; a failed read keeps the one before. */
  value: T | undefined;
  loading: boolean;
  /** The last read failed; stays set while a retry runs. */
  failed: boolean;
  reload: () => Promise<void>;
}

/**
 * Reads on mount and whenever `load` changes (pass a stable function). A success clears
 * the error, a failure shows it; `reload` never rejects.
 */
export function useLoad<T>(load: () => Promise<T>, report: ErrorReport, { failureOf, keep }: LoadOptions<T> = {}): LoadState<T> {
  const [state, setState] = useState<{ value: T | undefined; loading: boolean; failed: boolean }>({
    value: undefined,
    loading: true,
    failed: false,
  });
  const live = useRef(true);
  const attempt = useRef(0);
  // read at each answer, so new functions at each render do not start another read
  const latest = useRef({ report, failureOf, keep });
  useEffect(() => {
    latest.current = { report, failureOf, keep };
  });

  const reload = useCallback(async () => {
    const mine = ++attempt.current;
    const current = () => live.current && mine === attempt.current;
    setState((s) => (s.loading ? s : { ...s, loading: true }));
    let value: T;
    try {
      value = await load();
    } catch (failure) {
      if (!current()) return;
      setState((s) => ({ ...s, loading: false, failed: true }));
      latest.current.report.showError(failure);
      return;
    }
    if (!current()) return;
    const { report: shown, failureOf: failureIn, keep: keepIn } = latest.current;
    const failure = failureIn?.(value);
    setState((s) => ({
      value: failure !== undefined && keepIn !== undefined && s.value !== undefined ? keepIn(s.value, value) : value,
      loading: false,
      failed: failure !== undefined,
    }));
    if (failure === undefined) shown.clearError();
    else shown.showError(failure);
  }, [load]);

  useEffect(() => {
    live.current = true;
    void reload();
    return () => {
      live.current = false;
    };
  }, [reload]);

  return { ...state, reload };
}

export interface WriteOptions {
  /** Reload before showing a failure too, for writes that may have changed part of the record. */
  reloadAfterFailure?: boolean;
  /** What the screen says, politely, once the write and its reload are through; a function
   *  is asked after the write, for a write that finds out what it did as it goes (nothing: no message). */
  doneText?: string | (() => string | undefined);
  /** Where on the screen the write started (a card, a panel): its failure and result are shown there. */
  at?: string;
}

/** A write's result message; a new object for each success, so a repeated text is said again. */
export interface WriteDone {
  text: string;
  /** The place the write started (`WriteOptions.at`). */
  at?: string;
}

export interface WriteState {
  busy: boolean;
  /** The last successful write's result message, until the next write starts. */
  done: WriteDone | null;
  /**
   * One write at a time (a second call while one runs is refused): busy on, error
   * cleared, the write, then the reload; a failure is shown. Resolves true when the
   * write went through and the screen is still there.
   */
  run: (write: () => Promise<void>, options?: WriteOptions) => Promise<boolean>;
}

export function useWrite(report: ErrorReport, reload?: () => Promise<void>): WriteState {
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<WriteDone | null>(null);
  const { showError, clearError } = report;
  const running = useRef(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const run = useCallback(
    async (write: () => Promise<void>, { reloadAfterFailure = false, doneText, at }: WriteOptions = {}) => {
      if (running.current) return false;
      running.current = true;
      setBusy(true);
      setDone(null);
      clearError();
      let written = false;
      try {
        await write();
        written = true;
        if (reload !== undefined && live.current) await reload();
        const text = typeof doneText === 'function' ? doneText() : doneText;
        if (text !== undefined && live.current) setDone(at === undefined ? { text } : { text, at });
      } catch (failure) {
        if (reloadAfterFailure && reload !== undefined && live.current) await reload();
        if (live.current) showError(failure, at);
      } finally {
        running.current = false;
        if (live.current) setBusy(false);
      }
      return written && live.current;
    },
    [reload, showError, clearError],
  );

  return { busy, done, run };
}
