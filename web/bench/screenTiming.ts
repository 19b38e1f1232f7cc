// Times a screen of the desk as a person meets it, by address and in-app, beside a blank
// page loaded from the same service in the same round. A screen is ready once its own sign
// is shown, every GraphQL answer it asked for is in, the page has stopped building rows and
// the main thread is idle; the figure is the latest of those moments, read on the page's own
// clock, so the quiet wait that confirms it is not counted.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { CDPSession, Page, Request } from 'playwright-core';
import { web } from '../tests/browser/serviceStack';

export interface Screen {
  name: string;
  path: string;
  /** resolves once the screen shows its own sign of having read (a row, a figure) */
  shown: (page: Page) => Promise<unknown>;
  /** names the moment `shown` resolves, where it is a figure of its own (the log's first rows) */
  firstSign?: string;
  /** resolves once the screen shows it holds everything (every request counted, say) */
  complete?: (page: Page) => Promise<unknown>;
}

export interface Timing {
  ms: number;
  /** when the screen's first sign was shown */
  shownMs: number;
  /** answers asked for, and those that failed or were refused */
  calls: number;
  failed: number;
  /** each failed or refused call: why, and which operation */
  failures: string[];
  /** rows the screen's tables hold, as their row counts say (drawn or not) */
  rows: number;
  heap: number;
  /** the service's answers: the wait for each one's first byte (its time on the service), and the bytes they carried */
  waits: number[];
  answerBytes: number;
  /** where the page's main thread spent its time, when profiled */
  profile?: string[];
}

/** what the page records in every document it loads */
interface Marks {
  benchBusyEnd: number;
  benchDomEnd: number;
}

const QUIET_MS = 500;
const SETTLE_CAP_MS = 15_000;
const LONG = 900_000;
const BLANK = 'bench-blank.html';

/** Serves the anchor's blank page beside the front end of the stack `name`. */
export function serveBlankPage(name: string): void {
  writeFileSync(join(web, 'test-results', `${name}-dist`, BLANK), '<!doctype html><html lang="en"><title>Blank</title></html>');
}

/**
 * Installs the page's marks (end of the last long task, of the last change to the page's
 * content) and makes room for every request's timing, and serves the blank page.
 */
export async function instrument(page: Page, name: string): Promise<void> {
  serveBlankPage(name);
  await page.addInitScript(() => {
    const marks = globalThis as unknown as Marks;
    marks.benchBusyEnd = 0;
    marks.benchDomEnd = 0;
    performance.setResourceTimingBufferSize(1_000_000);
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) marks.benchBusyEnd = Math.max(marks.benchBusyEnd, e.startTime + e.duration);
    }).observe({ type: 'longtask', buffered: true });
    const watch = () =>
      new MutationObserver(() => (marks.benchDomEnd = performance.now())).observe(document.documentElement, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
        attributeFilter: ['aria-rowcount'],
      });
    if (document.documentElement) watch();
    else document.addEventListener('DOMContentLoaded', watch, { once: true });
  });
}

