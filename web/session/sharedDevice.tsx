// A front-desk computer shared by several clerks re-asks who is at the keyboard before
// decisions that reach the public. Dormant: only the session marker turns it on.
import { fetchAuthSession, getCurrentUser } from 'aws-amplify/auth';
import { useRef, useState } from 'react';
import { readStored, type StorageKey } from '../kit/browserStorage';
import { friendlyError } from '../kit/errors';

export const KIOSK_SHARED_KEY: StorageKey = 'ledgrove.kioskShared';

export type GuardedAction = 'release-delivery' | 'file-clear' | 'file-withhold' | 'appeal-determination';
export type StepUpReason = 'shared-profile-device';

export const GUARDED_ACTION_PHRASES: Readonly<Record<GuardedAction, string>> = {
  'release-delivery': 'send this release',
  'file-clear': 'clear this file for release',
  'file-withhold': 'withhold this file',
  'appeal-determination': 'submit this determination',
};

export function isKioskShared(): boolean {
  return readStored(KIOSK_SHARED_KEY, 'session') === '1';
}

export interface StepUpRequirement {
  required: boolean;
  reasons: StepUpReason[];
}

export function kioskStepUpRequirement(action: GuardedAction | undefined, shared: boolean): StepUpRequirement {
  return action !== undefined && shared ? { required: true, reasons: ['shared-profile-device'] } : { required: false, reasons: [] };
}

/** Only the two decisions that let a file out (or keep it back for good) are guarded. */
export function stepUpActionFor(decision: string): GuardedAction | undefined {
  if (decision === 'cleared') return 'file-clear';
  if (decision === 'withheld') return 'file-withhold';
  return undefined;
}

/** Whether a live session still stands behind the signed-in user. */
export type SessionCheck = () => Promise<boolean>;

export const amplifySessionCheck: SessionCheck = async () => {
  await getCurrentUser();
  const session = await fetchAuthSession();
  return session.tokens?.accessToken !== undefined;
};

export const SESSION_EXPIRED_TEXT = 'Your session has expired — please sign in again.';
export const TICK_TO_CONFIRM_TEXT = "Tick the box to confirm it's you before continuing.";

export interface StepUpDialogProps {
  action: GuardedAction;
  reasons: readonly StepUpReason[];
  onConfirm: () => Promise<void> | void;
  onCancel: () => void;
  checkSession?: SessionCheck;
}

export function StepUpDialog({ action, reasons, onConfirm, onCancel, checkSession = amplifySessionCheck }: StepUpDialogProps) {
  const [ticked, setTicked] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  const confirm = async () => {
    if (running.current) return;
    if (!ticked) {
      setError(TICK_TO_CONFIRM_TEXT);
      return;
    }
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      if (!(await checkSession())) {
        setError(SESSION_EXPIRED_TEXT);
        return;
      }
      setTicked(false);
      await onConfirm();
    } catch (failure) {
      setError(friendlyError(failure));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const lead = reasons.includes('shared-profile-device') ? 'This is a shared front-desk device.' : 'Re-confirmation is required.';
  return (
    <div className="card card-pad step-up-dialog" role="dialog" aria-modal="true" aria-label="Confirm your identity">
      <h2>Confirm it's you</h2>
      <p>
        {lead} Confirm you are the signed-in user before you {GUARDED_ACTION_PHRASES[action]}.
      </p>
      <label className="field-row">
        <input type="checkbox" checked={ticked} onChange={(e) => setTicked(e.target.checked)} />I confirm I am the signed-in user performing this action.
      </label>
      <div className="step-up-actions">
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void confirm()}>
          Confirm &amp; continue
        </button>
        <button type="button" className="btn btn-quiet" onClick={onCancel}>
          Cancel
        </button>
      </div>
      <p className="form-error" role="alert">
        {error ?? ''}
      </p>
    </div>
  );
}
