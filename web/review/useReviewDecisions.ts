// The single-file decisions and hints a review screen offers, with the shared-device
// step-up before releasing or withholding; every write goes through the screen's `run`.
import { useCallback, useState } from 'react';
import type { WriteState } from '../data/loadAndWrite';
import { isKioskShared, kioskStepUpRequirement, stepUpActionFor, type GuardedAction, type StepUpReason } from '../session/sharedDevice';
import type { RunningHint, WithholdForm } from './FileReviewCard';
import { transitionFile, type DispositionArgs } from './reviewData';
import type { Disposition, ReviewFile } from './reviewQueue';

export interface PendingStepUp {
  action: GuardedAction;
  reasons: StepUpReason[];
  proceed: () => Promise<void>;
}

export function useReviewDecisions(run: WriteState['run']) {
  const [form, setForm] = useState<WithholdForm | undefined>();
  const [running, setRunning] = useState<{ fileId: string; hint: RunningHint } | undefined>();
  const [stepUp, setStepUp] = useState<PendingStepUp | undefined>();

  // clearing and withholding on a shared device ask the step-up first, for one file or many
  const guarded = useCallback(async (to: Disposition, write: () => Promise<void>) => {
    const action = stepUpActionFor(to);
    const need = kioskStepUpRequirement(action, isKioskShared());
    if (need.required && action) {
      setStepUp({ action, reasons: need.reasons, proceed: write });
      return;
    }
    await write();
  }, []);

  const dispositionFile = useCallback(
    async (row: ReviewFile, to: Disposition, extra: DispositionArgs = {}) =>
      guarded(to, async () => {
        const ok = await run(() => transitionFile(row.id, to, extra), { reloadAfterFailure: true });
        if (ok) setForm(undefined);
      }),
    [run, guarded],
  );

  const hint = useCallback(
    async (row: ReviewFile, which: RunningHint, work: () => Promise<void>) => {
      setRunning({ fileId: row.id, hint: which });
      try {
        await run(work, { reloadAfterFailure: true });
      } finally {
        setRunning(undefined);
      }
    },
    [run],
  );

  return { form, setForm, running, stepUp, setStepUp, guarded, dispositionFile, hint };
}