/** Counts the page's GraphQL calls in flight, and those that failed (each with why and which operation). */
function callWatch(page: Page) {
  let inFlight = 0;
  let calls = 0;
  const failures: string[] = [];
  let lastChange = performance.now();
  const isCall = (r: Request) => r.url().includes('/graphql');
  // the first field the call asks for names it well enough: `listRequestRows`, `getRequest`…
  const operation = (r: Request) => {
    try {
      const { query } = JSON.parse(r.postData() ?? '{}') as { query?: unknown };
      return (typeof query === 'string' ? /\{\s*(\w+)/.exec(query)?.[1] : undefined) ?? r.url();
    } catch {
      return r.url();
    }
  };
  const onRequest = (r: Request) => {
    if (!isCall(r)) return;
    inFlight++;
    calls++;
    lastChange = performance.now();
  };
  const onFinished = (r: Request, why: string | undefined) => {
    if (!isCall(r)) return;
    inFlight--;
    if (why !== undefined) failures.push(`${why} (${operation(r)})`);
    lastChange = performance.now();
  };
  const finished = (r: Request) =>
    void r.response().then((res) => {
      const status = res?.status() ?? 0;
      onFinished(r, status >= 400 ? `HTTP ${status}` : undefined);
    });
  const refused = (r: Request) => onFinished(r, r.failure()?.errorText ?? 'refused');
  page.on('request', onRequest);
  page.on('requestfinished', finished);
  page.on('requestfailed', refused);
  return {
    quietFor: () => (inFlight > 0 ? 0 : performance.now() - lastChange),
    counts: () => ({ calls, failures: [...failures] }),
    stop: () => {
      page.off('request', onRequest);
      page.off('requestfinished', finished);
      page.off('requestfailed', refused);
    },
  };
}

/** Waits for the screen to be ready and reads when it became so, in ms after `since` on the page's clock. */
async function readyAfter(page: Page, screen: Screen, since: number, watch: ReturnType<typeof callWatch>): Promise<Timing> {
  await screen.shown(page);
  const shownAt = await page.evaluate(() => performance.now());
  let completeAt = shownAt;
  if (screen.complete) {
    await screen.complete(page);
    completeAt = await page.evaluate(() => performance.now());
  }
  const settleEnd = performance.now() + SETTLE_CAP_MS;
  for (;;) {
    const domQuiet = await page.evaluate(() => performance.now() - (globalThis as unknown as Marks).benchDomEnd);
    if ((watch.quietFor() >= QUIET_MS && domQuiet >= QUIET_MS) || performance.now() > settleEnd) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  // a last idle moment of the main thread, so a task still running is counted
  await page.evaluate(() => new Promise((r) => requestIdleCallback(r, { timeout: 5_000 })));
  const marks = await page.evaluate(() => {
    const m = globalThis as unknown as Marks;
    const calls = (performance.getEntriesByType('resource') as PerformanceResourceTiming[]).filter((e) => e.name.includes('/graphql'));
    const answered = calls.reduce((end, e) => Math.max(end, e.responseEnd), 0);
    const waits = calls.map((e) => e.responseStart - e.requestStart);
    const answerBytes = calls.reduce((n, e) => n + e.encodedBodySize, 0);
    const tables = [...document.querySelectorAll('table[aria-rowcount]')].map((t) => Number(t.getAttribute('aria-rowcount')) - 1);
    const heap = (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0;
    return { answered, waits, answerBytes, busy: m.benchBusyEnd, dom: m.benchDomEnd, rows: tables.reduce((a, b) => a + b, 0), heap };
  });
  const { calls, failures } = watch.counts();
  const readyAt = Math.max(completeAt, marks.answered, marks.busy, marks.dom);
  return {
    ms: readyAt - since,
    shownMs: shownAt - since,
    calls,
    failed: failures.length,
    failures,
    rows: marks.rows,
    heap: marks.heap,
    waits: marks.waits,
    answerBytes: marks.answerBytes,
  };
}

/** From a page that reads no requests, once it is quiet. */
async function quietStart(page: Page, url: string): Promise<void> {
  await page.goto(`${url}/settings/notifications`);
  await page.locator('.shell-root .topbar').waitFor({ timeout: LONG });
  await page.waitForLoadState('networkidle');
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
}
interface CpuProfile {
  nodes: ProfileNode[];
  samples: number[];
  timeDeltas: number[];
}

/** The functions the profile's samples fell in most, by their own time, one line each. */
export function heaviestFunctions(profile: CpuProfile, top = 12): string[] {
  const frames = new Map(profile.nodes.map((n) => [n.id, n.callFrame]));
  const self = new Map<string, number>();
  let total = 0;
  profile.samples.forEach((id, k) => {
    const frame = frames.get(id);
    const us = profile.timeDeltas[k] ?? 0;
    if (!frame || frame.functionName === '(idle)') return;
    total += us;
    const where = frame.url === '' ? '' : ` ${frame.url.split('/').pop()?.split('?')[0] ?? ''}:${frame.lineNumber + 1}`;
    const key = `${frame.functionName || '(anonymous)'}${where}`;
    self.set(key, (self.get(key) ?? 0) + us);
  });
  const lines = [...self.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, top)
    .map(([key, us]) => `      ${(us / 1000).toFixed(0).padStart(6)} ms  ${key}`);
  return [`      ${(total / 1000).toFixed(0).padStart(6)} ms  busy in all`, ...lines];
}

/** The screen opened by its address: from the navigation's start; its main thread profiled where asked. */
export async function byAddress(page: Page, url: string, screen: Screen, profile = false): Promise<Timing> {
  await quietStart(page, url);
  const watch = callWatch(page);
  let cdp: CDPSession | undefined;
  try {
    if (profile) {
      cdp = await page.context().newCDPSession(page);
      await cdp.send('Profiler.enable');
      // a sample every 200 µs: fine enough for the row builders, light enough not to skew them
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    }
    await page.goto(`${url}${screen.path}`, { waitUntil: 'commit' });
    const timing = await readyAfter(page, screen, 0, watch);
    if (cdp) timing.profile = heaviestFunctions(((await cdp.send('Profiler.stop')) as { profile: CpuProfile }).profile);
    return timing;
  } finally {
    watch.stop();
    await cdp?.detach();
  }
}

/** The screen opened through the desk's own menu, as a person would; undefined where the menu has no link to it. */
export async function inApp(page: Page, url: string, screen: Screen): Promise<Timing | undefined> {
  await quietStart(page, url);
  const link = page.locator(`a[href="${screen.path}"]`).first();
  if ((await link.count()) === 0) return undefined;
  const watch = callWatch(page);
  try {
    const since = await page.evaluate(() => performance.now());
    await link.click();
    return await readyAfter(page, screen, since, watch);
  } finally {
    watch.stop();
  }
}

/** The anchor: a blank page from the same service, navigation start to its load event's end. */
export async function blankLoad(page: Page, url: string): Promise<number> {
  await page.goto(`${url}/${BLANK}`);
  return page.evaluate(() => (performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming).loadEventEnd);
}

export interface Round {
  anchor: number;
  address: Map<string, Timing>;
  app: Map<string, Timing | undefined>;
}

/**
 * `rounds` rounds over `screens`, each round a blank-page anchor then every screen by
 * address and in-app in turn, so a busy machine slows the figures and their anchor alike.
 * With LEDGROVE_BENCH_PROFILE=1 the last round's loads by address are profiled as well
 * (the profiler's own cost is in that round's figures).
 */
export async function timeRounds(page: Page, url: string, screens: readonly Screen[], rounds: number): Promise<Round[]> {
  const profiled = process.env['LEDGROVE_BENCH_PROFILE'] === '1';
  const out: Round[] = [];
  for (let r = 0; r < rounds; r++) {
    const round: Round = { anchor: await blankLoad(page, url), address: new Map(), app: new Map() };
    for (const screen of screens) {
      round.address.set(screen.name, await byAddress(page, url, screen, profiled && r === rounds - 1));
      round.app.set(screen.name, await inApp(page, url, screen));
    }
    out.push(round);
  }
  return out;
}

const s = (ms: number) => (ms / 1000).toFixed(2);
const range = (xs: number[]) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted.length === 1 || sorted[0] === sorted.at(-1) ? `${s(sorted[0] ?? 0)} s` : `${s(sorted[0]!)}–${s(sorted.at(-1)!)} s`;
};

/** One line a screen: its range over the rounds by address and in-app, each round's figure beside that round's anchor. */
export function report(rounds: readonly Round[], screens: readonly Screen[]): string[] {
  const lines = [`  blank page (anchor): ${rounds.map((r) => `${r.anchor.toFixed(0)} ms`).join(', ')}`];
  for (const screen of screens) {
    const address = rounds.map((r) => r.address.get(screen.name)).filter((t): t is Timing => t !== undefined);
    const app = rounds.map((r) => r.app.get(screen.name)).filter((t): t is Timing => t !== undefined);
    const last = address.at(-1);
    const failed = [...address, ...app].reduce((n, t) => n + t.failed, 0);
    const perRound = rounds
      .map((r) => {
        const a = r.address.get(screen.name);
        const b = r.app.get(screen.name);
        return `${a ? s(a.ms) : '—'}/${b ? s(b.ms) : '—'} (${r.anchor.toFixed(0)} ms)`;
      })
      .join(', ');
    const first = screen.firstSign
      ? `${screen.firstSign} ${range(address.map((t) => t.shownMs))} by address, ${app.length > 0 ? range(app.map((t) => t.shownMs)) : '—'} in-app; ready `
      : '';
    const waits = [...(last?.waits ?? [])].sort((a, b) => a - b);
    const service =
      waits.length === 0
        ? ''
        : `; the service answered ${((last?.answerBytes ?? 0) / 2 ** 20).toFixed(1)} MiB, first byte after ${s(waits.reduce((a, b) => a + b, 0))} s in all` +
          ` (median ${waits[Math.floor(waits.length / 2)]!.toFixed(0)} ms, longest ${waits.at(-1)!.toFixed(0)} ms a call)`;
    lines.push(
      `  ${screen.name}: ${first}by address ${range(address.map((t) => t.ms))}, in-app ${app.length > 0 ? range(app.map((t) => t.ms)) : 'no menu link'}` +
        ` — ${last?.calls ?? 0} calls, ${last?.rows ?? 0} table rows, heap ${((last?.heap ?? 0) / 2 ** 20).toFixed(0)} MiB` +
        `${failed > 0 ? `, ${failed} CALLS FAILED` : ''}${service}; rounds address/in-app (anchor): ${perRound}`,
    );
    const failures = [...address, ...app].flatMap((t) => t.failures);
    if (failures.length > 0) lines.push(`    failed calls: ${failures.join('; ')}`);
    if (last?.profile) lines.push(`    main thread by address, last round (own time):`, ...last.profile);
  }
  return lines;
}
