import { generateClient } from 'aws-amplify/data';
import { serviceFailure } from '../kit/errors';
import { parsedJson } from './json';
import type { CustomMutationArgs, CustomMutationResults, CustomQueryArgs, CustomQueryResults, ModelIndexKeys, ModelName, ModelRows } from './models.generated';

/** One entry of an operation's error list. */
export interface OperationError {
  readonly message?: string | null;
  readonly errorType?: string | null;
}

/** What every model and custom operation answers: data, an error list, and for lists a token. */
export interface OperationResult<T> {
  readonly data?: T | null;
  readonly errors?: readonly OperationError[] | null;
  readonly nextToken?: string | null;
}

// `ne` keeps the rows whose field is missing, as the service compares it; `in` takes at most 100 values
type FieldFilter<V> = { eq?: V | null; ne?: V | null; in?: readonly NonNullable<V>[]; contains?: string };
/** Filters use `eq`, `ne` or `in` (or `contains` on text) on fields, combined with `and` and `or` lists. */
export type ModelFilter<T> = { [K in keyof T]?: FieldFilter<T[K]> } & {
  and?: ModelFilter<T>[];
  or?: ModelFilter<T>[];
};

export interface PageOptions {
  limit: number;
  nextToken?: string;
}

export interface ListOptions<T> extends Partial<PageOptions> {
  filter?: ModelFilter<T>;
  selectionSet?: readonly string[];
}

// JSON fields are read as text but may be written as structured values.
type Writable<T> = { [K in keyof T]?: T[K] | (K extends `${string}Json` ? object : never) };

export interface ModelOperations<T> {
  list(options?: ListOptions<T>): Promise<OperationResult<T[]>>;
  get(key: { id: string }, options?: { selectionSet?: readonly string[] }): Promise<OperationResult<T>>;
  create(input: Writable<Omit<T, 'id' | 'createdAt' | 'updatedAt'>>): Promise<OperationResult<T>>;
  update(input: { id: string } & Writable<Omit<T, 'id' | 'createdAt' | 'updatedAt'>>): Promise<OperationResult<T>>;
  delete(key: { id: string }): Promise<OperationResult<T>>;
}

type IndexOperations<T, Keys> = {
  [Q in keyof Keys]: (key: { [P in Keys[Q] & string]: string }, options?: ListOptions<T>) => Promise<OperationResult<T[]>>;
};

/** The generated data client as this layer uses it, typed from the model declaration. */
export interface DataClient {
  models: { [M in ModelName]: ModelOperations<ModelRows[M]> & IndexOperations<ModelRows[M], ModelIndexKeys[M]> };
  mutations: {
    [K in keyof CustomMutationArgs]: (args: CustomMutationArgs[K]) => Promise<OperationResult<CustomMutationResults[K]>>;
  };
  queries: {
    [K in keyof CustomQueryArgs]: (args: CustomQueryArgs[K]) => Promise<OperationResult<CustomQueryResults[K]>>;
  };
}

// The client library builds its operations from the outputs file at run time, so its own
// type knows no models; the declaration above is the one the service is built from.
let staffClient: DataClient | undefined;

/** The signed-in staff user's client (user-pool tokens), created on first use. */
export function dataClient(): DataClient {
  staffClient ??= generateClient() as unknown as DataClient;
  return staffClient;
}

/** The first entry's message of a non-empty error list, '' when it has none, undefined without errors. */
export function firstErrorMessage(result: OperationResult<unknown>): string | undefined {
  const errors = result.errors;
  if (!errors || errors.length === 0) return undefined;
  return errors[0]?.message ?? '';
}

/**
 * Raises the first error message, or `fallback` when that message is missing; a refusal the
 * service wrote for people is raised so that every page shows it as written.
 */
export function raiseOnErrors(result: OperationResult<unknown>, fallback: string): void {
  if (result.errors && result.errors.length > 0) throw serviceFailure(result.errors, fallback);
}

