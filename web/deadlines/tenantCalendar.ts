// The tenant record as the clock sees it: its business calendar over the built-in pack
// and its time zone. The service assembles the same record the same way; the shared
// vectors hold both to it.
import { DEFAULT_BUSINESS_HOURS, type BusinessCalendar, type BusinessHours } from './calendar';
import { ENGINE_PACK } from './statutePack';
import { DEFAULT_TIME_ZONE, isValidTimeZone } from './timeZones';

/** The tenant fields the calendar and zone are made of (the `Tenant` model's). */
export interface TenantCalendarRecord {
  timezone?: string | null;
  closureDays?: readonly (string | null)[] | null;
  businessHoursOpen?: string | null;
  businessHoursClose?: string | null;
  /** JSON text, or the structure from a writer that handed it over parsed */
  holidayTogglesJson?: unknown;
}

/** "H:MM" or "HH:MM", surrounding blanks ignored, as minutes after midnight; else undefined. */
export function parseClockTime(text: string | null | undefined): number | undefined {
  if (typeof text !== 'string') return undefined;
  const m = /^(\d{1,2}):(\d{2})$/.exec(text.replace(/^[ \t\r\n]+|[ \t\r\n]+$/g, ''));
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

/**
 * The built-in pack's holidays with the tenant's toggles (values that are not booleans
 * dropped), its closure days (non-empty texts) and its business hours when both parse
 * and close after open, else 09:00 to 17:00. A missing tenant gives the built-in calendar.
 */
export function tenantBusinessCalendar(tenant: TenantCalendarRecord | null | undefined): BusinessCalendar {
  const toggles = holidayToggles(tenant?.holidayTogglesJson);
  const closures = (tenant?.closureDays ?? []).filter((d): d is string => typeof d === 'string' && d !== '');
  const open = parseClockTime(tenant?.businessHoursOpen);
  const close = parseClockTime(tenant?.businessHoursClose);
  const businessHours: BusinessHours =
    open !== undefined && close !== undefined && close > open ? { openMinutes: open, closeMinutes: close } : DEFAULT_BUSINESS_HOURS;
  return {
    pack: ENGINE_PACK.calendar,
    ...(toggles === undefined ? {} : { holidayToggles: toggles }),
    ...(closures.length === 0 ? {} : { closureDays: closures }),
    businessHours,
  };
}

/** The tenant's zone when the platform knows it, else America/New_York. */
export function tenantTimeZone(tenant: TenantCalendarRecord | null | undefined): string {
  const zone = tenant?.timezone;
  return isValidTimeZone(zone) ? (zone as string) : DEFAULT_TIME_ZONE;
}
