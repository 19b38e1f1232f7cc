// Time to figure the scorecard and the annual report over 10,000 requests, and to write the
// activity history of 100,000 events as CSV. Run: npm --prefix web run bench:scorecard
import { performance } from 'node:perf_hooks';
import { buildAnnualReport, returnDates, type WorkOrderEvent } from '../reports/annualReport.ts';
import { auditLogCsv, type ActivityEvent } from '../reports/activityExport.ts';
import { filterByReportPeriod, resolveReportPeriod } from '../reports/periods.ts';
import { computeScorecard } from '../reports/scorecard.ts';

const REQUESTS = 10_000;
const EVENTS = 100_000;
const ROUNDS = 3;
const ZONE = 'America/New_York';
const START = Date.UTC(2025, 0, 1);

// Seeded so every run measures the same workload.
let seed = 0x51c0ffe;
function rand(): number {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = <T>(list: readonly T[]): T => list[Math.floor(rand() * list.length)] as T;
const day = (offset: number) => new Date(START + offset * 86_400_000).toISOString().slice(0, 10);

const STATUSES = ['intake', 'routed', 'assembling', 'responded', 'closed', 'closed', 'closed', 'withdrawn', 'deflected'];
// as the service judges them: an open one overdue, a resolved one answered on time
const requests = Array.from({ length: REQUESTS }, (_, i) => {
  const arrived = Math.floor(rand() * 700);
  const late = rand() < 0.15;
  return {
    id: `r${i}`,
    status: pick(STATUSES),
    arrivalAt: `${day(arrived)}T${String(8 + Math.floor(rand() * 14)).padStart(2, '0')}:15:00.000Z`,
    overdue: late,
    onTime: !late,
  };
});
const appeals = requests
  .filter(() => rand() < 0.05)
  .map((r) => ({
    requestId: r.id,
    status: rand() < 0.7 ? 'determined' : 'received',
    determinationKind: pick(['affirmed', 'reversed', 'partial']),
    contested: pick(['denial', 'fees', 'adequacy_of_search', 'format']),
  }));
const files = requests.flatMap((r) =>
  Array.from({ length: 3 }, () => ({
    requestId: r.id,
    state: pick(['cleared', 'withheld', 'redacted']),
    exemptions: [pick(['87(2)(a)', '87(2)(b)', '87(2)(e)', '87(2)(g)'])],
  })),
);
const workOrders = requests.flatMap((r, i) => [
  {
    id: `w${i}`,
    requestId: r.id,
    deptId: `d${i % 12}`,
    status: pick(['routed', 'in_progress', 'returned', 'returned']),
    internalDue: r.arrivalAt.slice(0, 10),
  },
]);
const fees = requests
  .filter(() => rand() < 0.3)
  .map((r) => ({
    requestId: r.id,
    status: pick(['pending', 'demanded', 'paid', 'waived']),
    amountCents: Math.floor(rand() * 5000),
    lineItemsJson: JSON.stringify([{ kind: 'paper_copies', label: 'Copies', quantity: 10, unitCents: 25, amountCents: 250 }]),
  }));
const events: (ActivityEvent & WorkOrderEvent)[] = Array.from({ length: EVENTS }, (_, i) => {
  const wo = workOrders[i % workOrders.length];
  return {
    id: `e${i}`,
    occurredAt: new Date(START + Math.floor(rand() * 700 * 86_400_000)).toISOString(),
    type: i % 4 === 0 ? 'workorder.transitioned' : pick(['file.uploaded', 'request.viewed', 'letter.sent', 'status.changed']),
    actor: pick(['system', 'user:u-1', 'user:u-2', 'requester']),
    requestId: wo?.requestId ?? null,
    workOrderId: wo?.id ?? null,
    payloadJson: JSON.stringify({ to: pick(['returned', 'acknowledged']), note: 'a, "quoted" note' }),
  };
});
const names = new Map(Array.from({ length: 12 }, (_, i) => [`d${i}`, `Department ${i}`]));
const members = new Map([['u-1', { displayName: 'Rita Ortiz', email: 'rita@example.org' }]]);
const now = new Date(START + 720 * 86_400_000);
const today = day(720);

function time(label: string, work: () => unknown): void {
  const runs: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const t0 = performance.now();
    work();
    runs.push(performance.now() - t0);
  }
  const best = Math.min(...runs);
  console.log(`${label.padEnd(58)} best ${best.toFixed(1)} ms  (runs: ${runs.map((r) => r.toFixed(1)).join(', ')})`);
}

console.log(`${REQUESTS} requests, ${appeals.length} appeals, ${files.length} files, ${workOrders.length} work orders, ${fees.length} fees, ${EVENTS} events`);
time('scorecard, all time', () => computeScorecard(requests, appeals, files, today));
time('scorecard, last calendar year (period filter included)', () => {
  const { requests: kept, keep } = filterByReportPeriod(requests, resolveReportPeriod({ preset: 'last_year', customStart: '', customEnd: '' }, now, ZONE));
  return computeScorecard(kept, keep(appeals), keep(files), today);
});
time('annual report, all time (returns dated from 100,000 events)', () => {
  const returned = returnDates(events, ZONE);
  const dated = workOrders.map((w) => ({ ...w, returnedOn: returned.get(w.id) ?? null }));
  return buildAnnualReport(requests, appeals, files, dated, fees, today, names);
});
time('activity history CSV, 100,000 events', () => auditLogCsv(events, members));
