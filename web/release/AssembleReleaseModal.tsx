// Assembling a request's release from the queue: pick its releasable files, where it
// goes and its fee, then deliver the new package straight away or later.
import { useCallback, useState } from 'react';
import { useLoad } from '../data/loadAndWrite';
import { Banner, confirmDiscard, DoneBanner, ErrorBanner, ModalDialog, StatusPill, useErrorBanner } from '../kit';
import { friendlyError, UserFacingError } from '../kit/errors';
import { assembleRelease, loadAssembly } from './releaseCalls';
import { DeliveredToField, FeeChoice, RELEASE_NOTE, ReleaseFileChoices, toggled } from './ReleaseFormParts';
import { heldInPreparedText, releaseAssemblyInput, type CurrentRelease } from './releaseRules';
import { SendToRequesterPanel } from './SendToRequesterPanel';
import { NOTHING_TICKED_TEXT } from './ReleasePanel';

export interface AssembleReleaseModalProps {
  requestId: string;
  displayId: string;
  requesterEmail?: string;
  onClose: () => void;
  onDone: () => Promise<void> | void;
}

/** Said, and focused, in place of the form that assembled it. */
const ASSEMBLED = { text: 'The release package is ready. Send it to the requester now, or close this window and deliver it later from the queue.' };
const DISCARD_CHOICES_QUESTION = 'Discard the files and details you chose for this release?';

export function AssembleReleaseModal({ requestId, displayId, requesterEmail = '', onClose, onDone }: AssembleReleaseModalProps) {
  const loadErrors = useErrorBanner();
  const load = useCallback(() => loadAssembly(requestId), [requestId]);
  const { value, loading, failed } = useLoad(load, loadErrors);
  const [ticked, setTicked] = useState<string[]>([]);
  const [feeId, setFeeId] = useState('');
  const [deliveredTo, setDeliveredTo] = useState(requesterEmail);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [assembled, setAssembled] = useState<CurrentRelease | null>(null);

  const assemble = async () => {
    if (value === undefined || working) return;
    setError(null);
    if (ticked.length === 0) {
      setError(friendlyError(new UserFacingError(NOTHING_TICKED_TEXT)));
      return;
    }
    setWorking(true);
    try {
      const id = await assembleRelease(
        releaseAssemblyInput({
          requestId,
          releasableFiles: value.files,
          selectedFileIds: ticked,
          feeId,
          deliveredTo,
          appeals: value.appeals,
          releases: value.releases,
        }),
      );
      const address = deliveredTo.trim();
      setAssembled({ id, sent: false, ...(address ? { deliveredTo: address } : {}) });
      setWorking(false);
      await onDone();
    } catch (failure) {
      setError(friendlyError(failure));
      setWorking(false);
    }
  };

  // ticked files, a fee and a typed address are dropped by closing, until the package exists
  const chosen = ticked.length > 0 || feeId !== '' || deliveredTo !== requesterEmail;
  const discardQuestion = assembled === null && !working && chosen ? DISCARD_CHOICES_QUESTION : null;
  const leave = () => {
    if (confirmDiscard(discardQuestion)) onClose();
  };

  let body;
  if (assembled !== null) {
    body = (
      <div className="rl-assembled">
        <StatusPill state="ok" label="Release assembled" />
        <DoneBanner done={ASSEMBLED} />
        <SendToRequesterPanel releaseId={assembled.id} sent={false} defaultEmail={assembled.deliveredTo ?? requesterEmail} onDone={onDone} />
        <div className="rl-modal-actions">
          <button type="button" className="btn" onClick={onClose}>
            Done
          </button>
        </div>
      </div>
    );
  } else if (value === undefined) {
    body =
      loading && !failed ? (
        <p role="status">Loading this request's records…</p>
      ) : (
        <Banner tone="over" title="Something went wrong">
          {loadErrors.errorText}
        </Banner>
      );
  } else {
    body = (
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void assemble();
        }}
      >
        <p className="muted">{RELEASE_NOTE}</p>
        {value.files.length === 0 ? (
          <p className="muted">No releasable files yet — mark records OK to release or black them out in Review first.</p>
        ) : (
          <ReleaseFileChoices
            legend="Select files for the release package"
            files={value.files}
            ticked={ticked}
            disabled={working}
            onToggle={(id) => setTicked((t) => toggled(t, id))}
          />
        )}
        {value.held > 0 && <p className="muted">{heldInPreparedText(value.held)}</p>}
        <div className="field-row">
          <DeliveredToField value={deliveredTo} disabled={working} onChange={setDeliveredTo} />
          <FeeChoice fees={value.fees} value={feeId} disabled={working} onChange={setFeeId} />
        </div>
        {/* beside the button pressed, not over a file list scrolled away */}
        <ErrorBanner text={error} />
        <div className="rl-modal-actions">
          <button type="submit" className="btn btn-primary" disabled={working || ticked.length === 0}>
            {working ? 'Assembling…' : `Assemble release (${ticked.length})`}
          </button>
          <button type="button" className="btn btn-quiet" onClick={leave}>
            Cancel
          </button>
        </div>
      </form>
    );
  }
  return (
    <ModalDialog title={`Assemble & send release · ${displayId}`} onClose={onClose} discardQuestion={discardQuestion} className="modal-panel--wide">
      {body}
    </ModalDialog>
  );
}
