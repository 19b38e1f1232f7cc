import { DEFAULT_BUSINESS_HOURS, type BusinessCalendar, type BusinessHours } from '../deadlines/calendar';
import { ENGINE_PACK } from '../deadlines/statutePack';
import { DEFAULT_TIME_ZONE, isValidTimeZone } from '../deadlines/timeZones';
import type { Tenant } from './models.generated';
import { dataClient, listAll } from './dataClient';

export { DEFAULT_BUSINESS_HOURS, DEFAULT_TIME_ZONE };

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
  if (isValidTimeZone(zone)) return zone;
  console.warn(
    '[timezone] tenant',
    tenant?.id || '?',
    'has an invalid stored timezone',
    `"${zone}";`,
    'falling back to',
    DEFAULT_TIME_ZONE,
  );
  return DEFAULT_TIME_ZONE;
}

/** "H:MM" or "HH:MM" as minutes after midnight, or undefined. */
export function parseClockTime(text: string | null | undefined): number | undefined {
  const m = /^(\d{1,2}):(\d{2})$/.exec((text ?? '').trim());
  if (!m) return undefined;
  const hours = Number(m[1]);
  const minutes = Number(m[2]);
  if (hours > 23 || minutes > 59) return undefined;
  return hours * 60 + minutes;
}

function holidayToggles(value: unknown): Record<string, boolean> | undefined {
  let v = value;
  if (typeof v === 'string') {
    try {
      v = JSON.parse(v);
    } catch {
      return undefined;
    }
  }
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return undefined;
  const out: Record<string, boolean> = {};
  for (const [id, on] of Object.entries(v)) if (typeof on === 'boolean') out[id] = on;
  return out;
}

/** The tenant's business calendar over the built-in statute pack; tolerant of a missing tenant. */
export function tenantBusinessCalendar(tenant: Tenant | null | undefined): BusinessCalendar {
  // the stored JSON may arrive parsed from a writer that handed over the structure
  const toggles = holidayToggles(tenant?.holidayTogglesJson as unknown);
  const closures = (tenant?.closureDays ?? []).filter((d): d is string => typeof d === 'string' && d !== '');
  const open = parseClockTime(tenant?.businessHoursOpen);
  const close = parseClockTime(tenant?.businessHoursClose);
  const businessHours: BusinessHours =
    open !== undefined && close !== undefined && close > open
      ? { openMinutes: open, closeMinutes: close }
      : DEFAULT_BUSINESS_HOURS;
  return {
    pack: ENGINE_PACK.calendar,
    ...(toggles === undefined ? {} : { holidayToggles: toggles }),
    ...(closures.length === 0 ? {} : { closureDays: closures }),
    businessHours,
  };
}
