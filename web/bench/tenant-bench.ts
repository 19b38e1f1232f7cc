// A whole agency at size (the benches' shared tenant: each request with a work order, two
// files and four audit events, some appeals). Prints how long the full-tenant export takes
// in headless Chromium (click to download) with the peak resident memory of the page's
// renderer (a page of its own each time), and how many request saves a second the service
// takes: the request page's own clock write (recordClockEvent with the version it read), one
// at a time and eight side by side, the sizes taking turns.
// Figures only.
// Run: npm --prefix web run bench:tenant [-- 1000 100000]  (needs the service built and the
// test front end: npm --prefix web run build:test-frontend; LEDGROVE_SERVICE_BIN as for the browser tests)
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { Agent, request } from 'node:https';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { tenantBusinessCalendar, tenantTimeZone } from '../deadlines/tenantCalendar';
import { recomputeWithEvent } from '../requests/clockWrite';
import { chooseAdminSection } from '../tests/browser/adminRail';
import { startServiceStack, type ServiceStack } from '../tests/browser/serviceStack';
import { signInThroughAuthenticator } from '../tests/browser/signIn';
import { BENCH_PASSWORD as PASSWORD, benchArrivalOf as arrivalOf, benchRequestId as requestId, benchSizes, seedBenchTenant } from './benchTenant';
import { blankLoad, serveBlankPage } from './screenTiming';

/** Pids of the Chromium renderers below this process (the page's own among them). */
function rendererPids(): Set<number> {
  const parents = new Map<number, number>();
  const renderers = new Set<number>();
  for (const name of readdirSync('/proc')) {
    const pid = Number(name);
    if (!Number.isInteger(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(pid, Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) renderers.add(pid);
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid: number): boolean => {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (p === process.pid) return true;
    return false;
  };
  return new Set([...renderers].filter(below));
}

/** User and system CPU time of a process so far, in ms (USER_HZ is 100 on Linux). */
function cpuMs(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

/** The highest resident size the process has had, in bytes (0 once it is gone). */
function peakResident(pid: number): number {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

/** From the admin page's export button to the saved download, in a page of its own. */
async function measureExport(stack: ServiceStack, signIn: boolean): Promise<{ seconds: number; peak: number; bytes: number; anchor: number }> {
  const page = await stack.browser.context.newPage();
  try {
    const anchor = await blankLoad(page, stack.url);
    if (signIn) await signInThroughAuthenticator(page, `${stack.url}/admin`, 'tenant-admin@demo.example', PASSWORD);
    else await page.goto(`${stack.url}/admin`);
    const guide = page.getByRole('button', { name: 'Got it' });
    if (await guide.isVisible()) await guide.click();
    await chooseAdminSection(page, 'Exports & log');
    const button = page.getByRole('button', { name: 'Export everything (ZIP)' });
    await button.waitFor({ timeout: 60_000 });
    await page.waitForLoadState('networkidle');
    const t0 = performance.now();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 900_000 }), button.click()]);
    const file = join(stack.dataDir, 'bench-export.zip');
    await download.saveAs(file);
    const seconds = (performance.now() - t0) / 1000;
    // the other pages are blank, so the highest peak is the export's page
    return { seconds, peak: Math.max(0, ...[...rendererPids()].map(peakResident)), bytes: statSync(file).size, anchor };
  } finally {
    await page.close();
  }
}

const SAVE = `mutation Save($requestId: ID!, $expectedVersion: Int!, $eventsJson: AWSJSON!, $clockStateJson: AWSJSON!,
  $deemedReceiptDate: AWSDate, $initialResponseDue: AWSDate, $substantiveResponseDue: AWSDate, $appealWindowEnds: AWSDate) {
  recordClockEvent(requestId: $requestId, expectedVersion: $expectedVersion, eventsJson: $eventsJson, clockStateJson: $clockStateJson,
    deemedReceiptDate: $deemedReceiptDate, initialResponseDue: $initialResponseDue,
    substantiveResponseDue: $substantiveResponseDue, appealWindowEnds: $appealWindowEnds)
}`;

