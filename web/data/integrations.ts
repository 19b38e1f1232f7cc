// The integrations' reads and writes: single sign-on, own-bucket custody, support access
// and the custom web address. Every write that changes the tenant drops its cache.
import { custodyView, parseProvisionResult, type CustodyView, type ProvisionResult } from './custody';
import { parseCustomDomainState, type CustomDomainState } from './customDomain';
import { entraSsoView, type EntraSsoView, type GroupRoleRule } from './entraSso';
import { parseViewAsConsent, type ViewAsConsent } from './viewAsConsent';
import { customMutations } from './customMutations';
import { dataClient, raiseOnErrors } from './dataClient';
import { invalidateTenantCache, loadTenant } from './tenantCache';

export async function loadEntraSso(): Promise<EntraSsoView> {
  return entraSsoView(await loadTenant(), new Date());
}

export interface EntraSsoSettings {
  directoryId: string;
  clientId: string;
  emailDomains: string[];
  groupRoleRules?: readonly GroupRoleRule[];
}

export async function saveEntraSso({ directoryId, clientId, emailDomains, groupRoleRules = [] }: EntraSsoSettings): Promise<void> {
  const result = await customMutations.setEntraSso({
    directoryId: directoryId.trim(),
    clientId: clientId.trim(),
    emailDomains,
    groupIds: groupRoleRules.map((rule) => rule.groupId),
    groupRoles: groupRoleRules.map((rule) => rule.role),
  });
  raiseOnErrors(result, 'setEntraSso failed');
  invalidateTenantCache();
}

/** Asks the service to test the sign-in connection; the outcome is read back from the tenant. */
export async function testEntraConnection(): Promise<void> {
  raiseOnErrors(await dataClient().mutations.testEntraConnection({}), 'connection test failed');
  invalidateTenantCache();
}

export async function loadCustody(): Promise<CustodyView> {
  return custodyView(await loadTenant());
}

export async function provisionCustodyExternalId(): Promise<ProvisionResult> {
  const result = await dataClient().mutations.provisionByoExternalId({});
  raiseOnErrors(result, 'provisionByoExternalId failed');
  invalidateTenantCache();
  return parseProvisionResult(result.data);
}

export async function saveByoCustody(bucket: string, region: string, roleArn: string): Promise<void> {
  const result = await customMutations.setByoCustody({
    byoBucket: bucket.trim(),
    byoBucketRegion: region.trim(),
    byoRoleArn: roleArn.trim(),
  });
  raiseOnErrors(result, 'setByoCustody failed');
  invalidateTenantCache();
}

/** Turns support access on for `minutes`, or off (null); answers the consent now stored. */
export async function setSupportAccess(minutes: number | null, ticketRef: string): Promise<ViewAsConsent> {
  const ticket = ticketRef.trim();
  const result = await customMutations.grantViewAsConsent({
    granted: minutes !== null,
    ...(minutes !== null ? { durationMinutes: minutes } : {}),
    ...(ticket !== '' ? { ticketRef: ticket } : {}),
  });
  raiseOnErrors(result, 'consent update failed');
  invalidateTenantCache();
  return parseViewAsConsent(result.data?.viewAsConsentJson, new Date());
}

export async function requestCustomDomain(domain: string): Promise<CustomDomainState> {
  const result = await dataClient().mutations.requestCustomDomain({ domain });
  raiseOnErrors(result, 'request failed');
  invalidateTenantCache();
  return parseCustomDomainState(result.data);
}

export async function verifyCustomDomain(): Promise<CustomDomainState> {
  const result = await dataClient().mutations.verifyCustomDomain({});
  raiseOnErrors(result, 'verify failed');
  invalidateTenantCache();
  return parseCustomDomainState(result.data);
}
