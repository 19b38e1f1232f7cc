// What the request log reads: every request's compact row (with the departments its work
// orders name), the calendar and the day its deadline lights are for.
import { loadDepartmentNames } from '../data/directories';
import { earlyRead } from '../data/earlyRead';
import { listRequestRows, type RequestRow } from '../data/requestRows';
import { loadTenant, loadTenantTimeZone, tenantBusinessCalendar } from '../data/tenantCache';
import type { BusinessCalendar } from '../deadlines/calendar';
import { agencyToday } from '../deadlines/timeZones';
import { type LitRow, logRowsOf, rowLighter } from './requestLog';

// the rows of the first answer: a few screenfuls, so the first rows are drawn after a short
// answer, not after the service has worked out hundreds
const FIRST_ROWS = 100;

export interface LoadedLog {
  rows: LitRow[];
  departments: { id: string; name: string }[];
  calendar: BusinessCalendar;
  /** the day the rows' lights are for */
  today: string;
}

/**
 * Reads the log (its first page at once, the rest once `shown` settles); while the requests
 * arrive page by page, `onRows` gets the rows so far (once the names and calendar they need
 * are in): the first at once, then at most once a second, since every showing filters all
 * the rows read so far. Each row comes with its
 * departments and the date its deadline counts against, as the service reads them.
 */
export async function loadLog(onRows: (partial: LoadedLog) => void, shown?: Promise<void>): Promise<LoadedLog> {
  const context = Promise.all([loadDepartmentNames(), loadTenantTimeZone(), loadTenant()]).then(([names, zone, tenant]) => {
    const calendar = tenantBusinessCalendar(tenant);
    const today = agencyToday(zone);
    const light = rowLighter(calendar, today);
    return {
      // each row is lit as it is built, so the page lights them again only on another day
      build: (requests: readonly RequestRow[]) => logRowsOf(requests, names, zone, light),
      departments: [...names].map(([id, name]) => ({ id, name: name || id })).sort((a, b) => a.name.localeCompare(b.name)),
      calendar,
      today,
    };
  });
  // a failed read fails the reads awaited below; this only keeps it from being reported twice
  context.catch(() => undefined);
  const rows: LitRow[] = [];
  let chain = Promise.resolve();
  let published = -Infinity;
  let finished = false;
  const publish = ({ departments, calendar, today }: Omit<LoadedLog, 'rows'>) => {
    const at = performance.now();
    if (finished || at - published < 1000) return;
    published = at;
    onRows({ rows: rows.slice(), departments, calendar, today });
  };
  // the pages are built in the order they come
  const step = (work: (c: Awaited<typeof context>) => void) => {
    chain = chain.then(() => context.then(work));
    chain.catch(() => undefined);
  };
  await listRequestRows(
    (pageRows) =>
      step((c) => {
        rows.push(...c.build(pageRows));
        publish(c);
      }),
    FIRST_ROWS,
    shown,
  );
  finished = true;
  const { departments, calendar, today } = await context;
  // every page has been built, in arrival order
  await chain;
  return { rows, departments, calendar, today };
}

/** The log's read, started beside the session check where the log is opened by its address. */
export const logRead = earlyRead(loadLog);
