// The guided set-up's progress as the tenant keeps it.
import { parseSetupProgress, serializeSetupProgress, type SetupProgress } from '../admin/setup/setupProgress';
import { dataClient, raiseOnErrors } from './dataClient';
import { invalidateTenantCache, loadTenant } from './tenantCache';

export async function loadSetupProgress(): Promise<SetupProgress> {
  const tenant = await loadTenant();
  return parseSetupProgress(tenant?.setupProgressJson ?? null);
}

export async function saveSetupProgress(tenantId: string, progress: SetupProgress): Promise<void> {
  const result = await dataClient().models.Tenant.update({
    id: tenantId,
    setupProgressJson: JSON.stringify(serializeSetupProgress(progress)),
  });
  raiseOnErrors(result, 'could not save setup progress');
  invalidateTenantCache();
}
