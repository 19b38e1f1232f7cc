import { beforeEach, describe, expect, it, vi } from 'vitest';

const tokens = vi.fn<() => Promise<{ data?: string; errors?: { message: string }[] }>>();
vi.mock('aws-amplify/data', () => ({ generateClient: () => ({ queries: { listPageTokens: tokens } }) }));

const { listSideBySide, LONG_LIST_PAGE, splitByValues } = await import('./dataClient');
type ModelFilter<T> = import('./dataClient').ModelFilter<T>;
type OperationResult<T> = import('./dataClient').OperationResult<T>;
type PageOptions = import('./dataClient').PageOptions;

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

// A list read in parts: rows with a state, some without, every part one row a page.
type Stored = { id: string; state?: string | null };
const stored: Stored[] = [
  { id: 'a', state: 'cleared' },
  { id: 'b', state: 'withheld' },
  { id: 'c', state: null },
  { id: 'd', state: 'other' },
  { id: 'e', state: 'cleared' },
  { id: 'f' },
];
// the service's reading of the filters the parts are made of
const holds = (row: Stored, f: ModelFilter<Stored>): boolean =>
  (f.and ?? []).every((g) => holds(row, g)) &&
  (f.state?.eq === undefined || row.state === f.state.eq) &&
  (f.state?.ne === undefined || row.state !== f.state.ne) &&
  (f.state?.in === undefined || f.state.in.includes(row.state ?? ''));
function inParts(rows: readonly Stored[]) {
  const asked: PageOptions[] = [];
  const page = async (filter: ModelFilter<Stored>, options: PageOptions): Promise<OperationResult<Stored[]>> => {
    asked.push(options);
    const matching = rows.filter((r) => holds(r, filter));
    const at = options.nextToken === undefined ? 0 : Number(options.nextToken);
    return { data: matching.slice(at, at + 1), nextToken: at + 1 < matching.length ? String(at + 1) : null };
  };
  return { page, asked };
}

