// Prints how long the shell takes from being started to its page's first load event, beside
// a minimal WebKitGTK program loading a small page, the two taking turns over several cold
// starts (each shell start with a fresh profile), and the shell's figure over the bare view's.
// The shell is started through WebDriver, so its figure also holds the session's start.
// With BASELINE_SHELL set to another build of the shell, that build takes its turn too, so
// a change is measured against the build before it on the same machine at the same time.
// Each round prints the machine's load average beside it: a busy machine slows both.
import { spawn } from "node:child_process";
import os from "node:os";
import { createInterface } from "node:readline";

import { freshProfile, newSession, shellBinary, startDriver } from "../tests/e2e/webdriver.mjs";
import { minimalProgram } from "./minimal.mjs";

const runs = Number(process.env.RUNS ?? 7);
const baseline = process.env.BASELINE_SHELL;

async function shellStart(binary) {
  const profile = freshProfile();
  const driver = await startDriver(profile.env);
  try {
    const started = Date.now();
    const session = await newSession(driver, undefined, undefined, binary);
    await session.waitFor("return document.readyState === 'complete'", "the page to load");
    const [origin, page] = await session.exec("const nav = performance.getEntriesByType('navigation')[0]; return [performance.timeOrigin, nav.loadEventEnd];");
    await session.close();
    return { total: origin + page - started, page };
  } finally {
    driver.stop();
    profile.remove();
  }
}

async function bareStart(program) {
  const profile = freshProfile();
  try {
    const started = Date.now();
    const child = spawn(program, ["--print-load"], { env: { ...process.env, ...profile.env }, stdio: ["ignore", "pipe", "inherit"] });
    const exited = new Promise((resolve) => child.once("exit", resolve));
    const line = await new Promise((resolve, reject) => {
      createInterface({ input: child.stdout }).once("line", resolve);
      child.once("exit", (code) => reject(new Error(`the minimal web view exited with ${code} before its page loaded`)));
    });
    await exited;
    const [origin, page] = line.split(" ").map(Number);
    return { total: origin + page - started, page };
  } finally {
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
  shell.push(await shellStart(shellBinary));
  if (baseline) before.push(await shellStart(baseline));
  bare.push(await bareStart(program));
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
