#!/usr/bin/env node
// Runs every test ctest knows in a build tree, a few processes per test program rather
// than one per test: most of a single test's time is the program's start (loading its
// libraries, and the sanitizers' set-up and leak check), so the suites spend most of their
// CPU there. Each program's tests are split into shards (gtest's own sharding over the
// exact list ctest holds), with the working directory and environment ctest gives them.
// A shard's whole output is shown when it fails. `ctest -R <name>` still runs one test.
// Usage: node scripts/gtest-shards.mjs <build dir> [shards at once, default: one a core]
import { spawn, execFileSync } from "node:child_process";
import { availableParallelism } from "node:os";

const [buildDir, jobsArg] = process.argv.slice(2);
if (!buildDir) {
  console.error("usage: gtest-shards.mjs <build dir> [shards at once]");
  process.exit(2);
}
const jobs = Number(jobsArg) || availableParallelism();
// a hang guard, as ctest's own default, never a speed check
const SHARD_LIMIT_MS = 1_500_000;

const listed = JSON.parse(execFileSync("ctest", ["--test-dir", buildDir, "--show-only=json-v1"], { encoding: "utf8", maxBuffer: 64 << 20 }));

// One group per program, working directory and environment.
const groups = new Map();
for (const test of listed.tests) {
  const props = Object.fromEntries((test.properties ?? []).map((p) => [p.name, p.value]));
  if (props.DISABLED) continue;
  const [program, ...args] = test.command;
  const filter = args.find((a) => a.startsWith("--gtest_filter="));
  if (!filter) throw new Error(`${test.name} is not a GoogleTest case; this runner knows no other kind`);
  const env = props.ENVIRONMENT ?? [];
  const cwd = props.WORKING_DIRECTORY ?? buildDir;
  const key = JSON.stringify([program, cwd, env]);
  if (!groups.has(key)) groups.set(key, { program, cwd, env, names: [] });
  groups.get(key).names.push(filter.slice("--gtest_filter=".length));
}

// Shards small enough that the few long tests (text recognition, large recomputations)
// fall into different ones and every core stays busy to the end, large enough that a
// program's start is paid over many tests.
const shards = [];
for (const g of groups.values()) {
  const count = Math.max(1, Math.min(4 * jobs, Math.ceil(g.names.length / 10)));
  for (let index = 0; index < count; index++) shards.push({ group: g, index, count });
}
// the programs with most tests first, so no long shard starts last
shards.sort((a, b) => b.group.names.length / b.count - a.group.names.length / a.count);

const name = (s) => `${s.group.program.slice(buildDir.length).replace(/^\/+/, "")} ${s.index + 1}/${s.count}`;

function runShard(s) {
  const g = s.group;
  return new Promise((resolve) => {
    const started = Date.now();
    const env = { ...process.env, GTEST_TOTAL_SHARDS: String(s.count), GTEST_SHARD_INDEX: String(s.index) };
    for (const kv of g.env) {
      const at = kv.indexOf("=");
      env[kv.slice(0, at)] = kv.slice(at + 1);
    }
    const child = spawn(g.program, [`--gtest_filter=${g.names.join(":")}`, "--gtest_also_run_disabled_tests"], {
      cwd: g.cwd,
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    const guard = setTimeout(() => child.kill("SIGKILL"), SHARD_LIMIT_MS);
    child.on("close", (code, signal) => {
      clearTimeout(guard);
      const ran = Number(/\[==========\] (\d+) tests? from \d+ test suites? ran/.exec(output)?.[1] ?? 0);
      resolve({ s, ok: code === 0, code, signal, ran, output, seconds: (Date.now() - started) / 1000 });
    });
  });
}

const results = [];
let next = 0;
async function worker() {
  while (next < shards.length) {
    const r = await runShard(shards[next++]);
    results.push(r);
    if (r.ok) console.log(`ok    ${name(r.s).padEnd(50)} ${String(r.ran).padStart(4)} tests ${r.seconds.toFixed(1).padStart(7)} s`);
    else {
      console.log(`FAIL  ${name(r.s)} (${r.signal ?? `exit ${r.code}`})`);
      console.log(r.output);
    }
  }
}
await Promise.all(Array.from({ length: Math.min(jobs, shards.length) }, worker));

// Every test ctest lists ran, in exactly one shard.
let failed = results.some((r) => !r.ok);
for (const g of groups.values()) {
  const ran = results.filter((r) => r.s.group === g).reduce((n, r) => n + r.ran, 0);
  if (ran !== g.names.length && !failed) {
    console.log(`FAIL  ${g.program}: ${ran} tests ran, ctest lists ${g.names.length}`);
    failed = true;
  }
}
const total = results.reduce((n, r) => n + r.ran, 0);
console.log(`${failed ? "FAILED" : "passed"}: ${total} tests in ${results.length} processes`);
process.exit(failed ? 1 : 0);
