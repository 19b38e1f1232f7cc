// What the request log reads: every request and the departments its work orders name,
// with the calendar and the day its deadline lights are for.
import { dataClient, listSideBySide } from '../data/dataClient';
import { loadDepartmentNames } from '../data/directories';
import { loadTenant, loadTenantTimeZone, tenantBusinessCalendar } from '../data/tenantCache';
import type { BusinessCalendar } from '../deadlines/calendar';
import { agencyToday } from '../deadlines/timeZones';
import { departmentsByRequest, type LitRow, LOG_REQUEST_FIELDS, logRowsOf, type LogRequest, rowLighter } from './requestLog';

export interface LoadedLog {
  rows: LitRow[];
  departments: { id: string; name: string }[];
  calendar: BusinessCalendar;
  /** the day the rows' lights are for */
  today: string;
}

/**
 * Reads the log; while the requests arrive page by page, `onRows` gets the rows so far
 * (once the names and calendar they need are in): the first at once, then at most once a
 * second, since every showing filters all the rows read so far. The work orders
 * are read beside the requests, not before them: until they are in, the rows show no
 * departments, and once they are, the rows read so far are built again with them.
 */
export async function loadLog(onRows: (partial: LoadedLog) => void): Promise<LoadedLog> {
  const client = dataClient();
  const context = Promise.all([loadDepartmentNames(), loadTenantTimeZone(), loadTenant()]).then(([names, zone, tenant]) => {
    const calendar = tenantBusinessCalendar(tenant);
    const today = agencyToday(zone);
    const light = rowLighter(calendar, today);
    return {
      // each row is lit as it is built, so the page lights them again only on another day
      build: (requests: readonly LogRequest[], depts: ReadonlyMap<string, string[]>) => logRowsOf(requests, depts, names, zone, light),
      departments: [...names].map(([id, name]) => ({ id, name: name || id })).sort((a, b) => a.name.localeCompare(b.name)),
      calendar,
      today,
    };
  });
  const workOrders = listSideBySide({
    model: 'WorkOrder',
    page: (page) => client.models.WorkOrder.list({ ...page, selectionSet: ['id', 'requestId', 'deptId'] }),
  }).then(departmentsByRequest);
  // a failed read fails the reads awaited below; this only keeps it from being reported twice
  context.catch(() => undefined);
  workOrders.catch(() => undefined);
  const requests: LogRequest[] = [];
  let rows: LitRow[] = [];
  let depts: ReadonlyMap<string, string[]> = new Map();
  let chain = Promise.resolve();
  let published = -Infinity;
  let finished = false;
  const publish = ({ departments, calendar, today }: Omit<LoadedLog, 'rows'>, now: boolean) => {
    const at = performance.now();
    if (finished || (!now && at - published < 1000)) return;
    published = at;
    onRows({ rows: rows.slice(), departments, calendar, today });
  };
  // every step runs in order: the pages as they come, and the one rebuild once the work orders are in
  const step = (work: (c: Awaited<typeof context>) => void) => {
    chain = chain.then(() => context.then(work));
    chain.catch(() => undefined);
  };
  workOrders.then(
    (found) =>
      step((c) => {
        depts = found;
        rows = c.build(requests, depts);
        publish(c, true);
      }),
    () => undefined,
  );
  await listSideBySide({ model: 'Request', page: (page) => client.models.Request.list({ ...page, selectionSet: LOG_REQUEST_FIELDS }) }, (pageRows) =>
    step((c) => {
      requests.push(...pageRows);
      rows.push(...c.build(pageRows, depts));
      publish(c, false);
    }),
  );
  await workOrders;
  finished = true;
  const { departments, calendar, today } = await context;
  // every page and the rebuild with the departments have run, in arrival order
  await chain;
  return { rows, departments, calendar, today };
}
