// A page of its own for the integrations and support-access pieces until the admin page
// places them; removed when it does.
import { useCallback } from 'react';
import { useLoad } from '../../data/loadAndWrite';
import { invalidateTenantCache, loadTenant } from '../../data/tenantCache';
import { StepHeader, usePageTitle } from '../../kit';
import { IntegrationsCard } from './IntegrationsCard';
import { CustomDomainWidget } from './CustomDomainWidget';
import { SupportAccessPanel } from './SupportAccessPanel';
import { usePanelError } from './panelState';

export function IntegrationsPreviewPage() {
  usePageTitle('Integrations');
  const failure = usePanelError();
  const { value: tenant, reload } = useLoad(loadTenant, failure);
  const onChanged = useCallback(() => {
    invalidateTenantCache();
    void reload();
  }, [reload]);
  return (
    <div className="page integrations-preview">
      <StepHeader title="Integrations" />
      <IntegrationsCard />
      {tenant !== undefined && (
        <section className="card card-pad" aria-label="Settings panels">
          <SupportAccessPanel consentRaw={tenant?.viewAsConsentJson} onChanged={onChanged} />
          <CustomDomainWidget stateRaw={tenant?.customDomainStateJson} onChanged={onChanged} />
        </section>
      )}
    </div>
  );
}
