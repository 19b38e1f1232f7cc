// The tenant every screen bench seeds: an agency as it really is, each request with a work
// order, two files and four audit events, one closed request in a hundred appealed, seeded
// straight into the stand-in's store. One shape for all benches, so their figures compare.
// Every request carries the clock the engine computes from its recorded events, as the
// service stores it, so its row is as large as a real one.
import { addDays, computeDeemedReceipt, type BusinessCalendar, type Ymd } from '../deadlines/calendar';
import { computeDeadlineClock, ruleDueDate, type ClockEvent, type DeadlineClock } from '../deadlines/clock';
import { ENGINE_PACK } from '../deadlines/statutePack';
import { tenantBusinessCalendar } from '../deadlines/tenantCalendar';
import { DEFAULT_TIME_ZONE, instantToZonedTime } from '../deadlines/timeZones';
import type { ServiceStack } from '../tests/browser/serviceStack';
import { insertRows } from '../tests/support/standIn.mjs';

export const BENCH_PASSWORD = 'bench demo password';
/** the sizes a bench runs when it is given none */
export const BENCH_SIZES = [1_000, 10_000, 100_000] as const;

// a sixth each waiting for triage (sent back by their department), with a department or
// being assembled, half closed
const STATUSES = ['intake', 'routed', 'assembling', 'closed', 'closed', 'closed'] as const;
const DEPARTMENTS = ['police', 'clerk', 'public-works'];
const EVENT_TYPES = ['request.created', 'workorder.routed', 'file.uploaded', 'file.transitioned'];
const DAY = 86_400_000;

export const benchRequestId = (i: number): string => `bench-req-${i}`;
export const benchDepartmentId = (d: number): string => `bench-dept-${d}`;

// one request every 25 minutes up to yesterday
const NEWEST = Date.now() - DAY;
export const benchArrivalOf = (i: number, count: number): Date => new Date(NEWEST - (count - i) * 1_500_000);
export const benchStatusOf = (i: number): (typeof STATUSES)[number] => STATUSES[i % STATUSES.length]!;

/** Sizes named on the command line (`1000 10000`, `10k`, `100,000`), else the defaults. */
export function benchSizes(args: readonly string[], defaults: readonly number[] = BENCH_SIZES): number[] {
  const sizes = args
    .map((a) => a.replace(/[,_]/g, '').toLowerCase())
    .map((a) => (a.endsWith('k') ? Number(a.slice(0, -1)) * 1_000 : Number(a)))
    .filter((n) => Number.isInteger(n) && n > 0);
  return sizes.length > 0 ? sizes : [...defaults];
}

/**
 * The clock events a request of the bench has recorded: an acknowledgment on its deemed
 * receipt, then for an open one an extension to `due`, for a closed one its answer (a
 * denial and the appeal's receipt where `appealedOn` is given, else a grant) on `answeredOn`.
 */
export function benchClockEvents(calendar: BusinessCalendar, deemed: Ymd, due: Ymd, answer?: { on: Ymd; appealedOn?: Ymd }): ClockEvent[] {
  const ceiling = ruleDueDate(ENGINE_PACK, calendar, 'R-303', { 'acknowledgment-date': deemed });
  const events: ClockEvent[] = [{ type: 'acknowledgment', date: deemed, approximateDate: ceiling }];
  if (!answer) return [...events, { type: 'extension', date: deemed, dateCertain: due > ceiling ? due : ceiling, reason: 'volume of records' }];
  // answered by the approximate date, so it stands answered on time
  const on = answer.on < ceiling ? answer.on : ceiling;
  if (answer.appealedOn === undefined) return [...events, { type: 'grant', date: on }];
  return [...events, { type: 'denial', date: on }, { type: 'appeal-received', date: answer.appealedOn }];
}

/** The request fields a clock write stores: the state and the dates it copies. */
function clockFields(state: DeadlineClock, events: readonly ClockEvent[]): Record<string, unknown> {
  return {
    clockEventsJson: JSON.stringify(events),
    clockStateJson: JSON.stringify(state),
    // each recorded event was one clock write
    clockVersion: events.length,
    deemedReceiptDate: state.deemedReceipt?.date,
    initialResponseDue: state.initialResponseDue?.date,
    substantiveResponseDue: state.substantiveResponseDue?.date,
    appealWindowEnds: state.appealWindowEnds?.date,
  };
}

