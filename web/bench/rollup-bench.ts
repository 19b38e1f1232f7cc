// Time to build the deadline roll-up of 10,000 requests (lines, lights, summary), as the
// desk does on every desk event. Run: npm --prefix web run bench:rollup
import { performance } from 'node:perf_hooks';
import {
  DEFAULT_BUSINESS_HOURS,
  ENGINE_PACK,
  addDays,
  businessDaysBetween,
  computeDeadlineClock,
  type BusinessCalendar,
  type ClockEvent,
} from '../deadlines/index.ts';
import { buildDeadlineItems, buildRollup, type DeadlineRequestSummary } from '../deadlines/rollup.ts';

const REQUESTS = 10_000;
const ROUNDS = 9;
const TODAY = '2026-11-02';

const calendar: BusinessCalendar = {
  pack: ENGINE_PACK.calendar,
  holidayToggles: { 'flag-day': true },
  closureDays: ['2026-12-24', '2027-12-24'],
  businessHours: DEFAULT_BUSINESS_HOURS,
};

const STATUSES = ['intake', 'routed', 'assembling', 'responded', 'closed', 'withdrawn', 'deflected'];

// Arrivals spread over two years around today, a third of them appealed, each with the
// clock state the engine stores for it, so that lines fall in every light.
function rows(): DeadlineRequestSummary[] {
  const out: DeadlineRequestSummary[] = [];
  for (let i = 0; i < REQUESTS; i++) {
    const date = addDays('2025-11-01', (i * 13) % 730);
    const d = (n: number) => addDays(date, n);
    const events: ClockEvent[] =
      i % 3 === 0
        ? [
            { type: 'denial', date: d(4) },
            { type: 'appeal-received', date: d(10) },
          ]
        : [
            { type: 'acknowledgment', date: d(3), approximateDate: d(20 + (i % 40)) },
            { type: 'extension', date: d(15), dateCertain: d(35 + (i % 60)) },
          ];
    const clock = computeDeadlineClock({ pack: ENGINE_PACK, calendar, arrival: { date, minutes: (i * 37) % 1440 }, events });
    out.push({
      id: `r${i}`,
      displayId: `REQ-2026-${String(i).padStart(4, '0')}`,
      status: STATUSES[i % STATUSES.length] ?? 'intake',
      requesterName: i % 11 === 0 ? null : `Requester ${i}`,
      initialResponseDue: clock.initialResponseDue?.date ?? null,
      substantiveResponseDue: clock.substantiveResponseDue?.date ?? null,
      appealed: i % 3 === 0,
      appealWindowEnds: null,
      assignedRao: `u${i % 17}`,
      clockStateJson: JSON.stringify(clock),
    });
  }
  return out;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

const stored = rows();
// what a re-read of the list hands over: the same rows as new objects and new strings
const payload = JSON.stringify(stored);
let checksum = 0;

function rollUp(requests: DeadlineRequestSummary[]): number {
  const started = performance.now();
  const rollup = buildRollup(buildDeadlineItems(requests, calendar, TODAY));
  const elapsed = performance.now() - started;
  checksum += rollup.counts.over * 3 + rollup.counts.warn * 2 + rollup.counts.ok + rollup.next.length;
  return elapsed;
}

const first = rollUp(stored);
const sameRows: number[] = [];
const reread: number[] = [];
for (let round = 0; round < ROUNDS; round++) {
  sameRows.push(rollUp(stored));
  reread.push(rollUp(JSON.parse(payload) as DeadlineRequestSummary[]));
}

// business-day counting on its own, over short and long spans
const spans: [string, string][] = [];
for (let i = 0; i < 100_000; i++) spans.push([addDays('2026-01-01', i % 700), addDays('2026-01-01', (i % 700) + (i % 5 === 0 ? 400 : i % 30))]);
const countTimes: number[] = [];
for (let round = 0; round < 5; round++) {
  const started = performance.now();
  for (const [from, to] of spans) checksum += businessDaysBetween(calendar, from, to);
  countTimes.push(performance.now() - started);
}

console.log(`deadline roll-up: ${REQUESTS} requests, today ${TODAY}`);
console.log(`  first run (no state read yet): ${first.toFixed(1)} ms`);
console.log(`  median of ${ROUNDS}, same rows again: ${median(sameRows).toFixed(1)} ms`);
console.log(`  median of ${ROUNDS}, rows read anew: ${median(reread).toFixed(1)} ms`);
console.log(`  businessDaysBetween, ${spans.length} spans (a fifth over 400 days): median ${median(countTimes).toFixed(1)} ms`);
console.log(`  checksum ${checksum}`);