describe('listSideBySide', () => {
  beforeEach(() => tokens.mockReset());

  it('reads 500 rows first, the rest of the first page, then a page from each token, and keeps the list order', async () => {
    const list = storedList(12_345);
    tokens.mockResolvedValue({ data: JSON.stringify(list.startsOf(LONG_LIST_PAGE)) });
    const seen: number[] = [];
    const got = await listSideBySide({ model: 'Request', page: list.page }, (rows) => seen.push(rows.length));
    expect(got.map((r) => r.id)).toEqual(list.ids());
    expect(list.calls).toEqual([{ limit: 500 }, { limit: 4500, nextToken: '499' }, { limit: 5000, nextToken: '4999' }, { limit: 5000, nextToken: '9999' }]);
    expect(seen[0]).toBe(500);
    expect(seen.reduce((a, b) => a + b)).toBe(12_345);
    expect(tokens).toHaveBeenCalledWith({ model: 'Request', pageSize: LONG_LIST_PAGE });

    // a filtered list asks for the starts of the pages it lists with that filter, and lists every page with it
    tokens.mockClear();
    const filter: ModelFilter<Row> = { and: [{ id: { ne: 'r7' } }] };
    const filters: unknown[] = [];
    await listSideBySide({
      model: 'Request',
      filter,
      page: (options) => {
        filters.push(options.filter);
        return list.page(options);
      },
    });
    expect(tokens).toHaveBeenCalledWith({ model: 'Request', pageSize: LONG_LIST_PAGE, filterJson: JSON.stringify(filter) });
    expect(filters).toHaveLength(4);
    expect(filters.every((f) => f === filter)).toBe(true);
  });

  it('asks a shorter first page where the screen wants its first rows sooner, and still reads every row once', async () => {
    const list = storedList(6_000);
    tokens.mockResolvedValue({ data: JSON.stringify(list.startsOf(LONG_LIST_PAGE)) });
    let shown = () => undefined as void;
    const seen: number[] = [];
    const reading = listSideBySide({ model: 'Request', page: list.page, firstRows: 100, restAfter: new Promise<void>((r) => (shown = r)) }, (rows) =>
      seen.push(rows.length),
    );
    // the first page is in; the rest waits until the screen is shown
    await vi.waitFor(() => expect(seen).toEqual([100]));
    for (let i = 0; i < 5; i++) await Promise.resolve();
    expect(list.calls).toEqual([{ limit: 100 }]);
    shown();
    const got = await reading;
    expect(got.map((r) => r.id)).toEqual(list.ids());
    expect(list.calls).toEqual([{ limit: 100 }, { limit: 4900, nextToken: '99' }, { limit: 5000, nextToken: '4999' }]);
  });

  it('keeps a row once when a removal moved a page start, and reads rows added meanwhile with the last page', async () => {
    const list = storedList(10_001);
    tokens.mockImplementation(async () => {
      const starts = list.startsOf(LONG_LIST_PAGE);
      list.remove('r1000');
      list.add(7);
      return { data: JSON.stringify(starts) };
    });
    const got = await listSideBySide({ model: 'WorkOrder', page: list.page });
    expect(got.map((r) => r.id)).toEqual(list.ids());
  });

  it.each([
    ['an error', { errors: [{ message: 'Unknown field listPageTokens' }] }],
    ['no tokens', { data: '[]' }],
    ['an answer that is not a token list', { data: '{"x":1}' }],
    ['text that is no JSON', { data: '[not json' }],
  ])('reads one page after another when the tokens query answers %s', async (_name, answer) => {
    const list = storedList(11_000);
    tokens.mockResolvedValue(answer);
    expect((await listSideBySide({ model: 'FileNode', page: list.page })).map((r) => r.id)).toEqual(list.ids());
    expect(list.calls.map((c) => c.nextToken)).toEqual([undefined, '499', '4999', '9999']);
  });

  it('reads each row once across the parts, rows without the field included, each part in long pages of its own', async () => {
    const { page, asked } = inParts(stored);
    const got = await listSideBySide({ parts: splitByValues<Stored>('state', ['cleared', 'withheld']), page });
    expect(got.map((r) => r.id).sort()).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
    expect(asked.every((o) => o.limit === LONG_LIST_PAGE)).toBe(true);

    // within a filter, the parts keep to it
    const inside = await listSideBySide({ parts: splitByValues<Stored>('state', ['cleared'], { state: { in: ['cleared', 'withheld'] } }), page });
    expect(inside.map((r) => r.id).sort()).toEqual(['a', 'b', 'e']);
  });

  it('keeps a row once when it changed parts while the parts were read', async () => {
    // "a" is answered by its old part and by its new one
    const { page } = inParts([...stored, { id: 'a', state: 'withheld' }]);
    const got = await listSideBySide({ parts: splitByValues<Stored>('state', ['cleared', 'withheld']), page });
    expect(got.map((r) => r.id).sort()).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
  });

  it.each([
    [
      'a page of a long list',
      () => {
        const list = storedList(20_000);
        tokens.mockResolvedValue({ data: JSON.stringify(list.startsOf(LONG_LIST_PAGE)) });
        return listSideBySide({
          model: 'Request',
          page: async (o) => (o.nextToken === '9999' ? { errors: [{ message: 'Not Authorized to access listRequests' }] } : list.page(o)),
        });
      },
      'Not Authorized to access listRequests',
    ],
    [
      'the first page of a long list',
      () => {
        tokens.mockResolvedValue({ data: '[]' });
        return listSideBySide<Row>({ model: 'Request', page: async () => ({ errors: [{ message: 'A network error has occurred.' }] }) });
      },
      'A network error has occurred.',
    ],
    [
      'a part',
      () =>
        listSideBySide({
          parts: splitByValues<Stored>('state', ['cleared', 'withheld']),
          page: async (filter): Promise<OperationResult<Stored[]>> =>
            filter.state?.eq === 'withheld' ? { data: [], errors: [{ message: 'A network error has occurred.' }] } : { data: [] },
        }),
      'A network error has occurred.',
    ],
  ])('fails the whole list on the first failed read: %s', async (_name, read, message) => {
    await expect(read()).rejects.toThrow(message);
  });
});