/** The rows of each model: `count` requests and what hangs off them. */
export function benchTenantRows(count: number): Record<string, Record<string, unknown>[]> {
  const rows: Record<string, Record<string, unknown>[]> = { Department: [], Request: [], WorkOrder: [], FileNode: [], Event: [], Appeal: [] };
  const push = (model: string, row: Record<string, unknown>) => rows[model]!.push(row);
  DEPARTMENTS.forEach((slug, d) => push('Department', { id: benchDepartmentId(d), slug, name: `Department of ${slug}` }));
  // the demo agency keeps the built-in calendar and zone
  const calendar = tenantBusinessCalendar(null);
  const localDate = (at: Date) => instantToZonedTime(at.toISOString(), DEFAULT_TIME_ZONE).date;
  for (let i = 1; i <= count; i++) {
    const arrival = benchArrivalOf(i, count);
    const at = arrival.toISOString();
    const status = benchStatusOf(i);
    const closed = status === 'closed';
    const appealed = closed && i % 100 === 3;
    const zoned = instantToZonedTime(at, DEFAULT_TIME_ZONE);
    const deemed = computeDeemedReceipt(calendar, zoned).date;
    // open requests were extended to dates over the coming weeks, so the sweep at start
    // writes no late notices (an overdue backlog is the sweep bench's); closed ones were
    // answered in time
    const extendedTo = addDays(localDate(new Date(NEWEST)), 2 + (i % 40));
    const events = benchClockEvents(
      calendar,
      deemed,
      extendedTo,
      closed
        ? { on: localDate(new Date(arrival.getTime() + 15 * DAY)), ...(appealed ? { appealedOn: localDate(new Date(arrival.getTime() + 25 * DAY)) } : {}) }
        : undefined,
    );
    const state = computeDeadlineClock({ pack: ENGINE_PACK, calendar, arrival: zoned, events });
    const due = state.substantiveResponseDue?.date ?? extendedTo;
    const id = benchRequestId(i);
    const requester = `Requester ${i % 5_000}`;
    push('Request', {
      id,
      displayId: `REQ-${arrival.getUTCFullYear()}-${String(i).padStart(6, '0')}`,
      status,
      channel: 'email',
      requesterName: requester,
      requesterEmail: `requester${i % 5_000}@example.org`,
      requesterType: 'individual',
      sourceText: 'All records about the matter, 2019 to date, including every email, memo and report.',
      arrivalAt: at,
      ...clockFields(state, events),
      ...(closed ? { closedAt: new Date(arrival.getTime() + 15 * DAY).toISOString() } : {}),
    });
    const workOrder = `bench-wo-${i}`;
    push('WorkOrder', {
      id: workOrder,
      requestId: id,
      deptId: benchDepartmentId(i % DEPARTMENTS.length),
      sequence: 1,
      status: status === 'intake' ? 'bounced' : status === 'routed' ? 'in_progress' : 'returned',
      internalDue: due,
    });
    // files of a request still with its department wait for review; the rest were decided
    const decided = status === 'assembling' || closed;
    for (const [n, state] of [decided ? 'cleared' : 'internal_pending_review', decided ? 'withheld' : 'internal_pending_review'].entries()) {
      push('FileNode', {
        id: `bench-file-${i}-${n + 1}`,
        requestId: id,
        workOrderId: workOrder,
        name: `records-${i}-${n + 1}.pdf`,
        contentType: 'application/pdf',
        size: 40_000 + (i % 900) * 1_000 + n,
        contentHash: `sha256-${String(i).padStart(8, '0')}${n + 1}`,
        channel: 'upload',
        state,
        uploadedBy: 'bench-user',
      });
    }
    EVENT_TYPES.forEach((type, k) =>
      push('Event', {
        type,
        occurredAt: new Date(arrival.getTime() + k * 60_000).toISOString(),
        actor: 'bench-user',
        requestId: id,
        ...(k === 1 ? { workOrderId: workOrder } : k > 1 ? { fileNodeId: `bench-file-${i}-${k - 1}` } : {}),
        payloadJson: JSON.stringify({ step: k }),
      }),
    );
    if (appealed) {
      push('Appeal', {
        requestId: id,
        receivedAt: localDate(new Date(arrival.getTime() + 25 * DAY)),
        appellant: requester,
        basisText: 'Denied.',
        status: 'received',
        contested: 'denial',
      });
    }
  }
  return rows;
}

/** The demo tenant with its staff (password `BENCH_PASSWORD`) and `count` requests as above. */
export function seedBenchTenant(run: ServiceStack['run'], dataDir: string, count: number): void {
  run(['seed-demo', '--data', dataDir, '--no-sample-requests'], { LEDGROVE_DEMO_PASSWORD: BENCH_PASSWORD });
  for (const [model, rows] of Object.entries(benchTenantRows(count))) insertRows(dataDir, 'demo', model, rows);
}
