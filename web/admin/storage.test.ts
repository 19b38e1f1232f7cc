import { describe, expect, it } from 'vitest';
import {
  EMPTY_USAGE,
  formatStorageGb,
  NO_DEPARTMENT,
  retentionDaysOf,
  shareText,
  usageBreakdown,
  type StorageFile,
  type StorageRequest,
  type StorageTenantValues,
} from './storage';

const SHORT_60: StorageTenantValues = { custodyMode: 'short', retentionDays: 'd60', legalHold: false };
const noMaps = new Map<string, string>();

describe('usageBreakdown', () => {
  it('counts a purged file only among the purged, and bad sizes as 0 bytes', () => {
    const files: StorageFile[] = [
      { size: 5, purgedAt: '2026-01-01T00:00:00Z', requestId: 'r1' },
      { size: -4, requestId: 'r1' },
      { size: null, requestId: 'r1' },
      { size: 10, requestId: 'r1' },
    ];
    const u = usageBreakdown(files, [], noMaps, noMaps, SHORT_60);
    expect([u.purgedFiles, u.purgedBytes, u.totalFiles, u.totalBytes]).toEqual([1, 5, 3, 10]);
    expect(u.byRequest).toEqual([{ key: 'r1', label: 'r1', bytes: 10, fileCount: 3 }]);
  });

  it('groups by department through the work order, and by state, largest first then by label', () => {
    const files: StorageFile[] = [
      { size: 100, requestId: 'r1', workOrderId: 'wo-police', state: 'cleared' },
      { size: 40, requestId: 'r2', workOrderId: 'wo-dpw', state: 'redacted' },
      { size: 60, requestId: 'r2', workOrderId: 'wo-gone', state: 'withheld' },
      { size: 40, requestId: 'r3' },
    ];
    const requests: StorageRequest[] = [{ id: 'r2', displayId: 'REQ-2026-0102' }];
    const orders = new Map([
      ['wo-police', 'police'],
      ['wo-dpw', 'dpw'],
    ]);
    const names = new Map([['police', 'Police Department']]);
    const u = usageBreakdown(files, requests, orders, names, SHORT_60);
    expect(u.byDepartment.map((g) => [g.key, g.label, g.bytes, g.fileCount])).toEqual([
      // equal bytes: "(no department)" sorts before "Police Department"
      [NO_DEPARTMENT, NO_DEPARTMENT, 100, 2],
      ['police', 'Police Department', 100, 1],
      ['dpw', 'dpw', 40, 1],
    ]);
    // equal bytes: by label
    expect(u.byRequest.map((g) => g.label)).toEqual(['REQ-2026-0102', 'r1', 'r3']);
    expect(u.byFileState.map((g) => g.key)).toEqual(['cleared', 'withheld', '(unset)', 'redacted']);
  });

  it.each([
    ['the file', { legalHold: true }, {}, false, 10],
    ['its request', {}, { legalHold: true }, false, 10],
    ['the tenant', {}, {}, true, 30],
    ['nothing', {}, {}, false, 0],
  ])('counts held bytes when %s is on hold', (_what, fileHold, requestHold, tenantHold, held) => {
    const files: StorageFile[] = [
      { size: 10, requestId: 'r1', ...fileHold },
      { size: 20, requestId: 'r2' },
      { size: 7, requestId: 'r1', purgedAt: '2026-01-01T00:00:00Z', legalHold: true },
    ];
    const requests: StorageRequest[] = [{ id: 'r1', ...requestHold }, { id: 'r2' }];
    expect(usageBreakdown(files, requests, noMaps, noMaps, { ...SHORT_60, legalHold: tenantHold }).heldBytes).toBe(held);
  });
});

describe('purge schedule', () => {
  const closed = (id: string, closedAt: string, more: Partial<StorageRequest> = {}): StorageRequest => ({
    id,
    displayId: `REQ-${id}`,
    status: 'closed',
    closedAt,
    ...more,
  });

  it('dates deletion N × 24 hours after closing, in UTC, ordered by date then label', () => {
    const requests = [closed('b', '2026-01-31T23:30:00Z'), closed('a', '2026-01-31T01:00:00Z'), closed('c', '2026-01-10T00:00:00Z')];
    const files: StorageFile[] = ['a', 'b', 'c'].map((id) => ({ size: 3, requestId: id }));
    const u = usageBreakdown(files, requests, noMaps, noMaps, SHORT_60);
    expect(u.purgeSchedule.map((e) => [e.label, e.purgeAt, e.bytes, e.fileCount, e.held])).toEqual([
      ['REQ-c', '2026-03-11', 3, 1, false],
      ['REQ-a', '2026-04-01', 3, 1, false],
      ['REQ-b', '2026-04-01', 3, 1, false],
    ]);
  });

  it('leaves out open, unreadable and emptied requests, and marks held ones', () => {
    const requests = [
      closed('purged', '2026-01-01T00:00:00Z'),
      closed('held', '2026-01-01T00:00:00Z'),
      closed('garbled', 'yesterday'),
      { id: 'open', status: 'assembling', closedAt: '2026-01-01T00:00:00Z' },
    ];
    const files: StorageFile[] = [
      { size: 9, requestId: 'purged', purgedAt: '2026-02-01T00:00:00Z' },
      { size: 9, requestId: 'held', legalHold: true },
      { size: 9, requestId: 'garbled' },
      { size: 9, requestId: 'open' },
    ];
    const u = usageBreakdown(files, requests, noMaps, noMaps, SHORT_60);
    expect(u.purgeSchedule.map((e) => [e.requestId, e.held])).toEqual([['held', true]]);
    const onHold = usageBreakdown([{ size: 1, requestId: 'x' }], [closed('x', '2026-01-01T00:00:00Z')], noMaps, noMaps, {
      ...SHORT_60,
      legalHold: true,
    });
    expect(onHold.purgeSchedule.map((e) => e.held)).toEqual([true]);
  });

  it.each([
    ['long-term retention', { custodyMode: 'retention', retentionDays: 'd30' }],
    ['own bucket', { custodyMode: 'byo_s3', retentionDays: 'd30' }],
    ['short without a period', { custodyMode: 'short', retentionDays: null }],
  ])('schedules nothing under %s', (_name, tenant) => {
    const u = usageBreakdown([{ size: 1, requestId: 'x' }], [closed('x', '2026-01-01T00:00:00Z')], noMaps, noMaps, tenant);
    expect(u.purgeSchedule).toEqual([]);
  });
});

describe('figures', () => {
  it.each([
    [1_610_612_736, '1.50 GB'],
    [0, '0.00 GB'],
    [1024 ** 3 * 12.345, '12.35 GB'],
  ])('formatStorageGb(%d) = %s', (bytes, text) => expect(formatStorageGb(bytes)).toBe(text));

  it('reads retention periods and shares', () => {
    expect([retentionDaysOf('d30'), retentionDaysOf('d60'), retentionDaysOf('d90'), retentionDaysOf('d365'), retentionDaysOf(null)]).toEqual([
      30,
      60,
      90,
      undefined,
      undefined,
    ]);
    expect([shareText(1, 3), shareText(2, 3), shareText(0, 0)]).toEqual(['33%', '67%', '—']);
  });

  it('starts empty', () => {
    expect(usageBreakdown([], [], noMaps, noMaps, SHORT_60)).toEqual(EMPTY_USAGE);
  });
});
