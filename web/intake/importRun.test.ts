import { describe, expect, it, vi } from 'vitest';
import type { ImportRequestArgs } from '../data/models.generated';
import { tenantBusinessCalendar } from '../data/tenantCache';
import { UserFacingError } from '../kit/errors';
import type { ImportValue } from './importRows';
import { existingImportKeys, firstTableSheet, readImportFile, rowErrorText, runImport, type ImportDependencies } from './importRun';

const value = (over: Partial<ImportValue>): ImportValue => ({
  requesterName: 'Ada',
  requesterType: 'citizen',
  channel: 'email',
  sourceText: 'Permits for Ward 3',
  arrivalDate: '2024-03-15',
  arrivalTime: '10:30',
  arrivalTimeDefaulted: false,
  ...over,
});

function deps(over: Partial<ImportDependencies> = {}) {
  const sent: ImportRequestArgs[] = [];
  let n = 0;
  const d: ImportDependencies = {
    tenantId: async () => 'demo',
    timeZone: async () => 'America/New_York',
    calendar: async () => tenantBusinessCalendar(null),
    allocateDisplayIds: vi.fn(async ({ count }: { count: number }) => ({ data: JSON.stringify({ numbers: Array.from({ length: count }, () => ++n) }) })),
    importRequest: async (args) => {
      sent.push(args);
      if (args.requesterName === 'Refused') return { errors: [{ message: 'the reference X-1 is already used by another request of this agency' }] };
      return { data: { id: `r${sent.length}` } as never };
    },
    listRequests: async () => [],
    ...over,
  };
  return { d, sent };
}

