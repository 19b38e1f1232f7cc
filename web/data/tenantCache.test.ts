import { afterEach, describe, expect, it, vi } from 'vitest';
import { ENGINE_PACK } from '../deadlines/statutePack';
import type { Tenant } from './models.generated';
import { fakeDataClient } from '../tests/support/fakeDataClient';
import {
  cachedTenant,
  invalidateTenantCache,
  loadTenant,
  loadTenantTimeZone,
  MULTIPLE_TENANTS_REFUSAL,
  parseClockTime,
  tenantBusinessCalendar,
} from './tenantCache';

const fake = fakeDataClient();
vi.mock('aws-amplify/data', () => ({ generateClient: () => fake.client }));

afterEach(() => {
  invalidateTenantCache();
  fake.reset();
});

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

describe('loadTenant', () => {
  it('shares one read between concurrent callers', async () => {
    let release: (v: unknown) => void = () => undefined;
    fake.on('Tenant.list', () => new Promise((r) => (release = r)));
    const first = loadTenant();
    const second = loadTenant();
    release({ data: [{ id: 'tenant-a' }] });
    expect(await first).toEqual({ id: 'tenant-a' });
    expect(await second).toBe(await first);
    expect(fake.callsOf('Tenant.list')).toEqual([[{ limit: 500 }]]);
  });

  it('resolves to null when no tenant is visible', async () => {
    fake.on('Tenant.list', async () => ({ data: [] }));
    await expect(loadTenant()).resolves.toBeNull();
  });

  it('refuses to guess between several tenants, also across pages, and asks again next time', async () => {
    fake.on('Tenant.list', async (o) => ((o as { nextToken?: string }).nextToken ? { data: [{ id: 'b' }] } : { data: [{ id: 'a' }], nextToken: 'more' }));
    await expect(loadTenant()).rejects.toThrow(MULTIPLE_TENANTS_REFUSAL);
    fake.on('Tenant.list', async () => ({ data: [{ id: 'a' }] }));
    await expect(loadTenant()).resolves.toEqual({ id: 'a' });
  });

  it('drops a failed read before the caller sees the failure', async () => {
    fake.on('Tenant.list', async () => ({ errors: [{ message: 'Network error' }] }));
    const seen = await loadTenant().catch((e: Error) => {
      // the next read is already a new one when the first caller handles its failure
      fake.on('Tenant.list', async () => ({ data: [{ id: 'a' }] }));
      return loadTenant().then((t) => [e.message, t?.id]);
    });
    expect(seen).toEqual(['Network error', 'a']);
  });

  it('reads again after invalidateTenantCache', async () => {
    fake.on('Tenant.list', async () => ({ data: [{ id: 'a', timezone: 'America/Chicago' }] }));
    await loadTenant();
    invalidateTenantCache();
    await loadTenant();
    expect(fake.callsOf('Tenant.list')).toHaveLength(2);
  });
});

describe('loadTenantTimeZone', () => {
  it.each([
    ['a valid zone', 't-1', 'America/Chicago', 'America/Chicago', null],
    ['an empty zone, silently', 't-1', '', 'America/New_York', null],
    ['no zone, silently', 't-1', null, 'America/New_York', null],
    ['a zone that names nothing', 't-1', 'Mars/Olympus', 'America/New_York', 't-1'],
    ['a zone of a tenant without id', '', 'Nowhere', 'America/New_York', '?'],
  ])('%s', async (_name, id, timezone, zone, warnedId) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    fake.on('Tenant.list', async () => ({ data: [{ id, timezone }] }));
    await expect(loadTenantTimeZone()).resolves.toBe(zone);
    if (warnedId === null) expect(warn).not.toHaveBeenCalled();
    else
      expect(warn.mock.calls[0]?.join(' ')).toBe(
        `[timezone] tenant ${warnedId} has an invalid stored timezone "${timezone}"; falling back to America/New_York`,
      );
  });
});

describe('tenant business calendar', () => {
  it.each([
    ['8:30 to 16:00', '8:30', '16:00', 510, 960],
    ['padded and spaced', ' 07:05 ', '19:59', 425, 1199],
    ['close before open', '17:00', '09:00', 540, 1020],
    ['close equal to open', '09:00', '09:00', 540, 1020],
    ['24:00 does not parse', '09:00', '24:00', 540, 1020],
    ['minutes 60 do not parse', '9:60', '17:00', 540, 1020],
    ['three-digit hour', '009:00', '17:00', 540, 1020],
    ['one side missing', null, '16:00', 540, 1020],
  ])('business hours %s', (_name, open, close, openMinutes, closeMinutes) => {
    const cal = tenantBusinessCalendar({ id: 't', businessHoursOpen: open, businessHoursClose: close });
    expect(cal.businessHours).toEqual({ openMinutes, closeMinutes });
  });

  it('takes toggles as text or structure, closure days without blanks, and the engine pack', () => {
    const fromText = tenantBusinessCalendar({ id: 't', holidayTogglesJson: '{"columbus-day":false}', closureDays: ['2025-12-26', '', null] });
    expect(fromText.pack).toBe(ENGINE_PACK.calendar);
    expect(fromText.holidayToggles).toEqual({ 'columbus-day': false });
    expect(fromText.closureDays).toEqual(['2025-12-26']);
    const structured = { id: 't', holidayTogglesJson: { 'election-day': true } } as unknown as Tenant;
    expect(tenantBusinessCalendar(structured).holidayToggles).toEqual({ 'election-day': true });
    const bare = tenantBusinessCalendar({ id: 't', holidayTogglesJson: '{broken', closureDays: ['', null] });
    expect('holidayToggles' in bare || 'closureDays' in bare).toBe(false);
    expect(tenantBusinessCalendar(null)).toEqual({ pack: ENGINE_PACK.calendar, businessHours: { openMinutes: 540, closeMinutes: 1020 } });
  });

  it('parses clock times only as H:MM or HH:MM within the day', () => {
    expect(['0:00', '23:59', '7:5', '12:00pm', ''].map(parseClockTime)).toEqual([0, 1439, undefined, undefined, undefined]);
  });
});
