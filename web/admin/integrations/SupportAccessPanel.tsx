import './integrations.css';
import { useEffect, useId, useReducer, useState } from 'react';
import { setSupportAccess } from '../../data/integrations';
import { useWrite } from '../../data/loadAndWrite';
import { Banner, FormField } from '../../kit';
import { localDateTime, usePanelError } from './panelState';
import { DEFAULT_SUPPORT_ACCESS_MINUTES, SUPPORT_ACCESS_DURATIONS, parseViewAsConsent, type ViewAsConsent } from '../../data/viewAsConsent';

export interface SupportAccessPanelProps {
  /** The tenant's stored `viewAsConsentJson`. */
  consentRaw: unknown;
  onChanged: (consent: ViewAsConsent) => void;
}

function ConsentState({ consent }: { consent: ViewAsConsent }) {
  if (consent.granted) {
    return (
      <>
        Support access GRANTED
        {consent.expiresAt !== null && ` until ${localDateTime(consent.expiresAt)}`}
        {consent.grantedBy !== null && ` (granted by ${consent.grantedBy})`}.
      </>
    );
  }
  if (consent.expired) return <>A previous grant has EXPIRED — support cannot view your desk.</>;
  return <>Support access is OFF — no operator can view your desk.</>;
}

/** Time-limited, read-only access for support, off until the agency turns it on. */
export function SupportAccessPanel({ consentRaw, onChanged }: SupportAccessPanelProps) {
  const headingId = useId();
  const consent = parseViewAsConsent(consentRaw, new Date());
  // redrawn when a grant runs out, so the panel never shows access that has ended
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const endsAt = consent.granted && consent.expiresAt !== null ? Date.parse(consent.expiresAt) : Number.NaN;
  useEffect(() => {
    if (Number.isNaN(endsAt)) return undefined;
    const timer = setTimeout(redraw, Math.min(Math.max(endsAt - Date.now(), 0) + 250, 2 ** 31 - 1));
    return () => clearTimeout(timer);
  }, [endsAt]);
  const [minutes, setMinutes] = useState<number>(DEFAULT_SUPPORT_ACCESS_MINUTES);
  const [ticketRef, setTicketRef] = useState('');
  const [notice, setNotice] = useState<string | null>(null);
  const failure = usePanelError();
  const write = useWrite(failure);
  const busy = write.busy;

  const change = (grant: boolean) => {
    setNotice(null);
    let changed: ViewAsConsent | undefined;
    void write
      .run(async () => {
        changed = await setSupportAccess(grant ? minutes : null, ticketRef);
      })
      .then((ok) => {
        if (!ok || changed === undefined) return;
        setNotice(grant ? 'Support access is now on.' : 'Support access is now off.');
        onChanged(changed);
      });
  };

  return (
    <section className="support-access" aria-labelledby={headingId}>
      <h3 id={headingId}>Let support view your account</h3>
      <p>
        Lets Ledgrove support open a <strong>read-only</strong> view of your account to help with a problem. It is <strong>off until you turn it on</strong>,
        ends on its own, and every time support looks it is written to your own activity log.
      </p>
      {failure.text !== null && (
        <Banner tone="over" title="Couldn't update access">
          {failure.text}
        </Banner>
      )}
      <p role="status">
        Current: <ConsentState consent={consent} />
      </p>
      {notice !== null && <p className="support-access-notice">{notice}</p>}
      {consent.granted ? (
        <button type="button" className="btn" disabled={busy} onClick={() => change(false)}>
          Turn off support access now
        </button>
      ) : (
        <div className="field-row support-access-grant">
          <FormField label="Grant for">
            <select className="input" value={minutes} disabled={busy} onChange={(e) => setMinutes(Number(e.target.value))}>
              {SUPPORT_ACCESS_DURATIONS.map((d) => (
                <option key={d.minutes} value={d.minutes}>
                  {d.label}
                </option>
              ))}
            </select>
          </FormField>
          <FormField label="Ticket">
            <input className="input" value={ticketRef} placeholder="support ticket (optional)" disabled={busy} onChange={(e) => setTicketRef(e.target.value)} />
          </FormField>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => change(true)}>
            Turn on support access
          </button>
        </div>
      )}
    </section>
  );
}
