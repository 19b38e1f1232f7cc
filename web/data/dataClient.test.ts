import { describe, expect, it, vi } from 'vitest';
import { listAll, listByIds, LONG_LIST_PAGE, type OperationResult, type PageOptions } from './dataClient';

type Row = { id: string };
const rows = (n: number, from = 0): Row[] => Array.from({ length: n }, (_, i) => ({ id: `r${from + i}` }));

describe('listAll', () => {
  it('reads a second, empty page after exactly 500 rows with a token, and returns the 500', async () => {
    const page = vi
      .fn<(o: PageOptions) => Promise<OperationResult<Row[]>>>()
      .mockResolvedValueOnce({ data: rows(500), nextToken: 't1' })
      .mockResolvedValueOnce({ data: [], nextToken: null });
    await expect(listAll(page)).resolves.toHaveLength(500);
    expect(page.mock.calls.map((c) => c[0])).toEqual([{ limit: 500 }, { limit: 500, nextToken: 't1' }]);
  });

  it('asks a long list for 500 rows first, larger pages after, and follows a shorter page that has a token', async () => {
    const page = vi
      .fn<(o: PageOptions) => Promise<OperationResult<Row[]>>>()
      .mockResolvedValueOnce({ data: rows(500), nextToken: 't1' })
      .mockResolvedValueOnce({ data: rows(700, 500), nextToken: 't2' })
      .mockResolvedValueOnce({ data: rows(5, 1200), nextToken: null });
    await expect(listAll(page, undefined, LONG_LIST_PAGE)).resolves.toHaveLength(1205);
    expect(page.mock.calls.map((c) => c[0])).toEqual([{ limit: 500 }, { limit: LONG_LIST_PAGE, nextToken: 't1' }, { limit: LONG_LIST_PAGE, nextToken: 't2' }]);
  });

  it('keeps pages in the order read, hands each to the watcher as it comes, and counts a page without data as no rows', async () => {
    const page = vi
      .fn<(o: PageOptions) => Promise<OperationResult<Row[]>>>()
      .mockResolvedValueOnce({ data: rows(2), nextToken: 'a' })
      .mockResolvedValueOnce({ data: null, nextToken: 'b' })
      .mockResolvedValueOnce({ data: rows(1, 2) });
    const seen: string[][] = [];
    expect((await listAll(page, (got) => seen.push(got.map((r) => r.id)))).map((r) => r.id)).toEqual(['r0', 'r1', 'r2']);
    expect(seen).toEqual([['r0', 'r1'], ['r2']]);
  });

  it.each([
    ['the first message', [{ message: 'Not Authorized to access listFees' }, { message: 'second' }], 'Not Authorized to access listFees'],
    ['"list failed" without a message', [{}], 'list failed'],
    ['"list failed" with an empty message', [{ message: '' }], 'list failed'],
  ])('fails a later page with %s, dropping the rows already read', async (_name, errors, text) => {
    const page = vi
      .fn<(o: PageOptions) => Promise<OperationResult<Row[]>>>()
      .mockResolvedValueOnce({ data: rows(500), nextToken: 't1' })
      .mockResolvedValueOnce({ data: rows(3), errors, nextToken: 't2' });
    await expect(listAll(page)).rejects.toThrow(new Error(text));
    expect(page).toHaveBeenCalledTimes(2);
  });
});

describe('listByIds', () => {
  it('asks for at most 100 ids at a time (the most one `in` term holds), none for none, and joins the rows in id order', async () => {
    const ids = rows(250).map((r) => r.id);
    const slices: number[] = [];
    // the later slices answer first
    const read = async (slice: readonly string[]) => {
      slices.push(slice.length);
      await new Promise((resolve) => setTimeout(resolve, (4 - slices.length) * 20));
      return slice.map((id) => ({ id }));
    };
    expect((await listByIds(ids, read)).map((r) => r.id)).toEqual(ids);
    expect(slices).toEqual([100, 100, 50]);
    expect(await listByIds([], read)).toEqual([]);
    expect(slices).toHaveLength(3);
  });

  it('keeps a few slices in flight, not every one, and fails the read on the first failed slice', async () => {
    const ids = rows(5_000).map((r) => r.id);
    let inFlight = 0;
    let most = 0;
    const read = async (slice: readonly string[]) => {
      most = Math.max(most, ++inFlight);
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight--;
      return slice.map((id) => ({ id }));
    };
    expect((await listByIds(ids, read)).map((r) => r.id)).toEqual(ids);
    expect(most).toBeGreaterThan(1);
    expect(most).toBeLessThanOrEqual(6);

    let asked = 0;
    const failing = async (slice: readonly string[]) => {
      if (++asked === 3) throw new Error('net::ERR_INSUFFICIENT_RESOURCES');
      await new Promise((resolve) => setTimeout(resolve, 1));
      return slice.map((id) => ({ id }));
    };
    await expect(listByIds(ids, failing)).rejects.toThrow('ERR_INSUFFICIENT_RESOURCES');
    // the slices not yet asked for are not asked for once one has failed
    expect(asked).toBeLessThan(50);
  });
});