// what the request page reads again after a save, one read after the other
const READ_BACK = [
  'query ($id: ID!) { getRequest(id: $id) { id status arrivalAt clockEventsJson clockStateJson clockVersion workOrders(limit: 500) { items { id deptId status } nextToken } appeals(limit: 500) { items { id status } nextToken } } }',
  'query ($id: ID!) { listFeesByRequest(requestId: $id, limit: 500) { items { id } nextToken } }',
  'query ($id: ID!) { listFileNodes(filter: { requestId: { eq: $id } }, limit: 500) { items { id name state } nextToken } }',
  'query ($id: ID!) { listReleasesByRequest(requestId: $id, limit: 500) { items { id } nextToken } }',
  'query ($id: ID!) { listEventsByRequest(requestId: $id, limit: 500) { items { id type occurredAt actor payloadJson } nextToken } }',
];

interface Saver {
  /**
   * saves a second over `saves` saves, `lanes` of them side by side, and the service's CPU
   * time per save in ms; with `readBack`, each save followed by the page's reads
   */
  rate: (lanes: number, saves: number, readBack?: boolean) => Promise<{ perSecond: number; cpu: number }>;
  close: () => void;
}

/**
 * Request saves as the request page sends them: an acknowledgment appended to the request's
 * stored events, with the state and dates the page computes and the version it read, over
 * kept-alive connections as a browser holds them. Saves walk the whole tenant, so a request
 * is saved again only after every other one.
 */
