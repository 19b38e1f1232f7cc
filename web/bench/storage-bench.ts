// Time to work out the storage page's figures (totals, holds, three breakdowns and the
// auto-delete schedule) from 200,000 files of 20,000 requests. Run: npm --prefix web run bench:storage
import { performance } from 'node:perf_hooks';
import { usageBreakdown, type StorageFile, type StorageRequest } from '../admin/storage.ts';

const FILES = 200_000;
const REQUESTS = 20_000;
const ROUNDS = 9;
const STATES = ['cleared', 'redacted', 'withheld', 'internal_pending_review', 'needs_redaction', 'discarded'];

const requests: StorageRequest[] = [];
for (let i = 0; i < REQUESTS; i++) {
  const closed = i % 3 === 0;
  requests.push({
    id: `r${i}`,
    displayId: `REQ-2026-${String(i).padStart(5, '0')}`,
    status: closed ? 'closed' : 'assembling',
    closedAt: closed ? new Date(Date.UTC(2026, 0, 1) + i * 3_600_000).toISOString() : null,
    legalHold: i % 97 === 0,
  });
}
const workOrderDept = new Map<string, string>();
for (let i = 0; i < REQUESTS; i++) workOrderDept.set(`wo${i}`, `dept${i % 12}`);
const departmentNames = new Map(Array.from({ length: 12 }, (_, d) => [`dept${d}`, `Department ${d}`] as const));
const files: StorageFile[] = [];
for (let i = 0; i < FILES; i++) {
  files.push({
    requestId: `r${i % REQUESTS}`,
    workOrderId: i % 5 === 0 ? null : `wo${i % REQUESTS}`,
    state: STATES[i % STATES.length] ?? null,
    // mostly documents, one in fifty a video of a few GB
    size: i % 50 === 0 ? 2_000_000_000 + i : 40_000 + (i % 900) * 1_000,
    purgedAt: i % 41 === 0 ? '2026-03-01T00:00:00.000Z' : null,
    legalHold: i % 211 === 0,
  });
}
const tenant = { custodyMode: 'short', retentionDays: 'd60', legalHold: false };

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

let checksum = 0;
const times: number[] = [];
for (let round = 0; round <= ROUNDS; round++) {
  const started = performance.now();
  const usage = usageBreakdown(files, requests, workOrderDept, departmentNames, tenant);
  const elapsed = performance.now() - started;
  if (round > 0) times.push(elapsed);
  checksum += usage.totalFiles + usage.purgeSchedule.length + usage.byRequest.length;
}
const heapMb = process.memoryUsage().heapUsed / 1024 / 1024;

console.log(`storage figures: ${FILES} files, ${REQUESTS} requests`);
console.log(`  median of ${ROUNDS}: ${median(times).toFixed(1)} ms`);
console.log(`  heap in use after the runs: ${heapMb.toFixed(0)} MB`);
console.log(`  checksum ${checksum}`);
