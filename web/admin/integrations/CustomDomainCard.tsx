import { useCallback } from 'react';
import { useLoad } from '../../data/loadAndWrite';
import { invalidateTenantCache, loadTenant } from '../../data/tenantCache';
import { Banner, InfoTip } from '../../kit';
import { CustomDomainWidget } from './CustomDomainWidget';
import { usePanelError } from './panelState';

/** The Integrations section's card around the custom web address. */
export function CustomDomainCard() {
  const loadFailure = usePanelError();
  const { value: tenant, loading, reload } = useLoad(loadTenant, loadFailure);
  const onChanged = useCallback(() => {
    invalidateTenantCache();
    void reload();
  }, [reload]);

  return (
    <section className="card card-pad integration-card" aria-labelledby="own-address-heading">
      <h3 id="own-address-heading">Your own web address &amp; sending domain</h3>
      {tenant === undefined ? (
        loadFailure.text !== null && !loading ? (
          <Banner tone="over" title="Couldn't load domain settings">
            {loadFailure.text}
          </Banner>
        ) : (
          <p>Loading domain settings…</p>
        )
      ) : (
        <>
          <p>
            Serve your public records portal — and the links you send requesters — on your own web address over HTTPS.{' '}
            <InfoTip label="About your own web address">
              You enter a subdomain you control, then add the DNS records shown with your domain provider. Ledgrove never changes your DNS — it only tells you
              what to add. You may need your IT or web person for this step.
            </InfoTip>
          </p>
          <CustomDomainWidget stateRaw={tenant?.customDomainStateJson} onChanged={onChanged} />
        </>
      )}
    </section>
  );
}