async function saver(stack: ServiceStack, count: number): Promise<Saver> {
  const token = stack.mintToken('demo', 'bench-saver', ['rao']);
  const ca = readFileSync(join(stack.dataDir, 'tls', 'ca.pem'));
  const agent = new Agent({ keepAlive: true, maxSockets: 8, ca });
  const post = (body: string) =>
    new Promise<string>((resolve, reject) => {
      const req = request(`${stack.url}/graphql`, { method: 'POST', agent, headers: { 'content-type': 'application/json', authorization: token } }, (res) => {
        let text = '';
        res
          .setEncoding('utf8')
          .on('data', (c: string) => (text += c))
          .on('end', () => resolve(text));
      });
      req.on('error', reject);
      req.end(body);
    });
  const tenantAnswer = JSON.parse(
    await post(JSON.stringify({ query: '{ listTenants { items { id timezone closureDays businessHoursOpen businessHoursClose holidayTogglesJson } } }' })),
  ) as { data: { listTenants: { items: Parameters<typeof tenantBusinessCalendar>[0][] } } };
  const tenant = tenantAnswer.data.listTenants.items[0];
  const context = { calendar: tenantBusinessCalendar(tenant), timeZone: tenantTimeZone(tenant) };
  // what each saved request now holds, as the page would have read it back
  const stored = new Map<number, { version: number; events: string }>();
  let next = 0;
  const read = async (query: string, id: string) => {
    const answer = JSON.parse(await post(JSON.stringify({ query, variables: { id } }))) as { errors?: { message: string }[] };
    if (answer.errors?.length) throw new Error(`read refused: ${answer.errors[0]?.message}`);
  };
  const save = async (readBack: boolean) => {
    const i = 1 + ((next++ * 7919) % count);
    const arrivalAt = arrivalOf(i, count).toISOString();
    const { version, events: eventsText } = stored.get(i) ?? { version: 0, events: '[]' };
    const request = { id: requestId(i), status: 'routed', arrivalAt, clockEventsJson: eventsText, clockVersion: version };
    const { events, state } = recomputeWithEvent(request, { type: 'acknowledgment', date: arrivalAt.slice(0, 10) }, context);
    const eventsJson = JSON.stringify(events);
    const body = JSON.stringify({
      query: SAVE,
      variables: {
        requestId: request.id,
        expectedVersion: version,
        eventsJson,
        clockStateJson: JSON.stringify(state),
        deemedReceiptDate: state.deemedReceipt?.date ?? null,
        initialResponseDue: state.initialResponseDue?.date ?? null,
        substantiveResponseDue: state.substantiveResponseDue?.date ?? null,
        appealWindowEnds: state.appealWindowEnds?.date ?? null,
      },
    });
    const answer = JSON.parse(await post(body)) as { errors?: { message: string }[] };
    if (answer.errors?.length) throw new Error(`save refused: ${answer.errors[0]?.message}`);
    stored.set(i, { version: version + 1, events: eventsJson });
    if (readBack) for (const query of READ_BACK) await read(query, request.id);
  };
  const pid = stack.pid;
  const rate = async (lanes: number, saves: number, readBack = false) => {
    const cpu0 = cpuMs(pid);
    const t0 = performance.now();
    let left = saves;
    await Promise.all(
      Array.from({ length: lanes }, async () => {
        while (left-- > 0) await save(readBack);
      }),
    );
    return { perSecond: saves / ((performance.now() - t0) / 1000), cpu: (cpuMs(pid) - cpu0) / saves };
  };
  await rate(1, 20); // warm-up
  return { rate, close: () => agent.destroy() };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? 0;

const counts = benchSizes(process.argv.slice(2), [1_000, 100_000]);
const stacks: ServiceStack[] = [];
try {
  for (const count of counts) {
    const seeded = performance.now();
    const name = `tenant-bench-${count}`;
    const stack = await startServiceStack({ name, seed: (run, dataDir) => seedBenchTenant(run, dataDir, count) });
    stacks.push(stack);
    serveBlankPage(name);
    const seedSeconds = (performance.now() - seeded) / 1000;
    const exports = [];
    for (let round = 0; round < 3; round++) exports.push(await measureExport(stack, round === 0));
    const rounds = exports.map((e) => `${e.seconds.toFixed(2)} s (${e.anchor.toFixed(0)} ms)`).join(', ');
    // the saves need the service only; no page of this size's is left to count in the next's peak
    await stack.browser.close();
    exports.sort((a, b) => a.seconds - b.seconds);
    const exported = exports[1]!;
    console.log(
      `${count.toLocaleString('en-US')} requests, each with a work order, two files and four audit events (seeded in ${seedSeconds.toFixed(1)} s): ` +
        `export ${exported.seconds.toFixed(2)} s (median of ${exports.length}), ${(exported.bytes / 2 ** 20).toFixed(0)} MiB ZIP, ` +
        `renderer peak ${(Math.max(...exports.map((e) => e.peak)) / 2 ** 20).toFixed(0)} MiB; rounds, each beside a blank page's load: ${rounds}`,
    );
  }
  // every size in turn, round after round, so a busy machine slows them alike
  const savers = await Promise.all(stacks.map((stack, k) => saver(stack, counts[k]!)));
  type Figures = { perSecond: number; cpu: number }[];
  const serial: Figures[] = counts.map(() => []);
  const parallel: Figures[] = counts.map(() => []);
  const readBack: Figures[] = counts.map(() => []);
  for (let round = 0; round < 5; round++)
    for (const [k, s] of savers.entries()) {
      serial[k]!.push(await s.rate(1, 200));
      parallel[k]!.push(await s.rate(8, 200));
      readBack[k]!.push(await s.rate(1, 100, true));
    }
  for (const s of savers) s.close();
  const rateOf = (xs: Figures) => median(xs.map((x) => x.perSecond));
  const cpuOf = (xs: Figures) => median(xs.map((x) => x.cpu));
  const share = (xs: Figures[]) => `${((100 * rateOf(xs.at(-1)!)) / rateOf(xs[0]!)).toFixed(0)} %`;
  console.log(
    "request saves a second (medians of 5 rounds; the service's CPU per save in brackets): " +
      counts
        .map(
          (count, k) =>
            `${count.toLocaleString('en-US')}: ${rateOf(serial[k]!).toFixed(0)} one at a time (${cpuOf(serial[k]!).toFixed(2)} ms), ` +
            `${rateOf(parallel[k]!).toFixed(0)} eight side by side (${cpuOf(parallel[k]!).toFixed(2)} ms), ` +
            `${rateOf(readBack[k]!).toFixed(0)} with the page's reads after each (${cpuOf(readBack[k]!).toFixed(2)} ms)`,
        )
        .join('; ') +
      (counts.length > 1 ? ` — the largest at ${share(serial)} / ${share(parallel)} / ${share(readBack)} of the smallest (goal: within 20 %)` : ''),
  );
} finally {
  for (const stack of stacks) await stack.close();
}
