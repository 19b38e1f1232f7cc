import type { Tenant } from './data/models.generated';

// The data-access layer will own the tenant read; the cache slot lives here so that
// sign-out can drop it before that layer exists.
let cached: Promise<Tenant | null> | undefined;

/** The cached tenant read, started with `load` on first use; a failed read is not kept. */
export function cachedTenant(load: () => Promise<Tenant | null>): Promise<Tenant | null> {
  if (cached === undefined) {
    const attempt = load();
    cached = attempt;
    attempt.catch(() => {
      if (cached === attempt) cached = undefined;
    });
  }
  return cached;
}

/** Drops the cached tenant so the next read (the next user, new settings) asks the service again. */
export function invalidateTenantCache(): void {
  cached = undefined;
}