describe('runImport', () => {
  it('creates the rows, keeps own numbers, and goes on past a refused row', async () => {
    const { d, sent } = deps();
    const progress: number[] = [];
    const result = await runImport(
      [
        { rowNumber: 2, value: value({ displayId: 'X-1' }) },
        { rowNumber: 3, value: value({ requesterName: 'Refused', displayId: 'X-1' }) },
        { rowNumber: 5, value: value({ arrivalDate: '2023-12-29', arrivalTime: '09:00', requesterEmail: 'a@b.org' }) },
      ],
      d,
      (o) => progress.push(o.length),
      { sideBySide: 1, progressEveryMs: 0 },
    );
    expect(progress).toEqual([1, 2, 3, 3]);
    expect(result.outcomes).toEqual([
      { rowNumber: 2, sheetNumber: 'X-1', displayId: 'X-1', ok: true },
      { rowNumber: 3, sheetNumber: 'X-1', ok: false, error: 'The reference X-1 is already used by another request of this agency' },
      // numbered in the arrival's year, not this one
      { rowNumber: 5, displayId: 'REQ-2023-0101', ok: true },
    ]);
    expect(d.allocateDisplayIds).toHaveBeenCalledTimes(1);
    expect(d.allocateDisplayIds).toHaveBeenCalledWith({ year: '2023', count: 1 });
    expect(sent[0]).toMatchObject({
      status: 'intake',
      arrivalAt: '2024-03-15T14:30:00.000Z',
      deemedReceiptDate: '2024-03-15',
      initialResponseDue: '2024-03-22',
      clockEventsJson: '[]',
      appealed: false,
    });
    expect(sent[0]).not.toHaveProperty('requesterId');
    expect(sent[0]).not.toHaveProperty('customFieldsJson');
    expect(sent[2]).toMatchObject({ requesterEmail: 'a@b.org', arrivalAt: '2023-12-29T14:00:00.000Z' });
    expect(JSON.parse(String(sent[0]?.clockStateJson))).toMatchObject({ clockState: 'running' });
  });

  it('sends a few rows side by side, never more, and lists the outcomes in sheet order', async () => {
    let inFlight = 0;
    let most = 0;
    const releases: (() => void)[] = [];
    const { d } = deps({
      importRequest: async (args) => {
        inFlight++;
        most = Math.max(most, inFlight);
        // each create waits until let go, latest first, so they finish out of order
        await new Promise<void>((resolve) => releases.push(resolve));
        inFlight--;
        return { data: { id: args.displayId } as never };
      },
    });
    const rows = Array.from({ length: 10 }, (_, i) => ({ rowNumber: i + 2, value: value({ displayId: `X-${i}` }) }));
    let settled = false;
    const run = runImport(rows, d, undefined, { sideBySide: 3 }).finally(() => {
      settled = true;
    });
    while (!settled) {
      await new Promise((r) => setTimeout(r, 0));
      releases.pop()?.();
    }
    const result = await run;
    expect(most).toBe(3);
    expect(result.outcomes.map((o) => o.rowNumber)).toEqual(rows.map((r) => r.rowNumber));
  });

  it('has every row that keeps its own number on file before a row takes a new one', async () => {
    const events: string[] = [];
    const { d } = deps({
      allocateDisplayIds: async () => {
        events.push('allocate');
        return { data: JSON.stringify({ numbers: [1] }) };
      },
      importRequest: async (args) => {
        events.push(`start ${args.displayId}`);
        await new Promise((r) => setTimeout(r, 5));
        events.push(`done ${args.displayId}`);
        return { data: { id: args.displayId } as never };
      },
    });
    // a new-number row first in the sheet, as a sheet that numbers only some rows has them
    const rows = [value({}), value({ displayId: 'REQ-2024-0101' }), value({ displayId: 'OLD-7' })].map((v, i) => ({ rowNumber: i + 2, value: v }));
    const result = await runImport(rows, d, undefined, { sideBySide: 4 });
    expect(events.indexOf('allocate')).toBeGreaterThan(Math.max(events.indexOf('done REQ-2024-0101'), events.indexOf('done OLD-7')));
    expect(result.outcomes.map((o) => o.rowNumber)).toEqual([2, 3, 4]);
  });

  it('takes new numbers a few at a time per year, hands them out in sheet order, and asks again after a failed call', async () => {
    const calls: string[] = [];
    let next = 0;
    let failOnce = true;
    const { d, sent } = deps({
      allocateDisplayIds: async ({ year, count }) => {
        calls.push(`${year}×${count}`);
        if (year === '2023' && failOnce) {
          failOnce = false;
          return { errors: [{ message: 'Network error' }] };
        }
        // a number a kept reference holds is passed over by the service, so fewer may come back
        const numbers = Array.from({ length: count }, () => ++next).filter((n) => n !== 3);
        return { data: { numbers } };
      },
    });
    const in2024 = Array.from({ length: 5 }, () => value({}));
    const rows = [...in2024, value({ arrivalDate: '2023-06-01' }), value({ arrivalDate: '2023-06-02' })].map((v, i) => ({ rowNumber: i + 2, value: v }));
    const result = await runImport(rows, d, undefined, { sideBySide: 3, numbersAtOnce: 3 });
    // a call asks for no more than the year's rows still to ask: 5 rows of 2024 take 3, then 3 more for the last three
    expect(calls).toEqual(['2024×3', '2024×3', '2023×2', '2023×1']);
    expect(result.outcomes.map((o) => o.displayId ?? o.error)).toEqual([
      'REQ-2024-0101',
      'REQ-2024-0102',
      'REQ-2024-0104',
      'REQ-2024-0105',
      'REQ-2024-0106',
      "Can't reach the server. Check your internet connection and try again.",
      'REQ-2023-0107',
    ]);
    expect(sent.map((a) => a.displayId)).toHaveLength(6);
  });

  it('says its progress at most once a period, and once at the end', async () => {
    let clock = 0;
    const progress: number[] = [];
    const rows = Array.from({ length: 9 }, (_, i) => ({ rowNumber: i + 2, value: value({ displayId: `X-${i}` }) }));
    // each finished row moves the clock on 100 ms: with a 250 ms period every third row is said
    await runImport(rows, deps().d, (o) => progress.push(o.length), { sideBySide: 1, progressEveryMs: 250, now: () => (clock += 100) });
    expect(progress).toEqual([1, 4, 7, 9]);
  });

  it('hides the campaign suggestion when the list fails, and refuses a run without a tenant', async () => {
    const failing = deps({ listRequests: () => Promise.reject(new Error('list failed')) }).d;
    expect(await runImport([{ rowNumber: 2, value: value({}) }], failing)).not.toHaveProperty('campaigns');
    const text = 'Please send all 2023 police overtime records for the whole department';
    const grouped = deps({
      listRequests: async () =>
        [1, 2].map((i) => ({
          id: `r${i}`,
          displayId: null,
          sourceText: text,
          arrivalAt: '2024-03-15T14:30:00.000Z',
          campaignGroupId: null,
          campaignRole: null,
        })),
    }).d;
    expect((await runImport([], grouped)).campaigns?.map((g) => g.members.length)).toEqual([2]);
    await expect(runImport([], deps({ tenantId: async () => undefined }).d)).rejects.toThrow('no tenant on session');
  });
});

describe('reading and keys', () => {
  const file = (name: string, text: string) => ({ name, bytes: async () => new TextEncoder().encode(text).buffer as ArrayBuffer });

  it('refuses legacy workbooks by name and files with no table', async () => {
    await expect(readImportFile(file('requests.XLS', 'x'))).rejects.toThrow(UserFacingError);
    const sheets = await readImportFile(file('open.csv', '\uFEFFname,date\n'));
    expect(sheets).toEqual([{ name: 'open.csv', sheet: { headers: ['name', 'date'], rows: [] } }]);
    expect(() => firstTableSheet([{ name: 'a', sheet: null }])).toThrow('This file has no rows we can import.');
  });

  it('keys requests on file by number and by name with the tenant-local arrival date', () => {
    const keys = existingImportKeys(
      [
        { displayId: 'REQ-2024-0101', requesterName: 'Ada  Byron', arrivalAt: '2024-03-16T02:00:00.000Z' },
        { displayId: null, requesterName: 'Bo', arrivalAt: 'not an instant' },
      ],
      'America/New_York',
    );
    expect([...keys]).toEqual(['id:req-2024-0101', 'nk:ada byron|2024-03-15']);
  });

  it.each([
    [new Error('Failed to fetch'), "Can't reach the server. Check your internet connection and try again."],
    [new Error("The received date can't be in the future."), "The received date can't be in the future."],
    [new Error(''), "The request couldn't be created"],
  ])('row failure %s reads %j', (failure, text) => {
    expect(rowErrorText(failure)).toBe(text);
  });
});
