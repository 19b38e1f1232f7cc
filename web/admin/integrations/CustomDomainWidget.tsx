import './integrations.css';
import { useId, useState } from 'react';
import { requestCustomDomain, verifyCustomDomain } from '../../data/integrations';
import { useWrite } from '../../data/loadAndWrite';
import { Banner, FormField, InfoTip } from '../../kit';
import { copyLabel, useCopied } from './CopyField';
import {
  CUSTOM_DOMAIN_STATUS_TEXT,
  EXAMPLE_SUBDOMAIN,
  hostnameProblem,
  normalizeHostname,
  parseCustomDomainState,
  type CustomDomainState,
  type DnsRecord,
} from '../../data/customDomain';
import { usePanelError } from './panelState';

export interface CustomDomainWidgetProps {
  /** The tenant's stored `customDomainStateJson`. */
  stateRaw: unknown;
  onChanged: (state: CustomDomainState) => void;
}

const NBSP2 = '\u00a0\u00a0';

function RecordLine({ record }: { record: DnsRecord }) {
  const { outcome, copy } = useCopied();
  return (
    <li className="dns-record">
      <span className="mono">
        <strong>{record.type}</strong>
        {NBSP2}
        {record.name}
        {'\u00a0→\u00a0'}
        {record.value}
      </span>{' '}
      <button
        type="button"
        className="btn btn-quiet btn-sm"
        aria-label={`${copyLabel(outcome)} the ${record.type} record for ${record.name}`}
        onClick={() => copy(`${record.name}  ${record.type}  ${record.value}`)}
      >
        {copyLabel(outcome)}
      </button>
    </li>
  );
}

function verifyLabel(state: CustomDomainState): string {
  if (state.status === 'pending-cname') return "I've added it — verify";
  if (state.status === 'failed') return 'Retry';
  return 'Check again';
}

/** The agency's own web address for its portal: what to add at its DNS, and where it stands. */
export function CustomDomainWidget({ stateRaw, onChanged }: CustomDomainWidgetProps) {
  const headingId = useId();
  const state = parseCustomDomainState(stateRaw);
  const [entry, setEntry] = useState(state.domain ?? '');
  const failure = usePanelError();
  const write = useWrite(failure);
  const busy = write.busy;
  const host = normalizeHostname(entry);
  const problem = hostnameProblem(host);
  const canRequest = host !== '' && problem === null && !busy;
  const showVerify = state.status === 'failed' || (state.domain !== null && state.status !== 'active');

  const send = (call: () => Promise<CustomDomainState>) => {
    let next: CustomDomainState | undefined;
    void write
      .run(async () => {
        next = await call();
      })
      .then((ok) => {
        if (ok && next !== undefined) onChanged(next);
      });
  };

  return (
    <section className="custom-domain" aria-labelledby={headingId}>
      <h3 id={headingId}>Custom domain</h3>
      <p>
        Your public records portal can be served on your own web address over HTTPS. Enter a subdomain you control (such as {EXAMPLE_SUBDOMAIN}) and add the
        records shown below with your domain provider. Ledgrove never changes your settings — it only tells you what to add. A bare domain can't be used. You
        may need your IT or web person for this step.
      </p>
      <p>Status: {CUSTOM_DOMAIN_STATUS_TEXT[state.status]}</p>
      {failure.text !== null && (
        <Banner tone="over" title="Couldn't update the domain">
          {failure.text}
        </Banner>
      )}
      <FormField label="Your portal hostname">
        <input
          className="input mono"
          value={entry}
          placeholder={EXAMPLE_SUBDOMAIN}
          aria-label="Custom domain hostname"
          aria-invalid={problem !== null}
          disabled={busy}
          onChange={(e) => setEntry(e.target.value)}
        />
        {problem !== null && <span className="form-error">{problem}</span>}
      </FormField>
      <div className="integration-actions">
        <button type="button" className="btn btn-primary" disabled={!canRequest} onClick={() => send(() => requestCustomDomain(host))}>
          {state.domain !== null && host === state.domain ? 'Re-issue records' : 'Set custom domain'}
        </button>
        {showVerify && (
          <button type="button" className="btn" disabled={busy} onClick={() => send(verifyCustomDomain)}>
            {verifyLabel(state)}
          </button>
        )}
      </div>
      {state.servingRecord !== null && state.status !== 'active' && (
        <div className="dns-step">
          <p>
            <strong>1. Add this record</strong> with your domain provider — it points your web address at the portal{' '}
            <InfoTip label="What is a CNAME record">
              A CNAME is a setting at your domain provider that points one web address at another. Your IT or web person adds it where your domain's DNS records
              are managed.
            </InfoTip>
            :
          </p>
          <ul className="dns-records">
            <RecordLine record={state.servingRecord} />
          </ul>
        </div>
      )}
      {state.validationRecords.length > 0 && (
        <div className="dns-step">
          <p>
            <strong>2. Add the security certificate records</strong> — these prove you control the address so the HTTPS certificate can be issued:
          </p>
          <ul className="dns-records">
            {state.validationRecords.map((r) => (
              <RecordLine key={r.name} record={r} />
            ))}
          </ul>
        </div>
      )}
      {state.status === 'failed' && state.failureReason !== null && <p className="custom-domain-failure">{state.failureReason}</p>}
      {state.status === 'active' && state.domain !== null && (
        <p>
          Live at{' '}
          <a href={`https://${state.domain}/`} target="_blank" rel="noopener noreferrer">
            https://{state.domain}/
          </a>
          .
        </p>
      )}
    </section>
  );
}
