// Time to compute the clocks of 10,000 requests with 5 events each, on the built-in
// pack and a tenant calendar. Run: npm --prefix web run bench:clock
import { performance } from 'node:perf_hooks';
import {
  DEFAULT_BUSINESS_HOURS,
  ENGINE_PACK,
  addDays,
  computeDeadlineClock,
  type BusinessCalendar,
  type ClockEvent,
  type ZonedArrival,
} from '../deadlines/index.ts';

const REQUESTS = 10_000;
const ROUNDS = 5;

const calendar: BusinessCalendar = {
  pack: ENGINE_PACK.calendar,
  holidayToggles: { 'flag-day': true },
  closureDays: ['2026-12-24', '2027-12-24'],
  businessHours: DEFAULT_BUSINESS_HOURS,
};

// A fixed spread of arrivals over two years and a mix of event histories, so the run
// covers holidays, both years' caches and every branch of the engine.
function workload(): { arrival: ZonedArrival; events: ClockEvent[] }[] {
  const out: { arrival: ZonedArrival; events: ClockEvent[] }[] = [];
  for (let i = 0; i < REQUESTS; i++) {
    const date = addDays('2026-01-01', (i * 7) % 700);
    const d = (n: number) => addDays(date, n);
    const shapes: ClockEvent[][] = [
      [
        { type: 'acknowledgment', date: d(3), approximateDate: d(20) },
        { type: 'extension', date: d(15), dateCertain: d(35) },
        { type: 'fee-prepayment-demand', date: d(16) },
        { type: 'fee-payment-received', date: d(18) },
        { type: 'grant', date: d(30) },
      ],
      [
        { type: 'denial', date: d(4) },
        { type: 'appeal-received', date: d(10) },
        { type: 'appeal-determined', date: d(20), determinationKind: 'reversed' },
        { type: 'appeal-received', date: d(40) },
        { type: 'appeal-determined', date: d(70), determinationKind: 'affirmed' },
      ],
      [
        { type: 'clarification-request-sent', date: d(2) },
        { type: 'clarified-resubmission', date: d(9) },
        { type: 'acknowledgment', date: d(12) },
        { type: 'extension', date: d(14) },
        { type: 'withdrawal', date: d(20) },
      ],
    ];
    out.push({ arrival: { date, minutes: (i * 37) % 1440 }, events: shapes[i % shapes.length] ?? [] });
  }
  return out;
}

const requests = workload();
let checksum = 0;
const times: number[] = [];
for (let round = 0; round < ROUNDS; round++) {
  const started = performance.now();
  for (const r of requests) {
    const clock = computeDeadlineClock({ pack: ENGINE_PACK, calendar, arrival: r.arrival, events: r.events });
    checksum += clock.initialResponseDue?.date.length ?? 0;
  }
  times.push(performance.now() - started);
}

const [first = 0, ...rest] = times;
const best = Math.min(...times);
console.log(`clock engine: ${REQUESTS} requests x 5 events`);
console.log(`  first run (cold holiday cache): ${first.toFixed(1)} ms`);
const warm = Math.min(...rest);
console.log(`  best of ${rest.length} warm runs: ${warm.toFixed(1)} ms (${((best * 1000) / REQUESTS).toFixed(1)} µs per request)`);
console.log(`  computations per second (warm): ${Math.round((REQUESTS * 1000) / warm)}`);
console.log(`  checksum ${checksum}`);
