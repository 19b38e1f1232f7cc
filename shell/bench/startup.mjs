// Prints how long the shell takes from being started to its page's first load event, beside
// a minimal WebKitGTK program loading a small page, the two taking turns over several cold
// starts (each start with a fresh profile), and the shell's figure over the bare view's.
// Both are started the same way, through WebDriver, so both figures hold the session's start.
// With BASELINE_SHELL set to another build of the shell, that build takes its turn too, so
// a change is measured against the build before it on the same machine at the same time.
// Each round prints the machine's load average beside it: a busy machine slows both.
import os from "node:os";

import { freshProfile, newSession, shellBinary, startDriver } from "../tests/e2e/webdriver.mjs";
import { minimalProgram } from "./minimal.mjs";

const runs = Number(process.env.RUNS ?? 7);
const baseline = process.env.BASELINE_SHELL;

// `binary` started by WebDriver, from the session's request to its page's load event
async function start(binary) {
  const profile = freshProfile();
  const driver = await startDriver(profile.env);
  try {
    const started = Date.now();
    const session = await newSession(driver, ["--automation"], undefined, binary);
    await session.waitFor("return document.readyState === 'complete'", "the page to load");
    const [origin, page] = await session.exec("const nav = performance.getEntriesByType('navigation')[0]; return [performance.timeOrigin, nav.loadEventEnd];");
    await session.close();
    return { total: origin + page - started, page };
  } finally {
    driver.stop();
    profile.remove();
  }
}

const program = minimalProgram();
const shell = [];
const before = [];
const bare = [];
const ms = (x) => `${x.total.toFixed(0)} ms (page ${x.page.toFixed(0)})`;
for (let i = 0; i < runs; i++) {
  const load = os.loadavg()[0].toFixed(1);
  shell.push(await start(shellBinary));
  if (baseline) before.push(await start(baseline));
  bare.push(await start(program));
  const ratio = (x) => (x.total / bare[i].total).toFixed(3);
  const others = baseline ? `, baseline ${ms(before[i])} ${ratio(before[i])}x` : "";
  console.log(`round ${i + 1}: load ${load}; shell ${ms(shell[i])} ${ratio(shell[i])}x${others}, bare ${ms(bare[i])}`);
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const summary = (name, xs) => {
  const totals = xs.map((x) => x.total);
  const bareTotals = bare.map((x) => x.total);
  const ratios = totals.map((t, i) => t / bareTotals[i]);
  console.log(
    `${name} / bare web view: ${(median(totals) / median(bareTotals)).toFixed(3)}x of the medians (${median(totals).toFixed(0)} / ${median(bareTotals).toFixed(0)} ms); ` +
      `by turn median ${median(ratios).toFixed(3)}x, ${Math.min(...ratios).toFixed(3)}–${Math.max(...ratios).toFixed(3)}x over ${runs} runs; ` +
      `navigation to load event median ${median(xs.map((x) => x.page)).toFixed(0)} ms (bare ${median(bare.map((x) => x.page)).toFixed(0)} ms)`,
  );
};
summary("shell", shell);
if (baseline) summary("baseline", before);
