// The request log's rows, lights, filters, sorts and download: pure, so the page only
// reads, holds the filter and sort, and hands the shown rows to the CSV writer.
import type { CsvColumn } from '../admin/csv';
import { deadlineLight, LIGHT_ORDER, type BusinessCalendar, type DeadlineLight } from '../deadlines/calendar';
import { OPEN_REQUEST_STATUSES } from '../deadlines/statusMachines';
import { instantToZonedTime } from '../deadlines/timeZones';
import type { RequestRow } from '../data/requestRows';
import { channelLabel, REQUEST_STATUS_ORDER, requestStatusLabel } from '../kit/labels';

export interface LogRow {
  id: string;
  displayId: string;
  status: string;
  requesterName: string;
  requesterType: string;
  channel: string;
  requesterId: string | null;
  arrivalAt: string;
  arrivalDate: string;
  deemedReceiptDate: string;
  initialResponseDue: string;
  substantiveResponseDue: string;
  appealWindowEnds: string;
  deptIds: string[];
  departments: string[];
  /** the date the Deadline column counts against: an open appeal's decision date, else `due` */
  deadlineDue: string;
  /** an appeal awaits decision: its deadline counts whatever the request's status */
  appealOpen: boolean;
}

/** A row as the table shows it, with its due date and light for today. */
export interface LitRow extends LogRow {
  due: string;
  light: DeadlineLight;
}

/** The calendar date of an instant in the zone; '' when there is none or it cannot be read. */
export function zonedDate(instant: string | null | undefined, zone: string): string {
  if (!instant) return '';
  try {
    return instantToZonedTime(instant, zone).date;
  } catch {
    return '';
  }
}

const text = (v: string | null | undefined) => v ?? '';

// shared by every row without work orders; no row's lists are changed after they are built
const NONE: string[] = [];

/** Log rows of a page of requests, given the names of their departments, lit by `light`. */
export function logRowsOf(requests: readonly RequestRow[], departmentNames: ReadonlyMap<string, string>, zone: string, light: RowLighter): LitRow[] {
  return requests.map((r) => {
    const deptIds = r.deptIds ?? NONE;
    const status = text(r.status);
    const initialResponseDue = text(r.initialResponseDue);
    const substantiveResponseDue = text(r.substantiveResponseDue);
    const due = substantiveResponseDue !== '' ? substantiveResponseDue : initialResponseDue;
    // an open appeal's decision date is the one in force, whatever the request's own dates
    const appealOpen = r.appealOpen === true;
    const deadlineDue = appealOpen ? text(r.appealDue) : due;
    return {
      id: r.id,
      displayId: text(r.displayId),
      status,
      requesterName: text(r.requesterName),
      requesterType: text(r.requesterType),
      channel: text(r.channel),
      requesterId: r.requesterId || null,
      arrivalAt: text(r.arrivalAt),
      arrivalDate: zonedDate(r.arrivalAt, zone),
      deemedReceiptDate: text(r.deemedReceiptDate),
      initialResponseDue,
      substantiveResponseDue,
      appealWindowEnds: text(r.appealWindowEnds),
      deptIds,
      departments: deptIds === NONE ? NONE : deptIds.map((d) => departmentNames.get(d) || d),
      deadlineDue,
      appealOpen,
      due,
      light: light(status, deadlineDue, appealOpen),
    };
  });
}

export function buildLogRows(requests: readonly RequestRow[], departmentNames: ReadonlyMap<string, string>, zone: string): LogRow[] {
  return logRowsOf(requests, departmentNames, zone, rowLighter(undefined, ''));
}

/** The final response due when set, else the first reply due ('' when neither). */
export function rowDue(row: Pick<LogRow, 'substantiveResponseDue' | 'initialResponseDue'>): string {
  return row.substantiveResponseDue !== '' ? row.substantiveResponseDue : row.initialResponseDue;
}

const isOpen = (status: string) => (OPEN_REQUEST_STATUSES as readonly string[]).includes(status);

/** A row's light from its status, the date in force and whether an appeal awaits decision, for one calendar and day. */
export type RowLighter = (status: string, due: string, appealOpen: boolean) => DeadlineLight;

export function rowLighter(calendar: BusinessCalendar | undefined, today: string): RowLighter {
  // thousands of rows share a few hundred due dates, and a counted row's light depends on its due date alone
  const byDue = new Map<string, DeadlineLight>();
  return (status, due, appealOpen) => {
    if (calendar === undefined || due === '' || !(appealOpen || isOpen(status))) return 'neutral';
    let light = byDue.get(due);
    if (light === undefined) {
      light = deadlineLight(calendar, due, today);
      byDue.set(due, light);
    }
    return light;
  };
}

export function lightRows(rows: readonly LogRow[], calendar: BusinessCalendar | undefined, today: string): LitRow[] {
  const light = rowLighter(calendar, today);
  return rows.map((r) => ({ ...r, due: rowDue(r), light: light(r.status, r.deadlineDue, r.appealOpen) }));
}

export type DeadlineFilter = 'any' | 'due-soon' | 'over';

export interface LogFilters {
  number: string;
  /** '' for any */
  status: string;
  /** '' for any */
  deptId: string;
  requester: string;
  deadline: DeadlineFilter;
  receivedFrom: string;
  receivedTo: string;
}

export const NO_FILTERS: LogFilters = {
  number: '',
  status: '',
  deptId: '',
  requester: '',
  deadline: 'any',
  receivedFrom: '',
  receivedTo: '',
};

