// A bulk decision on a screen: the run inside the screen's one write (busy, error cleared,
// reload after), the applied files out of the selection, and the summary banner.
import { useCallback, useState } from 'react';
import type { WriteState } from '../data/loadAndWrite';
import { Banner, ProgressBar } from '../kit';
import { applyBulkDisposition, bulkSummary, type BulkDisposition } from './bulkDecisions';
import { bulkTransitionFile } from './reviewData';
import type { ReviewFile } from './reviewQueue';

export interface BulkProgress {
  done: number;
  total: number;
}

export interface BulkDecision {
  summary: string | undefined;
  /** While a run goes on: how many of its files are decided. */
  progress: BulkProgress | undefined;
  dismiss: () => void;
  /** Decides the rows one at a time; the screen asks any step-up before calling this. */
  decide: (rows: readonly ReviewFile[], disposition: BulkDisposition, exemptionIds: readonly string[]) => Promise<void>;
}

/** The files ticked for a bulk decision, by id; applied files leave through `leave`. */
export function useBulkSelection() {
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const toggle = useCallback(
    (id: string, on: boolean) =>
      setSelected((s) => {
        const next = new Set(s);
        if (on) next.add(id);
        else next.delete(id);
        return next;
      }),
    [],
  );
  const leave = useCallback(
    (ids: readonly string[]) =>
      setSelected((s) => {
        const next = new Set(s);
        for (const id of ids) next.delete(id);
        return next;
      }),
    [],
  );
  return { selected, setSelected, toggle, leave };
}

export function useBulkDecision(run: WriteState['run'], onApplied: (fileIds: string[]) => void): BulkDecision {
  const [summary, setSummary] = useState<string | undefined>();
  const [progress, setProgress] = useState<BulkProgress | undefined>();
  const decide = useCallback(
    async (rows: readonly ReviewFile[], disposition: BulkDisposition, exemptionIds: readonly string[]) => {
      setSummary(undefined);
      await run(
        async () => {
          try {
            const result = await applyBulkDisposition(rows, disposition, exemptionIds, bulkTransitionFile, (done, total) => setProgress({ done, total }));
            onApplied(result.applied.map((r) => r.id));
            setSummary(bulkSummary(result, disposition));
          } finally {
            setProgress(undefined);
          }
        },
        { reloadAfterFailure: true },
      );
    },
    [run, onApplied],
  );
  const dismiss = useCallback(() => setSummary(undefined), []);
  return { summary, progress, dismiss, decide };
}

export function BulkProgressBar({ progress }: { progress: BulkProgress | undefined }) {
  if (progress === undefined || progress.total === 0) return null;
  return (
    <ProgressBar label="Deciding the selected files" value={progress.done} max={progress.total} valueText={`${progress.done} of ${progress.total} decided`} />
  );
}

export function BulkSummaryBanner({ summary, onDismiss }: { summary: string | undefined; onDismiss: () => void }) {
  if (summary === undefined) return null;
  return (
    <Banner
      tone="info"
      title="Bulk action done"
      actions={
        <button type="button" className="btn btn-small btn-quiet" onClick={onDismiss}>
          Dismiss
        </button>
      }
    >
      {summary}
    </Banner>
  );
}
