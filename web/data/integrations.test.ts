import { afterEach, describe, expect, it, vi } from 'vitest';
import { splitEmailDomains } from './entraSso';
import { fakeDataClient } from '../tests/support/fakeDataClient';
import { provisionCustodyExternalId, saveEntraSso, setSupportAccess, verifyCustomDomain } from './integrations';
import { invalidateTenantCache, loadTenant } from './tenantCache';

const fake = fakeDataClient();
vi.mock('aws-amplify/data', () => ({ generateClient: () => fake.client }));

afterEach(() => {
  invalidateTenantCache();
  fake.reset();
});

describe('integration writes', () => {
  it('sends trimmed ids, the typed domains once each and the rules as two lists, then reads the tenant again', async () => {
    fake.on('Tenant.list', async () => ({ data: [{ id: 't' }] }));
    fake.on('mutations.setEntraSso', async () => ({ data: '{}' }));
    await loadTenant();
    await saveEntraSso({
      directoryId: ' dir ',
      clientId: ' app ',
      emailDomains: splitEmailDomains('town.gov, Town.gov, county.gov'),
      groupRoleRules: [{ groupId: 'g', role: 'reviewer' }],
    });
    expect(fake.callsOf('mutations.setEntraSso')).toEqual([
      [{ directoryId: 'dir', clientId: 'app', emailDomains: ['town.gov', 'county.gov'], groupIds: ['g'], groupRoles: ['reviewer'] }],
    ]);
    await loadTenant();
    expect(fake.callsOf('Tenant.list')).toHaveLength(2);
  });

  it('raises the first error, or the fixed text when it has none', async () => {
    fake.on('mutations.setEntraSso', async () => ({ errors: [{}] }));
    await expect(saveEntraSso({ directoryId: 'd', clientId: 'c', emailDomains: ['a.gov'] })).rejects.toThrow('setEntraSso failed');
    fake.on('mutations.verifyCustomDomain', async () => ({ errors: [{ message: 'no custom web address has been requested' }] }));
    await expect(verifyCustomDomain()).rejects.toThrow('no custom web address has been requested');
  });

  it('sends the minutes only when granting and the ticket only when one is typed', async () => {
    const stored = JSON.stringify({ granted: true, expiresAt: '2999-01-01T00:00:00Z' });
    fake.on('mutations.grantViewAsConsent', async () => ({ data: { id: 't', viewAsConsentJson: stored } }));
    expect((await setSupportAccess(240, ' T-9 ')).granted).toBe(true);
    await setSupportAccess(null, '  ');
    expect(fake.callsOf('mutations.grantViewAsConsent')).toEqual([[{ granted: true, durationMinutes: 240, ticketRef: 'T-9' }], [{ granted: false }]]);
  });

  it('answers the parsed provisioning result', async () => {
    fake.on('mutations.provisionByoExternalId', async () => ({ data: '{"externalId":"lg-1","ledgroveAccountId":null,"status":"pending"}' }));
    await expect(provisionCustodyExternalId()).resolves.toEqual({ externalId: 'lg-1', ledgroveAccountId: null, status: 'pending' });
  });
});
