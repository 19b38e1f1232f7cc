import { useState } from 'react';
import { loadEntraSso, saveEntraSso, testEntraConnection } from '../../data/integrations';
import { useLoad, useWrite } from '../../data/loadAndWrite';
import { Banner, FormField, InfoTip, StatusPill } from '../../kit';
import { CopyField } from './CopyField';
import { SECRET_BAND_MESSAGES, SSO_STATUS_PILLS, splitEmailDomains, type EntraSsoView } from '../../data/entraSso';
import { expandOidcIssuer, isMicrosoftIssuer, issuerTemplateHasPlaceholder, oidcIssuerTemplate, oidcScopes } from './oidcIssuer';
import { localDateTime, usePanelError } from './panelState';

const EXAMPLE_ID = '00000000-0000-0000-0000-000000000000';
const CONNECTION_TEST_NOTE = 'Sign-in only turns on after the connection test passes — saving these IDs never routes real users on its own.';

function SsoForm({ view, reload }: { view: EntraSsoView; reload: () => Promise<void> }) {
  const microsoft = isMicrosoftIssuer();
  const provider = microsoft ? 'Microsoft' : 'your identity provider';
  const [directoryId, setDirectoryId] = useState(view.config.directoryId);
  const [clientId, setClientId] = useState(view.config.clientId);
  const [domains, setDomains] = useState(view.config.emailDomains.join(', '));
  const failure = usePanelError();
  const write = useWrite(failure, reload);
  const [notice, setNotice] = useState<string | null>(null);
  const busy = write.busy;
  const typedDomains = splitEmailDomains(domains);
  const canSave = directoryId.trim() !== '' && clientId.trim() !== '' && typedDomains.length > 0 && !busy;
  const canTest = !busy && view.connectionStatus !== 'unset' && view.connectionStatus !== 'disabled';
  const band = view.secretBand === 'ok' ? null : SECRET_BAND_MESSAGES[view.secretBand];

  const act = (work: () => Promise<void>, doneNotice: string) => {
    setNotice(null);
    void write.run(work).then((ok) => {
      if (ok) setNotice(doneNotice);
    });
  };

  return (
    <>
      {microsoft ? (
        <p>
          Let staff sign in with their existing Microsoft work accounts. Register Ledgrove as an app in your Microsoft Entra (Azure AD) directory, then enter
          the IDs below.{' '}
          <InfoTip label="About Microsoft sign-in">
            Your IT or Microsoft administrator registers an app in Entra and shares its directory (tenant) ID and application (client) ID.{' '}
            {CONNECTION_TEST_NOTE}
          </InfoTip>{' '}
          Signing in this way never grants access on its own — a person still needs an invitation in Ledgrove.
        </p>
      ) : (
        <p>
          Let staff sign in with their existing {provider} accounts. Register Ledgrove as an application in {provider}, then enter the IDs below.{' '}
          <InfoTip label="About single sign-on">
            Your IT administrator registers an app with {provider} and shares its directory (tenant) ID and application (client) ID. {CONNECTION_TEST_NOTE}
          </InfoTip>{' '}
          Signing in this way never grants access on its own — a person still needs an invitation in Ledgrove.
        </p>
      )}
      {failure.text !== null && (
        <Banner tone="over" title="Couldn't update sign-in">
          {failure.text}
        </Banner>
      )}
      {notice !== null && <Banner tone="info">{notice}</Banner>}
      {band !== null && <Banner tone={band.tone}>{band.text}</Banner>}
      <div className="field-row">
        <FormField label="Directory (tenant) ID">
          <input
            className="input mono"
            value={directoryId}
            placeholder={EXAMPLE_ID}
            aria-label="Entra directory (tenant) ID"
            disabled={busy}
            onChange={(e) => setDirectoryId(e.target.value)}
          />
        </FormField>
        <FormField label="Application (client) ID">
          <input
            className="input mono"
            value={clientId}
            placeholder={EXAMPLE_ID}
            aria-label="Entra application (client) ID"
            disabled={busy}
            onChange={(e) => setClientId(e.target.value)}
          />
        </FormField>
      </div>
      <FormField label={<>Email domains that should sign in with {provider}</>}>
        <input
          className="input"
          value={domains}
          placeholder="villageofexample.gov, example-ny.gov"
          aria-label={`Email domains routed to ${provider} sign-in`}
          disabled={busy}
          onChange={(e) => setDomains(e.target.value)}
        />
        <span className="field-hint">Separate multiple domains with commas. People with these email domains will be sent to {provider} to sign in.</span>
      </FormField>
      <div className="integration-box">
        <h4>
          What this deployment federates against{' '}
          <InfoTip label="About the issuer and scopes">
            These are set when {microsoft ? 'Ledgrove' : 'your deployment'} was installed and are shown here so you can confirm what your sign-in connects to.
            They are read-only in this screen — changing them is a deployment setting, not a tenant setting.
          </InfoTip>
        </h4>
        <p>
          {microsoft
            ? 'Staff sign in through Microsoft Entra (Azure AD). '
            : `This deployment is configured to sign staff in through ${provider} rather than Microsoft Entra. `}
          {issuerTemplateHasPlaceholder()
            ? 'The issuer below is built from the directory ID you enter above.'
            : 'The issuer below is fixed for this deployment (it does not change with the directory ID).'}
        </p>
        {directoryId.trim() !== '' ? (
          <CopyField
            label={
              microsoft
                ? 'Give this to your Microsoft admin — the issuer (authority) URL'
                : 'Give this to your identity-provider admin — the issuer (authority) URL'
            }
            value={expandOidcIssuer(directoryId)}
          />
        ) : (
          <CopyField label="OIDC issuer (authority) URL — template" value={oidcIssuerTemplate} />
        )}
        <CopyField label="Scopes requested at sign-in" value={oidcScopes} />
      </div>
      <div className="integration-actions">
        <button
          type="button"
          className="btn btn-primary"
          disabled={!canSave}
          onClick={() =>
            act(
              () => saveEntraSso({ directoryId, clientId, emailDomains: typedDomains }),
              'Saved. The connection is now pending — run the connection test below to turn on sign-in.',
            )
          }
        >
          Save sign-in settings
        </button>
        <button type="button" className="btn" disabled={!canTest} onClick={() => act(testEntraConnection, 'Connection test run — refreshing status.')}>
          Test connection
        </button>
      </div>
      {view.idpProviderName !== null && (
        <p className="integration-meta">
          {microsoft ? 'Microsoft provider' : 'Sign-in provider'}: <span className="mono">{view.idpProviderName}</span>
          {view.connectionCheckedAt !== null && ` · last tested ${localDateTime(view.connectionCheckedAt)}`}
        </p>
      )}
    </>
  );
}

/** Staff sign-in through the agency's own directory. */
export function SsoPanel() {
  const loadFailure = usePanelError();
  const { value, reload } = useLoad(loadEntraSso, loadFailure);
  const pill = value === undefined ? null : SSO_STATUS_PILLS[value.connectionStatus];
  return (
    <section className="card card-pad integration-card" aria-labelledby="sso-heading">
      <header className="integration-head">
        <h3 id="sso-heading">{isMicrosoftIssuer() ? 'Microsoft 365 / Entra sign-in' : 'Single sign-on (OIDC)'}</h3>
        {pill !== null && <StatusPill state={pill.state} label={pill.label} />}
      </header>
      {value === undefined ? (
        loadFailure.text !== null ? (
          <Banner tone="over" title="Couldn't load SSO settings">
            {loadFailure.text}
          </Banner>
        ) : (
          <p>Loading single sign-on settings…</p>
        )
      ) : (
        <SsoForm view={value} reload={reload} />
      )}
    </section>
  );
}
