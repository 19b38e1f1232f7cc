import { describe, expect, it, vi } from 'vitest';
import type { Tenant } from './data/models.generated';
import { cachedTenant, invalidateTenantCache } from './tenantCache';

describe('tenant cache', () => {
  it('reads once, reads again after invalidation, and does not keep a failed read', async () => {
    const tenant: Tenant = { id: 't-1' };
    const load = vi.fn<() => Promise<Tenant | null>>().mockResolvedValue(tenant);
    await expect(cachedTenant(load)).resolves.toBe(tenant);
    await cachedTenant(load);
    expect(load).toHaveBeenCalledTimes(1);
    invalidateTenantCache();
    await cachedTenant(load);
    expect(load).toHaveBeenCalledTimes(2);

    invalidateTenantCache();
    const failing = vi.fn<() => Promise<Tenant | null>>().mockRejectedValue(new Error('Failed to fetch'));
    await expect(cachedTenant(failing)).rejects.toThrow('Failed to fetch');
    await expect(cachedTenant(load)).resolves.toBe(tenant);
    invalidateTenantCache();
  });
});
