import { beforeEach, describe, expect, it, vi } from 'vitest';

const tokens = vi.fn<() => Promise<{ data?: string; errors?: { message: string }[] }>>();
vi.mock('aws-amplify/data', () => ({ generateClient: () => ({ queries: { listPageTokens: tokens } }) }));

const { listSideBySide, LONG_LIST_PAGE } = await import('./dataClient');

type Row = { id: string; n: number };

// A stored list in insertion order; a token is the position of the row a page starts after,
// as the service's are.
function storedList(count: number) {
  let rows: Row[] = Array.from({ length: count }, (_, n) => ({ id: `r${n}`, n }));
  const calls: { limit: number; nextToken?: string }[] = [];
  const page = async ({ limit, nextToken }: { limit: number; nextToken?: string }) => {
    calls.push(nextToken === undefined ? { limit } : { limit, nextToken });
    const after = nextToken === undefined ? -1 : Number(nextToken);
    // the later pages answer first
    await new Promise((r) => setTimeout(r, Math.max(0, 30 - after / 500)));
    const found = rows.filter((r) => r.n > after).slice(0, limit);
    const last = found.at(-1);
    return { data: found, nextToken: found.length === limit && last ? String(last.n) : null };
  };
  const startsOf = (size: number) => rows.filter((_, i) => (i + 1) % size === 0).map((r) => String(r.n));
  return {
    page,
    calls,
    startsOf,
    remove: (id: string) => (rows = rows.filter((r) => r.id !== id)),
    add: (n: number) => rows.push(...Array.from({ length: n }, (_, i) => ({ id: `r${count + i}`, n: count + i }))),
    ids: () => rows.map((r) => r.id),
  };
}

describe('listSideBySide', () => {
  beforeEach(() => tokens.mockReset());

  it('reads 500 rows first, the rest of the first page, then a page from each token, and keeps the list order', async () => {
    const list = storedList(12_345);
    tokens.mockResolvedValue({ data: JSON.stringify(list.startsOf(LONG_LIST_PAGE)) });
    const seen: number[] = [];
    const got = await listSideBySide('Request', list.page, (rows) => seen.push(rows.length));
    expect(got.map((r) => r.id)).toEqual(list.ids());
    expect(list.calls).toEqual([
      { limit: 500 },
      { limit: 4500, nextToken: '499' },
      { limit: 5000, nextToken: '4999' },
      { limit: 5000, nextToken: '9999' },
    ]);
    expect(seen[0]).toBe(500);
    expect(seen.reduce((a, b) => a + b)).toBe(12_345);
    expect(tokens).toHaveBeenCalledWith({ model: 'Request', pageSize: LONG_LIST_PAGE });
  });

  it('keeps a row once when a removal moved a page start, and reads rows added meanwhile with the last page', async () => {
    const list = storedList(10_001);
    tokens.mockImplementation(async () => {
      const starts = list.startsOf(LONG_LIST_PAGE);
      list.remove('r1000');
      list.add(7);
      return { data: JSON.stringify(starts) };
    });
    const got = await listSideBySide('WorkOrder', list.page);
    expect(got.map((r) => r.id)).toEqual(list.ids());
  });

  it.each([
    ['an error', { errors: [{ message: 'Unknown field listPageTokens' }] }],
    ['no tokens', { data: '[]' }],
    ['an answer that is not a token list', { data: '{"x":1}' }],
  ])('reads one page after another when the tokens query answers %s', async (_name, answer) => {
    const list = storedList(11_000);
    tokens.mockResolvedValue(answer);
    expect((await listSideBySide('FileNode', list.page)).map((r) => r.id)).toEqual(list.ids());
    expect(list.calls.map((c) => c.nextToken)).toEqual([undefined, '499', '4999', '9999']);
  });

  it('fails on the first failed page', async () => {
    const list = storedList(20_000);
    tokens.mockResolvedValue({ data: JSON.stringify(list.startsOf(LONG_LIST_PAGE)) });
    const page = async (o: { limit: number; nextToken?: string }) =>
      o.nextToken === '9999' ? { errors: [{ message: 'Not Authorized to access listRequests' }] } : list.page(o);
    await expect(listSideBySide('Request', page)).rejects.toThrow('Not Authorized to access listRequests');
  });
});
