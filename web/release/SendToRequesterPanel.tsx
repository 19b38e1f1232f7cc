// Delivering a package: the status-page link (marks it sent) or, once sent, a one-click
// portal link. Its own error banner, since it also sits in the queue, outside any page.
import { useEffect, useId, useRef, useState } from 'react';
import { DoneBanner, focusIsLost, focusWhenShown, FormField, useErrorBanner } from '../kit';
import { UserFacingError } from '../kit/errors';
import { markReleaseSent, sendReleaseLink } from './releaseCalls';

export interface SendToRequesterPanelProps {
  releaseId: string;
  sent: boolean;
  defaultEmail?: string;
  onDone: () => Promise<void> | void;
  compact?: boolean;
}

type Mode = 'download' | 'portal';

export function SendToRequesterPanel({ releaseId, sent, defaultEmail = '', onDone, compact = false }: SendToRequesterPanelProps) {
  const [open, setOpen] = useState(false);
  // the result, said where the panel was and focused, since the Send button it replaces is gone
  const [done, setDone] = useState<{ text: string } | null>(null);
  const [mode, setMode] = useState<Mode>(sent ? 'portal' : 'download');
  const [email, setEmail] = useState(defaultEmail);
  const [sending, setSending] = useState(false);
  const { banner, showError, clearError } = useErrorBanner();
  const id = useId();
  // the form and the result each replace the button; closing either gives it focus back
  const sendButton = useRef<HTMLButtonElement>(null);
  const closed = useRef(false);
  useEffect(() => {
    if (!closed.current) return;
    closed.current = false;
    if (focusIsLost()) sendButton.current?.focus();
  });
  const close = () => {
    closed.current = true;
    setOpen(false);
    setDone(null);
  };

  if (done !== null) {
    return (
      <div className="rl-send">
        <DoneBanner done={done} />
        <button type="button" className="btn btn-sm" onClick={close}>
          Close
        </button>
      </div>
    );
  }
  if (!open) {
    return (
      <button
        ref={sendButton}
        type="button"
        className={compact ? 'btn btn-quiet btn-sm' : 'btn btn-primary'}
        onClick={() => {
          setDone(null);
          setMode(sent ? 'portal' : 'download');
          setEmail(defaultEmail);
          clearError();
          setOpen(true);
        }}
      >
        Send to requester
      </button>
    );
  }

  const send = async () => {
    const address = email.trim();
    clearError();
    if (mode === 'portal' && address === '') {
      showError(new UserFacingError("Enter the requester's email to send a portal link."));
      return;
    }
    setSending(true);
    try {
      if (mode === 'portal') await sendReleaseLink(releaseId, address);
      else await markReleaseSent(releaseId, address === '' ? undefined : address);
    } catch (failure) {
      showError(failure);
      setSending(false);
      return;
    }
    setSending(false);
    setOpen(false);
    setDone({ text: 'The records were delivered to the requester.' });
    await onDone();
  };

  return (
    <div ref={focusWhenShown} className={compact ? 'rl-send rl-send-compact' : 'rl-send'} role="group" aria-label="Send to requester">
      {banner}
      <fieldset disabled={sending}>
        <legend>How to deliver</legend>
        <label className="rl-choice">
          <input type="radio" name={`${id}-mode`} checked={mode === 'download'} onChange={() => setMode('download')} />
          <span>
            Secure download link
            <span className="field-hint">
              Emails the requester a link to the status page, where they enter their confirmation number and email to download.
            </span>
          </span>
        </label>
        <label className="rl-choice">
          <input type="radio" name={`${id}-mode`} checked={mode === 'portal'} disabled={!sent} onChange={() => setMode('portal')} />
          <span>
            Portal magic link
            <span className="field-hint">
              {sent
                ? 'Emails the requester a one-click link straight to a review and download page — no confirmation number needed.'
                : 'Available once the records have been sent (use the secure download link first).'}
            </span>
          </span>
        </label>
      </fieldset>
      <FormField label="Requester email" required={mode === 'portal'}>
        <input
          type="email"
          value={email}
          required={mode === 'portal'}
          placeholder="name@example.com"
          disabled={sending}
          onChange={(e) => setEmail(e.target.value)}
        />
      </FormField>
      <div className="rl-send-actions">
        <button type="button" className="btn btn-primary btn-sm" disabled={sending} onClick={() => void send()}>
          {sending ? 'Sending…' : 'Send'}
        </button>
        <button type="button" className="btn btn-quiet btn-sm" disabled={sending} onClick={close}>
          Cancel
        </button>
      </div>
    </div>
  );
}
