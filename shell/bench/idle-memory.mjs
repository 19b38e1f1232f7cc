// Prints the proportional set size (PSS) of the shell's process tree (the shell and its
// web and network processes) a while after start, and again later to show any growth
// while idle, beside the same figures for a minimal WebKitGTK program.
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";

import { freshProfile, shellBinary } from "../tests/e2e/webdriver.mjs";
import { minimalProgram } from "./minimal.mjs";

const settleSeconds = Number(process.env.SETTLE_SECONDS ?? 30);
const idleSeconds = Number(process.env.IDLE_SECONDS ?? 30);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function children() {
  const byParent = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      byParent.set(ppid, [...(byParent.get(ppid) ?? []), Number(name)]);
    } catch {
      // gone meanwhile
    }
  }
  return byParent;
}

// PSS of a process and all its descendants, in MiB.
function treePss(pid) {
  const byParent = children();
  let kib = 0;
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    try {
      const m = readFileSync(`/proc/${p}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      kib += Number(m?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
    stack.push(...(byParent.get(p) ?? []));
  }
  return kib / 1024;
}

async function measure(binary) {
  const profile = freshProfile();
  const child = spawn(binary, [], { env: { ...process.env, ...profile.env }, stdio: "ignore" });
  try {
    await sleep(settleSeconds * 1000);
    const settled = treePss(child.pid);
    await sleep(idleSeconds * 1000);
    return { settled, idle: treePss(child.pid) };
  } finally {
    child.kill("SIGTERM");
    await new Promise((r) => child.once("exit", r));
    profile.remove();
  }
}

const minimal = await measure(minimalProgram());
const shell = await measure(shellBinary);
const line = (name, m) => `${name}: ${m.settled.toFixed(1)} MiB after ${settleSeconds} s, ${m.idle.toFixed(1)} MiB ${idleSeconds} s later`;
console.log("process-tree PSS (shell, web and network processes)");
console.log(`  ${line("minimal WebKitGTK program", minimal)}`);
console.log(`  ${line("shell", shell)}`);
console.log(`  shell / minimal: ${(shell.settled / minimal.settled).toFixed(2)}x; idle growth ${(shell.idle - shell.settled).toFixed(1)} MiB`);
