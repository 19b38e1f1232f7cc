// The request page's send card: compose a letter from the pack and send it to the
// requester through the service, which keeps the letter and its record.
import { useEffect, useRef, useState } from 'react';
import { loadMyDisplayName } from '../../data/directories';
import { QUIET_REPORT, useLoad } from '../../data/loadAndWrite';
import { Banner, ErrorBanner, focusElement, focusIsLost, FormField, useUnsavedWorkGuard } from '../../kit';
import { friendlyError } from '../../kit/errors';
import type { RequestPanelProps } from '../../requests/panelContract';
import {
  acknowledgmentApproximateDate,
  composerPreview,
  composerProblem,
  dateInWords,
  defaultSubject,
  emptyComposerState,
  extensionDateCertain,
  proposedExemptionRefs,
  requestKnownValues,
  sendOutcome,
  unfilledMergeField,
  type LetterComposerState,
  type SendResult,
} from '../../letters/composer';
import type { ExemptionOption } from '../../letters/exemptionCatalogue';
import { loadAppealsOfficerName, loadExemptionCatalogue, loadLetterhead, sendComposedLetter } from '../lettersData';
import { EMPTY_LETTERHEAD } from '../../letters/letterhead';
import { readComposerPrefill } from '../../letters/letterDraft';
import { letterTemplateFor } from '../../letters/letterPack';
import { LetterComposer } from './LetterComposer';

const NO_EXEMPTIONS: readonly ExemptionOption[] = [];

export interface SendLetterPanelProps {
  requestId: string;
  requesterName?: string | null;
  requesterEmail?: string | null;
  /** The request's reference and the day it counts as received, which the letter merges in. */
  displayId?: string | null;
  deemedReceiptDate?: string | null;
  /** The request's text, restated in the letter as what it asks for. */
  sourceText?: string | null;
  initialComposer?: LetterComposerState;
  /** The legal reasons on record for the request's withheld files and blacked-out boxes, proposed as the exemptions to cite. */
  proposedReasons?: readonly string[];
  /** After a send the page reads the request again: a response letter may have moved its status. */
  onSent?: () => void;
}

const NO_RECIPIENT = "Add the recipient's email address.";
const NO_REASONS: readonly string[] = [];
export const LEAVE_LETTER_QUESTION = 'This letter has not been sent. Leave this page and discard it?';

type Outcome = { kind: 'result'; result: SendResult; to: string } | { kind: 'error'; text: string };

