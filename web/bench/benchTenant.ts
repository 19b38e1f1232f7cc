// The tenant every screen bench seeds: an agency as it really is, each request with a work
// order, two files and four audit events, one closed request in a hundred appealed, seeded
// straight into the stand-in's store. One shape for all benches, so their figures compare.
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

/** The rows of each model: `count` requests and what hangs off them. */
export function benchTenantRows(count: number): Record<string, Record<string, unknown>[]> {
  const rows: Record<string, Record<string, unknown>[]> = { Department: [], Request: [], WorkOrder: [], FileNode: [], Event: [], Appeal: [] };
  const push = (model: string, row: Record<string, unknown>) => rows[model]!.push(row);
  DEPARTMENTS.forEach((slug, d) => push('Department', { id: benchDepartmentId(d), slug, name: `Department of ${slug}` }));
  for (let i = 1; i <= count; i++) {
    const arrival = benchArrivalOf(i, count);
    const at = arrival.toISOString();
    const status = benchStatusOf(i);
    const closed = status === 'closed';
    // open requests fall due over the coming weeks, so the sweep at start writes no late
    // notices (an overdue backlog is the sweep bench's); closed ones were answered in time
    const due = new Date(closed ? arrival.getTime() + 20 * DAY : NEWEST + (2 + (i % 40)) * DAY).toISOString().slice(0, 10);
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
      deemedReceiptDate: at.slice(0, 10),
      initialResponseDue: due,
      clockEventsJson: '[]',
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
    if (closed && i % 100 === 3) {
      push('Appeal', {
        requestId: id,
        receivedAt: new Date(arrival.getTime() + 25 * DAY).toISOString().slice(0, 10),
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
