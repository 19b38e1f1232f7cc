import { DEFAULT_BUSINESS_HOURS } from '../deadlines/calendar';
import type { BusinessCalendar } from '../deadlines/calendar';
import { tenantBusinessCalendar as calendarOfTenant, tenantTimeZone } from '../deadlines/tenantCalendar';
import { DEFAULT_TIME_ZONE } from '../deadlines/timeZones';
import type { Tenant } from './models.generated';
import { dataClient, listAll } from './dataClient';

export { DEFAULT_BUSINESS_HOURS, DEFAULT_TIME_ZONE };
export { parseClockTime } from '../deadlines/tenantCalendar';

export const MULTIPLE_TENANTS_REFUSAL = 'multiple Tenant records visible — refusing to guess tenant config';

// The one shared mutable value of the data layer: the tenant read, for the page's life
// or until a settings save or sign-out drops it.
let cached: Promise<Tenant | null> | undefined;

/** The cached tenant read, started with `load` on first use; a failed read is not kept. */
export function cachedTenant(load: () => Promise<Tenant | null>): Promise<Tenant | null> {
  if (cached === undefined) {
    const attempt = load();
    cached = attempt;
    // registered before any caller's handler, so the slot is empty when the failure arrives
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

async function readVisibleTenant(): Promise<Tenant | null> {
  const rows = await listAll<Tenant>((page) => dataClient().models.Tenant.list(page));
  if (rows.length > 1) throw new Error(MULTIPLE_TENANTS_REFUSAL);
  return rows[0] ?? null;
}

/** The one `Tenant` row the signed-in user sees, or null; concurrent callers share one read. */
export function loadTenant(): Promise<Tenant | null> {
  return cachedTenant(readVisibleTenant);
}

/** The tenant's IANA zone; an unusable stored zone is reported once per read and replaced by the default. */
export async function loadTenantTimeZone(): Promise<string> {
  const tenant = await loadTenant();
  const zone = tenant?.timezone;
  if (zone === null || zone === undefined || zone === '') return DEFAULT_TIME_ZONE;
  const used = tenantTimeZone(tenant);
  if (used === zone) return zone;
  console.warn('[timezone] tenant', tenant?.id || '?', 'has an invalid stored timezone', `"${zone}";`, 'falling back to', used);
  return used;
}

/** The tenant's business calendar over the built-in statute pack; tolerant of a missing tenant. */
export function tenantBusinessCalendar(tenant: Tenant | null | undefined): BusinessCalendar {
  return calendarOfTenant(tenant);
}
