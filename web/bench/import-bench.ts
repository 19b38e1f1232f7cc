// Spreadsheet import figures for a 5,000-row tracking sheet: rows per second through
// reading, the row rules, the duplicate keys and the tally; then requests per second
// created against a started stand-in service (the engine's clock, the service's check of
// it and the write); then the whole sheet imported through the import page in Chromium,
// with how often its progress was said and the longest the page stopped answering.
// Run: npm --prefix web run bench:import (the service binary from LEDGROVE_SERVICE_BIN or
// build/release, the test front end from `make test-frontend`; without them the figures
// that need them are skipped).
import { existsSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { Agent, fetch } from 'undici';
import { toCsv } from '../admin/csv.ts';
import { tenantBusinessCalendar } from '../data/tenantCache.ts';
import type { OperationResult } from '../data/dataClient.ts';
import { findInFileDuplicates, guessColumnMap, importTally, validateImportRow, type ImportRowResult } from '../intake/importRows.ts';
import { runImport, type ImportRunRow } from '../intake/importRun.ts';
import { parseCsvTable } from '../intake/importTable.ts';
import { TEMPLATE_DIR } from '../tests/frontEndTemplate.mjs';
import { startServiceStack } from '../tests/browser/serviceStack.ts';
import { serviceBin, startStandIn } from '../tests/support/standIn.mjs';
import { signInThroughAuthenticator } from '../tests/browser/signIn.ts';

const ROWS = 5_000;
const ROUNDS = 5;

let seed = 0x1d872b41;
function rand(): number {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = <T>(list: readonly T[]): T => list[Math.floor(rand() * list.length)] as T;
const pad2 = (n: number) => String(n).padStart(2, '0');

interface SheetRow {
  number: string;
  name: string;
  email: string;
  type: string;
  channel: string;
  text: string;
  date: string;
  time: string;
}

const SUBJECTS = ['building permits', 'police overtime', 'snow removal contracts', 'board minutes', 'inspection reports', 'payroll'];
const FIRST = ['Dana', 'Sam', 'Ravi', 'Mia', 'Jo', 'Kim', 'Lee', 'Ann', 'Tom', 'Eve'];
const LAST = ['Ortiz', 'Chen', 'Patel', 'Novak', 'March', 'Reyes', 'Park', 'Whitfield'];

/** A year of a tracking sheet in the shapes real sheets mix: ISO and US dates, serials, am/pm times, blanks. */
function sheetCsv(): string {
  const rows: SheetRow[] = Array.from({ length: ROWS }, (_, i) => {
    const day = 1 + Math.floor(rand() * 28);
    const month = 1 + Math.floor(rand() * 12);
    const style = rand();
    const date = style < 0.5 ? `2024-${pad2(month)}-${pad2(day)}` : style < 0.9 ? `${month}/${day}/2024` : String(45292 + Math.floor(rand() * 360));
    const hour = 8 + Math.floor(rand() * 9);
    const time = rand() < 0.2 ? '' : rand() < 0.5 ? `${hour}:${pad2(Math.floor(rand() * 60))}` : `${((hour + 11) % 12) + 1}:15 ${hour < 12 ? 'am' : 'pm'}`;
    const name = `${pick(FIRST)} ${pick(LAST)} ${i % 97}`;
    return {
      number: rand() < 0.6 ? `LEG-${i}` : '',
      name,
      email: rand() < 0.7 ? `${name.replace(/\s+/g, '.').toLowerCase()}@example.org` : '',
      type: pick(['citizen', 'media', 'attorney', '', 'Commercial']),
      channel: pick(['email', 'Walk-in', 'web', 'phone', 'post', '']),
      text: `Copies of all ${pick(SUBJECTS)} records for ${pick(['Ward 1', 'Ward 2', 'the village', 'the police department'])}, "${i}", 2023.`,
      date,
      time,
    };
  });
  const columns = (['number', 'name', 'email', 'type', 'channel', 'text', 'date', 'time'] as const).map((k) => ({
    header: {
      number: 'Request Number',
      name: 'Requester',
      email: 'Email',
      type: 'Type',
      channel: 'Channel',
      text: 'Request',
      date: 'Date Received',
      time: 'Time',
    }[k],
    value: (r: SheetRow) => r[k],
  }));
  return toCsv(columns, rows);
}

function validateAll(text: string): { results: ImportRowResult[]; ready: ImportRunRow[] } {
  const table = parseCsvTable(text);
  const map = guessColumnMap(table.headers);
  const results = table.rows.map((r) => validateImportRow(r, map));
  const inFile = findInFileDuplicates(results);
  importTally(results, [], inFile);
  const ready = results.flatMap((r, i) => (r.ok && !inFile[i]?.duplicate ? [{ rowNumber: r.row.rowNumber, value: r.value }] : []));
  return { results, ready };
}

const csv = sheetCsv();
const times: number[] = [];
let last = validateAll(csv);
for (let round = 0; round < ROUNDS; round++) {
  const t0 = performance.now();
  last = validateAll(csv);
  times.push(performance.now() - t0);
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)] ?? 0;
console.log(`validation: ${ROWS} rows (${(csv.length / 1024).toFixed(0)} KiB of CSV), ${last.ready.length} ready`);
console.log(`  median ${median.toFixed(1)} ms over ${ROUNDS} rounds = ${Math.round((ROWS / median) * 1000).toLocaleString('en-US')} rows/s`);

// ---- requests created against the stand-in ----

if (!existsSync(serviceBin)) {
  console.log(`creation: skipped, no service binary at ${serviceBin}`);
  process.exit(0);
}

const standIn = await startStandIn({
  name: 'import-bench',
  seed: (run, dir) => {
    run(['tenant', 'add', '--data', dir, '--slug', 'bench', '--name', 'Bench Agency']);
  },
  serveArgs: ['--sweep-seconds', '3600'],
});
try {
  const { url, dataDir } = standIn;
  const token = standIn.mintToken('bench', 'bench-clerk', ['intake-clerk']);
  const dispatcher = new Agent({ connect: { ca: readFileSync(join(dataDir, 'tls', 'ca.pem')) } });
  async function call<T>(query: string, variables: Record<string, unknown>): Promise<OperationResult<T>> {
    const res = await fetch(`${url}/graphql`, {
      method: 'POST',
      dispatcher,
      headers: { 'content-type': 'application/json', authorization: token },
      body: JSON.stringify({ query, variables }),
    });
    const body = (await res.json()) as { data?: Record<string, T>; errors?: { message: string }[] };
    const data = body.data ? Object.values(body.data)[0] : undefined;
    return { data: data ?? null, errors: body.errors ?? null };
  }

  const batch = last.ready;
  const t0 = performance.now();
  const result = await runImport(batch, {
    tenantId: async () => 'bench',
    timeZone: async () => 'America/New_York',
    calendar: async () => tenantBusinessCalendar(null),
    allocateDisplayIds: (args) => call<unknown>('mutation ($year: String!, $count: Int!) { allocateDisplayIds(year: $year, count: $count) }', { ...args }),
    importRequest: (args) =>
      call(
        `mutation ($displayId: String!, $status: String!, $requesterName: String!, $requesterEmail: String, $requesterType: String!,
          $channel: String!, $sourceText: String!, $arrivalAt: AWSDateTime!, $deemedReceiptDate: AWSDate, $initialResponseDue: AWSDate,
          $substantiveResponseDue: AWSDate, $appealWindowEnds: AWSDate, $clockStateJson: AWSJSON!, $clockEventsJson: AWSJSON!,
          $appealed: Boolean!) { importRequest(displayId: $displayId, status: $status, requesterName: $requesterName,
          requesterEmail: $requesterEmail, requesterType: $requesterType, channel: $channel, sourceText: $sourceText,
          arrivalAt: $arrivalAt, deemedReceiptDate: $deemedReceiptDate, initialResponseDue: $initialResponseDue,
          substantiveResponseDue: $substantiveResponseDue, appealWindowEnds: $appealWindowEnds, clockStateJson: $clockStateJson,
          clockEventsJson: $clockEventsJson, appealed: $appealed) { id } }`,
        { ...args },
      ),
    // the campaign pass after the run has its own benchmark
    listRequests: async () => [],
  });
  const seconds = (performance.now() - t0) / 1000;
  const created = result.outcomes.filter((o) => o.ok).length;
  const failed = result.outcomes.length - created;
  console.log(`creation: ${batch.length} ready rows side by side against the stand-in, ${created} created, ${failed} refused`);
  if (failed > 0) console.log(`  first refusal: ${result.outcomes.find((o) => !o.ok)?.error ?? ''}`);
  console.log(`  ${seconds.toFixed(1)} s = ${(created / seconds).toFixed(0)} requests/s`);
  await dispatcher.close();
} finally {
  await standIn.stop();
}

// ---- the whole sheet through the import page ----

if (!existsSync(TEMPLATE_DIR)) {
  console.log(`page: skipped, no test front end at ${TEMPLATE_DIR} (make test-frontend builds it)`);
  process.exit(0);
}
const PASSWORD = 'bench demo password';
const stack = await startServiceStack({
  name: 'import-bench',
  seed: (run, dir) => run(['seed-demo', '--data', dir, '--no-sample-requests'], { LEDGROVE_DEMO_PASSWORD: PASSWORD }),
});
try {
  const page = await stack.browser.context.newPage();
  await signInThroughAuthenticator(page, `${stack.url}/import`, 'intake-clerk@demo.example', PASSWORD);
  await page.getByLabel('CSV or Excel (.xlsx) file').setInputFiles({ name: 'tracking.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  const start = page.getByRole('button', { name: /^Import \d+ requests?$/ });
  await start.waitFor({ timeout: 300_000 });
  const ready = Number(/\d+/.exec(await start.innerText())?.[0] ?? 0);
  // the page's own clock: the longest gap between timer turns, and each change of the progress line
  // (as text: the bench's compiler names inner functions with a helper the page does not have)
  await page.evaluate(`(() => {
    window.benchStall = 0;
    window.benchSaid = 0;
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      window.benchStall = Math.max(window.benchStall, now - last);
      last = now;
      setTimeout(tick, 20);
    };
    setTimeout(tick, 20);
    new MutationObserver(() => { window.benchSaid++; })
      .observe(document.body, { subtree: true, attributes: true, attributeFilter: ['aria-valuenow'] });
  })()`);
  const t0 = performance.now();
  await start.click();
  await page.getByRole('heading', { name: 'Import complete' }).waitFor({ timeout: 3_600_000 });
  const seconds = (performance.now() - t0) / 1000;
  const summary = await page
    .getByText(/imported, \d+ failed/)
    .first()
    .innerText();
  const { stall, said } = await page.evaluate(() => {
    const w = window as unknown as { benchStall: number; benchSaid: number };
    return { stall: w.benchStall, said: w.benchSaid };
  });
  console.log(`page: ${ready} ready rows of ${ROWS} imported through the import page (${summary.trim()})`);
  console.log(`  ${seconds.toFixed(1)} s = ${(ready / seconds).toFixed(0)} rows/s; progress said ${said} times; longest stall ${stall.toFixed(0)} ms`);
  // the anchor: 5,000 rows in at most 60 s; the machine's load is printed since a shared one moves the figure
  console.log(
    `  goal: ${ROWS.toLocaleString('en-US')} rows in at most 60 s (${((ready / 60) | 0).toLocaleString('en-US')} rows/s at least); load average ${loadavg()[0]?.toFixed(1) ?? '?'}`,
  );
} finally {
  await stack.close();
}