export function filterLogRows(rows: readonly LitRow[], f: LogFilters): LitRow[] {
  const number = f.number.trim().toLowerCase();
  const requester = f.requester.trim().toLowerCase();
  return rows.filter(
    (r) =>
      (number === '' || r.displayId.toLowerCase().includes(number)) &&
      (f.status === '' || r.status === f.status) &&
      (f.deptId === '' || r.deptIds.includes(f.deptId)) &&
      (requester === '' || r.requesterName.toLowerCase().includes(requester)) &&
      (f.deadline === 'any' || r.light === 'over' || (f.deadline === 'due-soon' && r.light === 'warn')) &&
      (f.receivedFrom === '' || r.arrivalDate >= f.receivedFrom) &&
      (f.receivedTo === '' || r.arrivalDate <= f.receivedTo),
  );
}

export type SortColumn = 'status' | 'deadline' | 'received';
export type SortDirection = 'asc' | 'desc';
export interface LogSort {
  column: SortColumn;
  direction: SortDirection;
}

export const INITIAL_SORT: LogSort = { column: 'received', direction: 'desc' };

/** The active column flips; another column starts ascending (Status) or descending. */
export function nextSort(current: LogSort, clicked: SortColumn): LogSort {
  if (current.column === clicked) return { column: clicked, direction: current.direction === 'asc' ? 'desc' : 'asc' };
  return { column: clicked, direction: clicked === 'status' ? 'asc' : 'desc' };
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
const statusRank = (s: string) => {
  const i = (REQUEST_STATUS_ORDER as readonly string[]).indexOf(s);
  return i < 0 ? REQUEST_STATUS_ORDER.length : i;
};
// most urgent first, by the date the light counts against; a missing one after every dated one
const urgency = (a: LitRow, b: LitRow) =>
  LIGHT_ORDER[a.light] - LIGHT_ORDER[b.light] ||
  (a.deadlineDue === '' ? (b.deadlineDue === '' ? 0 : 1) : b.deadlineDue === '' ? -1 : byText(a.deadlineDue, b.deadlineDue));

/**
 * The order of a sort: rows that compare equal keep the order they came in (the sort is
 * stable). Deadline ascending is the exact reverse of descending, ties included: its rows
 * never tie, arrival and then the id settling what urgency leaves equal.
 */
export function logRowOrder({ column, direction }: LogSort): (a: LitRow, b: LitRow) => number {
  const sign = direction === 'asc' ? 1 : -1;
  if (column === 'received') return (a, b) => sign * byText(a.arrivalAt, b.arrivalAt);
  // one status stays in arrival order whichever way the statuses run
  if (column === 'status') return (a, b) => sign * (statusRank(a.status) - statusRank(b.status)) || byText(a.arrivalAt, b.arrivalAt);
  return (a, b) => -sign * (urgency(a, b) || byText(a.arrivalAt, b.arrivalAt) || byText(a.id, b.id));
}

export function sortRequestRows(rows: readonly LitRow[], sort: LogSort): LitRow[] {
  return [...rows].sort(logRowOrder(sort));
}

/**
 * `sorted` (in the sort's order) with `added` merged in, as sorting all of them would put
 * them when `added` came after `sorted`: only the added rows are sorted.
 */
export function mergeSortedRows(sorted: readonly LitRow[], added: readonly LitRow[], sort: LogSort): LitRow[] {
  const order = logRowOrder(sort);
  const more = [...added].sort(order);
  const out: LitRow[] = new Array<LitRow>(sorted.length + more.length);
  let i = 0;
  let j = 0;
  let k = 0;
  while (i < sorted.length && j < more.length) {
    const a = sorted[i] as LitRow;
    const b = more[j] as LitRow;
    // a tie keeps the earlier row first
    if (order(b, a) < 0) {
      out[k++] = b;
      j++;
    } else {
      out[k++] = a;
      i++;
    }
  }
  while (i < sorted.length) out[k++] = sorted[i++] as LitRow;
  while (j < more.length) out[k++] = more[j++] as LitRow;
  return out;
}

export const REQUEST_LOG_COLUMNS: readonly CsvColumn<LogRow>[] = [
  { header: 'Request', value: (r) => r.displayId },
  { header: 'Requester', value: (r) => r.requesterName },
  { header: 'Requester type', value: (r) => r.requesterType },
  { header: 'How it arrived', value: (r) => channelLabel(r.channel) },
  { header: 'Status', value: (r) => requestStatusLabel(r.status) },
  { header: 'Received', value: (r) => r.arrivalDate },
  { header: 'Received (exact time)', value: (r) => r.arrivalAt },
  { header: 'Clock start date', value: (r) => r.deemedReceiptDate },
  { header: 'First reply due', value: (r) => r.initialResponseDue },
  { header: 'Final response due', value: (r) => r.substantiveResponseDue },
  { header: 'Appeal window ends', value: (r) => r.appealWindowEnds },
  { header: 'Departments', value: (r) => r.departments.join('; ') },
];

/** The download's name carries the UTC date of the moment it is made. */
export function requestLogFileName(now: Date): string {
  return `ledgrove-request-log-${now.toISOString().slice(0, 10)}.csv`;
}

export function countLine(shown: number, total: number): string {
  return `Showing ${shown} of ${total} ${total === 1 ? 'request' : 'requests'}`;
}