export function SendLetterPanel(props: SendLetterPanelProps) {
  const { requestId, requesterName, requesterEmail, displayId, deemedReceiptDate, sourceText, initialComposer, proposedReasons = NO_REASONS, onSent } = props;
  const reference = (displayId ?? '').trim();
  const [state, setState] = useState<LetterComposerState>(() => {
    const start = initialComposer ?? emptyComposerState('acknowledgment');
    return start.subject.trim() === '' ? { ...start, subject: defaultSubject(start.templateKind, reference) } : start;
  });
  // the reasons on record are ticked for the user until they choose exemptions themselves
  const [ownChoice, setOwnChoice] = useState((initialComposer?.exemptionRefs.length ?? 0) > 0);
  // each only improves the card; a failure leaves the empty letterhead, no exemptions, or the names to type
  const { value: letterhead = EMPTY_LETTERHEAD } = useLoad(loadLetterhead, QUIET_REPORT);
  const { value: options = NO_EXEMPTIONS } = useLoad(loadExemptionCatalogue, QUIET_REPORT);
  const { value: officerName = '' } = useLoad(loadMyDisplayName, QUIET_REPORT);
  const { value: appealsOfficer = '' } = useLoad(loadAppealsOfficerName, QUIET_REPORT);
  const [recipient, setRecipient] = useState(requesterEmail ?? '');
  const [sending, setSending] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  // typed (or handed over from a draft) and not sent yet: leaving asks first
  const [unsent, setUnsent] = useState(initialComposer !== undefined);
  useUnsavedWorkGuard(unsent, LEAVE_LETTER_QUESTION);
  // the send button is disabled while sending, which drops focus: the result takes it
  const outcomeRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (outcome !== null && outcomeRef.current !== null && focusIsLost()) focusElement(outcomeRef.current, { preventScroll: false });
  }, [outcome]);

  const proposedKey = proposedReasons.join('\n');
  useEffect(() => {
    if (ownChoice) return;
    const refs = proposedExemptionRefs(proposedKey === '' ? [] : proposedKey.split('\n'), options);
    setState((s) => (s.exemptionRefs.join('\n') === refs.join('\n') ? s : { ...s, exemptionRefs: refs }));
  }, [ownChoice, proposedKey, options]);

  const known = requestKnownValues({
    request: { id: requestId, displayId, requesterName, deemedReceiptDate, sourceText },
    officerName,
    appealsOfficerName: appealsOfficer,
    agencyAddress: letterhead.address,
  });
  const template = letterTemplateFor(state.templateKind);
  const preview = composerPreview({ template, letterhead, state, exemptionOptions: options, known });
  const to = recipient.trim();
  // a field the composer does not ask for (the letterhead's) may still be empty
  const readiness = composerProblem({ template, state, known }) ?? (to === '' ? NO_RECIPIENT : preview && unfilledMergeField(preview));

  const onComposerChange = (c: Partial<LetterComposerState>) => {
    if (c.exemptionRefs !== undefined) setOwnChoice(true);
    // a subject still as it started follows the letter type; one the user wrote stays
    setState((s) =>
      c.templateKind !== undefined && c.subject === undefined && s.subject === defaultSubject(s.templateKind, reference)
        ? { ...s, ...c, subject: defaultSubject(c.templateKind, reference) }
        : { ...s, ...c },
    );
    setOutcome(null);
    setUnsent(true);
  };

  const send = async () => {
    if (sending) return;
    if (readiness !== undefined) {
      setOutcome({ kind: 'error', text: readiness });
      return;
    }
    if (preview === undefined) {
      setOutcome({ kind: 'error', text: 'No template is available for that letter type.' });
      return;
    }
    setSending(true);
    setOutcome(null);
    const dateCertain = extensionDateCertain(state);
    const approximateDate = acknowledgmentApproximateDate(state);
    try {
      const result = await sendComposedLetter({
        ...(dateCertain !== undefined ? { dateCertain } : {}),
        ...(approximateDate !== undefined ? { approximateDate } : {}),
        letter: preview,
        recipientEmail: to,
        ...(requesterName ? { recipientName: requesterName } : {}),
        requestId,
      });
      setOutcome({ kind: 'result', result, to });
      setUnsent(false);
      onSent?.();
    } catch (failure) {
      setOutcome({ kind: 'error', text: friendlyError(failure) });
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="stack">
      <h2>Send a letter</h2>
      <p className="muted">
        Write an acknowledgment, extension or denial from your reviewed letter templates and send it to the requester. The letter and a record of sending it are
        saved with this request.
      </p>
      <LetterComposer
        state={state}
        onChange={onComposerChange}
        letterhead={letterhead}
        exemptionOptions={options}
        disabled={sending}
        idPrefix="rd-letter"
        known={known}
      />
      <FormField label="Send to (email)">
        <input
          type="email"
          value={recipient}
          placeholder="The requester's email address"
          disabled={sending}
          onChange={(e) => {
            setRecipient(e.target.value);
            setOutcome(null);
            setUnsent(true);
          }}
        />
      </FormField>
      {to === '' ? (
        <p className="muted">Add the recipient's email address to send this letter.</p>
      ) : (
        readiness !== undefined && <p className="muted">{readiness}</p>
      )}
      {state.templateKind === 'acknowledgment' && (
        <p className="muted">
          {acknowledgmentApproximateDate(state) === undefined
            ? 'Write the expected answer date as YYYY-MM-DD and the acknowledgment is recorded on the clock, with that date, when the letter is sent.'
            : `When the letter is sent, the acknowledgment is recorded on the clock with the answer due ${dateInWords(acknowledgmentApproximateDate(state) ?? '')}.`}
        </p>
      )}
      {state.templateKind === 'extension' && extensionDateCertain(state) === undefined && (
        <p className="muted">Write the revised date as YYYY-MM-DD and the extension is recorded on the clock when the letter is sent.</p>
      )}
      <div className="letter-send-actions">
        <button type="button" className="btn btn-primary" disabled={readiness !== undefined || sending} onClick={() => void send()}>
          {sending ? 'Sending…' : 'Send letter'}
        </button>
      </div>
      {outcome !== null && (
        <div ref={outcomeRef}>
          <OutcomeBanner outcome={outcome} />
        </div>
      )}
    </div>
  );
}

function OutcomeBanner({ outcome }: { outcome: Outcome }) {
  if (outcome.kind === 'error') return <ErrorBanner text={outcome.text} title="We could not send the letter" />;
  const { result, to } = outcome;
  const seen = sendOutcome(result);
  if (seen === 'failed') {
    return (
      <Banner tone="warn" title="Letter saved, not yet delivered">
        The letter and its record were saved, but sending by email is not set up for your agency yet.
        {result.detail !== undefined ? ` (${result.detail})` : ''}
      </Banner>
    );
  }
  if (seen === 'unknown') {
    return (
      <Banner tone="warn" title="We could not confirm the letter was sent">
        The service did not say whether the letter was delivered. Check this request's activity history before sending it again.
      </Banner>
    );
  }
  return (
    <Banner tone="ok" title="Letter sent">
      The letter was sent to {to} and recorded on this request.
    </Banner>
  );
}

/** The panel in the request page's letters slot. */
export function RequestLetterPanel(props: RequestPanelProps) {
  const { request, loaded, letterPrefill, reload } = props;
  const initial = readComposerPrefill(letterPrefill);
  return (
    <SendLetterPanel
      requestId={request.id}
      requesterName={request.requesterName}
      requesterEmail={request.requesterEmail}
      displayId={request.displayId}
      deemedReceiptDate={request.deemedReceiptDate}
      sourceText={request.sourceText}
      {...(loaded.withholdingReasons !== undefined && { proposedReasons: loaded.withholdingReasons })}
      {...(initial !== undefined && { initialComposer: initial })}
      {...(reload !== undefined && { onSent: () => void reload() })}
    />
  );
}
