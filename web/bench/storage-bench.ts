// Time for the storage page to label, sort and schedule the service's sums (totals, holds,
// three breakdowns and the auto-delete schedule) for 100,000 requests with stored files.
// Run: npm --prefix web run bench:storage
import { performance } from 'node:perf_hooks';
import { usageOf, type RequestUsage, type StorageFigures } from '../admin/storage.ts';

const REQUESTS = 100_000;
const ROUNDS = 9;
const STATES = ['cleared', 'redacted', 'withheld', 'internal_pending_review', 'needs_redaction', 'discarded'];

const byRequest: RequestUsage[] = [];
for (let i = 0; i < REQUESTS; i++) {
  const closed = i % 3 === 0;
  // mostly documents, one request in fifty with a video of a few GB
  const bytes = i % 50 === 0 ? 2_000_000_000 + i : 80_000 + (i % 900) * 2_000;
  byRequest.push({
    requestId: `r${i}`,
    displayId: `REQ-2026-${String(i).padStart(5, '0')}`,
    status: closed ? 'closed' : 'assembling',
    ...(closed ? { closedAt: new Date(Date.UTC(2026, 0, 1) + i * 3_600_000).toISOString() } : {}),
    ...(i % 97 === 0 ? { legalHold: true } : {}),
    ...(i % 211 === 0 ? { heldBytes: 40_000, heldFiles: 1 } : {}),
    bytes,
    fileCount: 2,
  });
}
const totalBytes = byRequest.reduce((n, r) => n + r.bytes, 0);
const figures: StorageFigures = {
  totalBytes,
  totalFiles: REQUESTS * 2,
  purgedBytes: 0,
  purgedFiles: 0,
  byDepartment: Array.from({ length: 12 }, (_, d) => ({ deptId: `dept${d}`, bytes: totalBytes / 12, fileCount: (REQUESTS * 2) / 12 })),
  byFileState: STATES.map((state) => ({ state, bytes: totalBytes / STATES.length, fileCount: (REQUESTS * 2) / STATES.length })),
  byRequest,
};
const departmentNames = new Map(Array.from({ length: 12 }, (_, d) => [`dept${d}`, `Department ${d}`] as const));
const tenant = { custodyMode: 'short', retentionDays: 'd60', legalHold: false };

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

let checksum = 0;
const times: number[] = [];
for (let round = 0; round <= ROUNDS; round++) {
  const started = performance.now();
  const usage = usageOf(figures, departmentNames, tenant);
  const elapsed = performance.now() - started;
  if (round > 0) times.push(elapsed);
  checksum += usage.totalFiles + usage.purgeSchedule.length + usage.byRequest.length;
}
const heapMb = process.memoryUsage().heapUsed / 1024 / 1024;

console.log(`storage figures: ${REQUESTS} requests with stored files`);
console.log(`  median of ${ROUNDS}: ${median(times).toFixed(1)} ms`);
console.log(`  heap in use after the runs: ${heapMb.toFixed(0)} MB`);
console.log(`  checksum ${checksum}`);