/** Raises every error message joined by "; ", for the operations whose callers report them all. */
export function raiseAllErrors(result: OperationResult<unknown>, fallback: string): void {
  if (result.errors && result.errors.length > 0) throw serviceFailure(result.errors, fallback, { joined: true });
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** A JSON answer as a record: text is parsed, a record taken as is, anything else (or bad text) is {}. */
export function jsonRecord(data: unknown): Record<string, unknown> {
  const parsed = parsedJson(data);
  return isRecord(parsed) ? parsed : {};
}

/** Text of a record member, or undefined when it is not a non-empty text. */
export function textMember(record: Record<string, unknown>, key: string): string | undefined {
  const v = record[key];
  return typeof v === 'string' && v !== '' ? v : undefined;
}

/**
 * The page size of the lists that grow with the requests (a tenant's requests, their work
 * orders, files, letters and audit entries): the most rows the service answers in one page,
 * so that a screen reading tens of thousands of them waits on a few dozen pages, one after
 * the other, not hundreds.
 */
export const LONG_LIST_PAGE = 5000;

/**
 * Reads a whole list in pages of 500, following the continuation token; the first failed
 * page fails the list ("list failed" when it carries no message). `onPage`, when given,
 * sees each page's rows as it arrives. A long list (`pageSize` given) reads its first page
 * at 500 too, so that its first rows come as soon as any list's, and the rest in pages of
 * `pageSize`.
 */
export async function listAll<T>(
  page: (options: PageOptions) => Promise<OperationResult<T[]>>,
  onPage?: (rows: readonly T[]) => void,
  pageSize = 500,
): Promise<T[]> {
  const rows: T[] = [];
  let token: string | undefined;
  do {
    const result = await page(token === undefined ? { limit: Math.min(500, pageSize) } : { limit: pageSize, nextToken: token });
    raiseOnErrors(result, 'list failed');
    if (result.data) {
      rows.push(...result.data);
      onPage?.(result.data);
    }
    token = result.nextToken ?? undefined;
  } while (token !== undefined && token !== '');
  return rows;
}

/**
 * The parts of a list split by one field's values: one per value, and one for every other
 * value or none (`ne` keeps a row without the field). Together they hold each row once.
 */
export function splitByValues<T>(field: keyof T & string, values: readonly string[], within?: ModelFilter<T>): ModelFilter<T>[] {
  // the field is one of T's, but a generic filter cannot be built from its name without a cast
  const term = (op: 'eq' | 'ne', value: string) => ({ [field]: { [op]: value } }) as unknown as ModelFilter<T>;
  const all = (list: ModelFilter<T>[]) => ({ and: list }) as unknown as ModelFilter<T>;
  const inside = (f: ModelFilter<T>) => (within === undefined ? f : all([within, f]));
  return [...values.map((v) => inside(term('eq', v))), inside(all(values.map((v) => term('ne', v))))];
}

// an `in` term holds at most 100 values: rows named by id are asked for in slices
const ID_SLICE = 100;

// slices read at once: a browser refuses requests past a few hundred in flight
const ID_SLICES_AT_ONCE = 6;

// Runs `count` tasks, at most `atOnce` at a time, in index order; the first failure stops
// the rest from starting and fails the whole run.
async function inTurns(count: number, atOnce: number, task: (at: number) => Promise<void>): Promise<void> {
  let next = 0;
  let failed = false;
  const worker = async () => {
    for (let at = next++; at < count && !failed; at = next++) {
      try {
        await task(at);
      } catch (e) {
        failed = true;
        throw e;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(atOnce, count) }, worker));
}

/**
 * Reads the rows for a list of ids (or relation keys), `read` asking for one slice of at
 * most 100 of them (one `in` term, which the service matches far faster than as many `or`ed
 * `eq` terms); a few slices are read side by side and their rows joined in slice order. The
 * first failed slice fails the whole read: no rows are left out silently.
 */
export async function listByIds<T>(ids: readonly string[], read: (slice: readonly string[]) => Promise<T[]>): Promise<T[]> {
  const slices: string[][] = [];
  for (let i = 0; i < ids.length; i += ID_SLICE) slices.push(ids.slice(i, i + ID_SLICE));
  const answers: T[][] = slices.map(() => []);
  await inTurns(slices.length, ID_SLICES_AT_ONCE, async (at) => {
    answers[at] = await read(slices[at] ?? []);
  });
  return answers.flat();
}

/** The long lists whose pages the service can start anywhere (`listPageTokens`). */
export type LongListModel = 'Request' | 'WorkOrder' | 'FileNode';

/** One page of a long list, with the list's filter where it has one. */
export type FilteredPage<T> = PageOptions & { filter?: ModelFilter<T> };

// pages read at once: as many as a browser keeps connections to one host
const PAGES_AT_ONCE = 6;

/** The tokens of a `listPageTokens` answer; none when it holds anything else. */
function pageTokensOf(data: unknown): string[] {
  const parsed = parsedJson(data);
  return Array.isArray(parsed) && parsed.every((t) => typeof t === 'string' && t !== '') ? (parsed as string[]) : [];
}

/**
 * A list to read side by side: a long list, whole or filtered, whose pages the service can
 * start anywhere (`page` is handed `filter` with every page's options, so the starts fit its
 * pages), or a list in parts (`splitByValues`), each read on its own.
 */
export type SideBySideList<T> =
  | {
      model: LongListModel;
      filter?: ModelFilter<T>;
      /** the rows of the first answer (500 unless given): a screen drawing from it asks for no more than it first shows */
      firstRows?: number;
      /** the rest of the list is asked for once this settles (a read started before its screen is shown) */
      restAfter?: Promise<unknown>;
      parts?: never;
      startsOf?: never;
      page: (options: FilteredPage<T>) => Promise<OperationResult<T[]>>;
    }
  | {
      /** a list whose first answer hands out where its later long pages start (read from that answer by `page`) */
      startsOf: () => readonly string[];
      firstRows?: number;
      restAfter?: never;
      model?: never;
      parts?: never;
      page: (options: PageOptions) => Promise<OperationResult<T[]>>;
    }
  | {
      model?: never;
      parts: readonly ModelFilter<T>[];
      startsOf?: never;
      page: (filter: ModelFilter<T>, options: PageOptions) => Promise<OperationResult<T[]>>;
    };

// One run of pages from its start: the next page when `toEnd`, else its first page only.
interface PageRun<T> {
  start: PageOptions;
  toEnd: boolean;
  page: (options: PageOptions) => Promise<OperationResult<T[]>>;
}

/**
 * Reads a whole list in long pages (`LONG_LIST_PAGE`), a few at once, so that a list of
 * tens of thousands of rows waits on its slowest run of pages, not on all of them in a row.
 * A long list reads its first 500 rows (or `firstRows`) first, as any list's come, then a
 * page from each token the service hands out, the last following its tokens to the end
 * (rows added meanwhile); without the tokens its pages come one after another. Its answer
 * keeps the list's order; a list in parts answers part by part. A row read twice (a page
 * start moved by rows removed meanwhile, a row that changed parts) is kept once; `onPage`
 * sees each page's new rows as they arrive, in no set order. The first failed page fails
 * the list.
 */
export async function listSideBySide<T extends { id: string }>(list: SideBySideList<T>, onPage?: (rows: readonly T[]) => void): Promise<T[]> {
  const seen = new Set<string>();
  const keep = (rows: readonly T[] | null | undefined): T[] => {
    // a row read without its id cannot be told from another, so it is never dropped
    const fresh = (rows ?? []).filter((r) => typeof r.id !== 'string' || !seen.has(r.id));
    for (const r of fresh) if (typeof r.id === 'string') seen.add(r.id);
    if (fresh.length > 0) onPage?.(fresh);
    return fresh;
  };
  const read = async (runs: readonly PageRun<T>[]): Promise<T[]> => {
    const answers = runs.map((): T[] => []);
    await inTurns(runs.length, PAGES_AT_ONCE, async (at) => {
      const run = runs[at] as PageRun<T>;
      let options: PageOptions | undefined = run.start;
      while (options !== undefined) {
        const result = await run.page(options);
        raiseOnErrors(result, 'list failed');
        (answers[at] as T[]).push(...keep(result.data));
        const token = result.nextToken;
        options = run.toEnd && token ? { limit: LONG_LIST_PAGE, nextToken: token } : undefined;
      }
    });
    return answers.flat();
  };

  if (list.parts !== undefined) {
    const { parts, page } = list;
    return read(parts.map((filter) => ({ start: { limit: LONG_LIST_PAGE }, toEnd: true, page: (options) => page(filter, options) })));
  }
  const { startsOf } = list;
  const tokens =
    startsOf === undefined
      ? dataClient()
          .queries.listPageTokens({
            model: list.model,
            pageSize: LONG_LIST_PAGE,
            ...(list.filter === undefined ? {} : { filterJson: JSON.stringify(list.filter) }),
          })
          .then((result) => (result.errors?.length ? [] : pageTokensOf(result.data)))
          .catch((): string[] => [])
      : undefined;
  let page: (options: PageOptions) => Promise<OperationResult<T[]>>;
  if (list.startsOf !== undefined) page = list.page;
  else {
    const { filter, page: filteredPage } = list;
    page = filter === undefined ? filteredPage : (options: PageOptions) => filteredPage({ ...options, filter });
  }
  const firstRows = list.firstRows ?? 500;
  const first = await page({ limit: firstRows });
  raiseOnErrors(first, 'list failed');
  const head = keep(first.data);
  if (!first.nextToken) return head;
  await list.restAfter;
  // the rest of the first page, then a page from each token; only the last runs to the end
  const starts: PageOptions[] = [
    { limit: LONG_LIST_PAGE - firstRows, nextToken: first.nextToken },
    ...(tokens === undefined ? (startsOf?.() ?? []) : await tokens).map((nextToken) => ({ limit: LONG_LIST_PAGE, nextToken })),
  ];
  return head.concat(await read(starts.map((start, at) => ({ start, toEnd: at === starts.length - 1, page }))));
}

/**
 * Reads a whole list as `listAll` does, but hands each page to `onPage` as it arrives and
 * keeps none of it, for readers that keep less than the rows (an export's lines).
 * `pageSize` may go up to the service's largest page, 5,000 (`LONG_LIST_PAGE`).
 */
export async function forEachPage<T>(
  page: (options: PageOptions) => Promise<OperationResult<T[]>>,
  onPage: (rows: readonly T[]) => void,
  pageSize = 500,
): Promise<void> {
  let token: string | undefined;
  do {
    const result = await page(token === undefined ? { limit: pageSize } : { limit: pageSize, nextToken: token });
    raiseOnErrors(result, 'list failed');
    if (result.data) onPage(result.data);
    token = result.nextToken ?? undefined;
  } while (token !== undefined && token !== '');
}
