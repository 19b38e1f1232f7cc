import { describe, expect, it } from 'vitest';
import { storageFiguresOf } from './storageData';
import {
  EMPTY_USAGE,
  formatStorageGb,
  NO_DEPARTMENT,
  NO_REQUEST,
  retentionDaysOf,
  shareText,
  usageOf,
  type RequestUsage,
  type StorageFigures,
  type StorageTenantValues,
} from './storage';

const SHORT_60: StorageTenantValues = { custodyMode: 'short', retentionDays: 'd60', legalHold: false };
const noMaps = new Map<string, string>();
const NONE: StorageFigures = { totalBytes: 0, totalFiles: 0, purgedBytes: 0, purgedFiles: 0, byDepartment: [], byFileState: [], byRequest: [] };
const withRequests = (byRequest: RequestUsage[]): StorageFigures => ({
  ...NONE,
  totalBytes: byRequest.reduce((n, r) => n + r.bytes, 0),
  totalFiles: byRequest.reduce((n, r) => n + r.fileCount, 0),
  byRequest,
});

describe('usageOf', () => {
  it('labels the groups, largest first then by label, the ones of nothing by their own names', () => {
    const figures: StorageFigures = {
      ...NONE,
      totalBytes: 240,
      byDepartment: [
        { deptId: 'dpw', bytes: 40, fileCount: 1 },
        { deptId: 'police', bytes: 100, fileCount: 1 },
        { deptId: '', bytes: 100, fileCount: 2 },
      ],
      byFileState: [
        { state: 'redacted', bytes: 40, fileCount: 1 },
        { state: '', bytes: 40, fileCount: 1 },
        { state: 'cleared', bytes: 160, fileCount: 2 },
      ],
      byRequest: [
        { requestId: 'r3', bytes: 40, fileCount: 1 },
        { requestId: 'r2', displayId: 'REQ-2026-0102', bytes: 40, fileCount: 1 },
        { requestId: '', bytes: 160, fileCount: 2 },
      ],
    };
    const u = usageOf(figures, new Map([['police', 'Police Department']]), SHORT_60);
    expect(u.byDepartment.map((g) => [g.key, g.label, g.bytes, g.fileCount])).toEqual([
      // equal bytes: "(no department)" sorts before "Police Department"
      [NO_DEPARTMENT, NO_DEPARTMENT, 100, 2],
      ['police', 'Police Department', 100, 1],
      ['dpw', 'dpw', 40, 1],
    ]);
    expect(u.byRequest.map((g) => [g.key, g.label])).toEqual([
      [NO_REQUEST, NO_REQUEST],
      ['r2', 'REQ-2026-0102'],
      ['r3', 'r3'],
    ]);
    expect(u.byFileState.map((g) => g.key)).toEqual(['cleared', '(unset)', 'redacted']);
  });

  it.each([
    ['a file', { heldBytes: 10, heldFiles: 1 }, {}, false, 10],
    ['its request', {}, { legalHold: true }, false, 25],
    ['the tenant', {}, {}, true, 45],
    ['nothing', {}, {}, false, 0],
  ])('counts held bytes when %s is on hold', (_what, fileHold, requestHold, tenantHold, held) => {
    const figures = withRequests([
      { requestId: 'r1', bytes: 25, fileCount: 2, ...fileHold, ...requestHold },
      { requestId: 'r2', bytes: 20, fileCount: 1 },
    ]);
    expect(usageOf(figures, noMaps, { ...SHORT_60, legalHold: tenantHold }).heldBytes).toBe(held);
  });
});

describe('purge schedule', () => {
  const closed = (id: string, closedAt: string, more: Partial<RequestUsage> = {}): RequestUsage => ({
    requestId: id,
    displayId: `REQ-${id}`,
    status: 'closed',
    closedAt,
    bytes: 3,
    fileCount: 1,
    ...more,
  });

  it('dates deletion N × 24 hours after closing, in UTC, ordered by date then label', () => {
    const u = usageOf(
      withRequests([closed('b', '2026-01-31T23:30:00Z'), closed('a', '2026-01-31T01:00:00Z'), closed('c', '2026-01-10T00:00:00Z')]),
      noMaps,
      SHORT_60,
    );
    expect(u.purgeSchedule.map((e) => [e.label, e.purgeAt, e.bytes, e.fileCount, e.held])).toEqual([
      ['REQ-c', '2026-03-11', 3, 1, false],
      ['REQ-a', '2026-04-01', 3, 1, false],
      ['REQ-b', '2026-04-01', 3, 1, false],
    ]);
  });

  it('leaves out open, unreadable and emptied requests, and marks held ones', () => {
    const figures = withRequests([
      closed('emptied', '2026-01-01T00:00:00Z', { fileCount: 0, bytes: 0 }),
      closed('held', '2026-01-01T00:00:00Z', { heldFiles: 1, heldBytes: 0 }),
      closed('garbled', 'yesterday'),
      { requestId: 'open', status: 'assembling', closedAt: '2026-01-01T00:00:00Z', bytes: 9, fileCount: 1 },
    ]);
    expect(usageOf(figures, noMaps, SHORT_60).purgeSchedule.map((e) => [e.requestId, e.held])).toEqual([['held', true]]);
    const onHold = usageOf(withRequests([closed('x', '2026-01-01T00:00:00Z')]), noMaps, { ...SHORT_60, legalHold: true });
    expect(onHold.purgeSchedule.map((e) => e.held)).toEqual([true]);
  });

  it.each([
    ['long-term retention', { custodyMode: 'retention', retentionDays: 'd30' }],
    ['own bucket', { custodyMode: 'byo_s3', retentionDays: 'd30' }],
    ['short without a period', { custodyMode: 'short', retentionDays: null }],
  ])('schedules nothing under %s', (_name, tenant) => {
    expect(usageOf(withRequests([closed('x', '2026-01-01T00:00:00Z')]), noMaps, tenant).purgeSchedule).toEqual([]);
  });
});

describe('storageFiguresOf', () => {
  it('reads the answer, a bad count as 0, and fails on one without its totals', () => {
    const answer = {
      totalBytes: 5,
      totalFiles: 1,
      purgedBytes: 0,
      purgedFiles: 0,
      byDepartment: [{ deptId: '', bytes: 5, fileCount: 1 }],
      byFileState: [{ bytes: 'x', fileCount: 1 }],
      byRequest: [{ requestId: 'r', status: 'closed', legalHold: true, bytes: 5, fileCount: 1, heldBytes: 5, heldFiles: 1 }],
    };
    expect(storageFiguresOf(JSON.stringify(answer))).toEqual({
      ...answer,
      byFileState: [{ state: '', bytes: 0, fileCount: 1 }],
    });
    expect(() => storageFiguresOf('{"errors":1}')).toThrow('read failed');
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
    expect(usageOf(NONE, noMaps, SHORT_60)).toEqual(EMPTY_USAGE);
  });
});
