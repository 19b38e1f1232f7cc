// Prints how long the shell takes from being started to its page's first load event, beside
// a minimal WebKitGTK program loading a small page, the two taking turns over several cold
// starts (each shell start with a fresh profile), and the shell's figure over the bare view's.
// The shell is started through WebDriver, so its figure also holds the session's start.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

import { freshProfile, newSession, startDriver } from "../tests/e2e/webdriver.mjs";
import { minimalProgram } from "./minimal.mjs";

const runs = Number(process.env.RUNS ?? 7);

async function shellStart() {
  const profile = freshProfile();
  const driver = await startDriver(profile.env);
  try {
    const started = Date.now();
    const session = await newSession(driver);
    await session.waitFor("return document.readyState === 'complete'", "the page to load");
    const loaded = await session.exec("const nav = performance.getEntriesByType('navigation')[0]; return performance.timeOrigin + nav.loadEventEnd;");
    await session.close();
    return loaded - started;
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
    return Number(line) - started;
  } finally {
    profile.remove();
  }
}

const program = minimalProgram();
const shell = [];
const bare = [];
for (let i = 0; i < runs; i++) {
  shell.push(await shellStart());
  bare.push(await bareStart(program));
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ratios = shell.map((s, i) => s / bare[i]);
console.log(
  `start to first load event: shell median ${median(shell).toFixed(0)} ms, bare web view median ${median(bare).toFixed(0)} ms over ${runs} runs each`,
);
console.log(
  `shell / bare web view: ${(median(shell) / median(bare)).toFixed(3)}x of the medians; by turn ${Math.min(...ratios).toFixed(3)}–${Math.max(...ratios).toFixed(3)}x`,
);
console.log(`samples shell/bare (ms): ${shell.map((s, i) => `${s.toFixed(0)}/${bare[i].toFixed(0)}`).join(" ")}`);
