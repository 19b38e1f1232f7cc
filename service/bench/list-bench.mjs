// Loopback benchmark of the request log's list query: requests per second and latency
// percentiles, for the service and then, measured the same way, for its anchor: a
// graphql-js server holding the same rows in memory that checks the same access token's
// signature, expiry and tenant on every call (when GRAPHQL_DIR is given).
// Bounded in count and time; talks only to the servers it starts.
// Usage: node service/bench/list-bench.mjs [requests] [connections] [GRAPHQL_DIR]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import https from "node:https";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { insertRows, startStandIn } from "../../web/tests/support/standIn.mjs";

const [totalArg, concurrencyArg, graphqlDir] = process.argv.slice(2);
const total = Number(totalArg ?? 2000);
const concurrency = Number(concurrencyArg ?? 8);

// the 2,000 requests, written straight to the store before it serves
const SEEDED = 2000;
const channels = ["email", "portal", "paper", "phone"];
const statuses = ["intake", "routed", "assembling", "responded", "closed"];
const seeded = Array.from({ length: SEEDED }, (_, i) => {
  const day = String(1 + (i % 28)).padStart(2, "0");
  return {
    displayId: `REQ-2026-${String(i + 1).padStart(4, "0")}`,
    status: statuses[i % 5],
    requesterName: `Requester ${i}`,
    requesterEmail: `requester${i}@example.org`,
    channel: channels[i % 4],
    arrivalAt: `2026-11-${day}T14:00:00Z`,
    initialResponseDue: `2026-12-${day}`,
    assignedRao: "bench-user",
    sourceText: "All inspection reports for 12 Main Street, 2019 to date.",
    clockStateJson: '{"clockState":"running"}',
  };
});
const standIn = await startStandIn({
  name: "list-bench",
  seed: (run, dir) => {
    run(["add-tenant", "--data", dir, "--id", "bench"]);
    if (insertRows(dir, "bench", "Request", seeded) !== SEEDED) throw new Error(`seeding the ${SEEDED} requests failed`);
  },
});
const caFile = join(standIn.dataDir, "tls", "ca.pem");
const signingKeyFile = join(standIn.dataDir, "keys", "token-signing-key.pem");
const token = standIn.run(["mint-token", "--data", standIn.dataDir, "--tenant", "bench", "--sub", "bench-user", "--groups", "rao", "--roles", "rao"]).trim();
const ca = readFileSync(caFile);
let deadline = Date.now() + 60_000;
let agent = new https.Agent({ keepAlive: true, maxSockets: concurrency, ca });
let endpoint = new URL("/graphql", standIn.url);

function post(query, variables) {
  const body = JSON.stringify({ query, variables });
  return new Promise((resolve, reject) => {
    const req = https.request(
      endpoint,
      {
        method: "POST",
        agent,
        headers: { "content-type": "application/json", authorization: token, "content-length": Buffer.byteLength(body) },
      },
      (res) => {
        let data = "";
        res.setEncoding("utf8");
        res.on("data", (c) => (data += c));
        res.on("end", () => (res.statusCode === 200 ? resolve(JSON.parse(data)) : reject(new Error(`HTTP ${res.statusCode}`))));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

// what the request log sends: a filtered page of 100 requests with the columns it shows
const fields = "id displayId status requesterName channel arrivalAt initialResponseDue substantiveResponseDue assignedRao updatedAt";
const list = `query ($filter: ModelRequestFilterInput, $limit: Int, $nextToken: String) { listRequests(filter: $filter, limit: $limit, nextToken: $nextToken) { items { ${fields} } nextToken __typename } }`;
const vars = { filter: { and: [{ status: { ne: "closed" } }, { or: [{ channel: { eq: "email" } }, { channel: { eq: "portal" } }] }] }, limit: 100 };
// Warm-up, a closed loop over `concurrency` connections, then an open loop at 200 a second
// with the CPU the server `pid` spent on it; returns the open loop's p99 and CPU per request.
async function measure(label, pid) {
  deadline = Date.now() + 60_000;
  for (let i = 0; i < 50; i++) await post(list, vars); // warm-up
  // both servers answer the same full page, or the figures compare nothing
  const first = await post(list, vars);
  const items = first.data?.listRequests?.items;
  if (first.errors || !Array.isArray(items) || items.length !== 100 || !first.data.listRequests.nextToken)
    throw new Error(`${label}: the list query did not answer a full page of 100 rows with a next token`);

  const latencies = [];
  let sent = 0;
  const started = process.hrtime.bigint();
  async function worker() {
    while (sent < total && Date.now() < deadline) {
      sent++;
      const t0 = process.hrtime.bigint();
      const res = await post(list, vars);
      if (res.errors) throw new Error(res.errors[0].message);
      latencies.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
  }
  await Promise.all(Array.from({ length: concurrency }, worker));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  latencies.sort((a, b) => a - b);
  const pct = (p) => latencies[Math.min(latencies.length - 1, Math.floor((p / 100) * latencies.length))].toFixed(2);
  console.log(`${label}: request log query (100 rows of 2,000 requests, filter and/or, ${concurrency} connections): ${latencies.length} requests`);
  console.log(`  requests/s: ${(latencies.length / seconds).toFixed(0)}`);
  console.log(`  latency ms: p50 ${pct(50)}  p99 ${pct(99)}`);

  // The server's own CPU time (user + system) from the kernel's accounting, in ms.
  const ticksPerMs = 100 / 1000; // USER_HZ is 100 on Linux
  function serviceCpuMs() {
    if (!pid) return undefined;
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    return (Number(fields[11]) + Number(fields[12])) / ticksPerMs;
  }

  // Open loop: one request every 5 ms whatever the answers do, latency counted from each
  // request's scheduled send time, so a stall shows in the figures instead of slowing the sender.
  const rate = 200;
  const openTotal = Math.min(total, rate * 10);
  const openLatencies = [];
  const cpuBefore = serviceCpuMs();
  const openStart = performance.now() + 50;
  await new Promise((resolve, reject) => {
    let done = 0;
    const sendAt = (i) => {
      const due = openStart + (i * 1000) / rate;
      setTimeout(
        () => {
          post(list, vars)
            .then((res) => {
              if (res.errors) throw new Error(res.errors[0].message);
              openLatencies.push(performance.now() - due);
              if (++done === openTotal) resolve();
            })
            .catch(reject);
          if (i + 1 < openTotal && Date.now() < deadline + 30_000) sendAt(i + 1);
        },
        Math.max(0, due - performance.now()),
      );
    };
    sendAt(0);
  });
  const cpuAfter = serviceCpuMs();
  openLatencies.sort((a, b) => a - b);
  const openPct = (p) => openLatencies[Math.min(openLatencies.length - 1, Math.floor((p / 100) * openLatencies.length))].toFixed(2);
  console.log(`  open loop at ${rate}/s: ${openLatencies.length} requests, latency from scheduled send ms: p50 ${openPct(50)}  p99 ${openPct(99)}`);
  if (cpuBefore !== undefined && cpuAfter !== undefined)
    console.log(`  CPU per request at ${rate}/s: ${((cpuAfter - cpuBefore) / openLatencies.length).toFixed(2)} ms (${os.cpus().length} cores here)`);
  return {
    p99: Number(openPct(99)),
    cpu: cpuBefore !== undefined && cpuAfter !== undefined ? (cpuAfter - cpuBefore) / openLatencies.length : undefined,
  };
}

try {
  const served = await measure("service", String(standIn.process.pid));
  agent.destroy();

  // The anchor: the same rows, read back from the service, served from memory by graphql-js.
  if (graphqlDir) {
    const scratch = mkdtempSync(join(os.tmpdir(), "ledgrove-list-anchor-"));
    const rowsFile = join(scratch, "rows.json");
    const all = `query ($limit: Int, $nextToken: String) { listRequests(limit: $limit, nextToken: $nextToken) { items { ${fields} tenantId } nextToken } }`;
    agent = new https.Agent({ keepAlive: true, maxSockets: concurrency, ca });
    const rows = [];
    for (let nextToken = null; ;) {
      const page = (await post(all, { limit: 1000, nextToken })).data.listRequests;
      rows.push(...page.items);
      if (!(nextToken = page.nextToken)) break;
    }
    writeFileSync(rowsFile, JSON.stringify(rows));
    agent.destroy();
    const here = dirname(fileURLToPath(import.meta.url));
    const anchor = spawn(process.execPath, [join(here, "graphql-anchor.mjs"), graphqlDir, rowsFile, dirname(caFile), signingKeyFile], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    try {
      const line = await new Promise((resolve, reject) => {
        anchor.once("exit", (code) => reject(new Error(`the graphql-js anchor exited with ${code}`)));
        createInterface({ input: anchor.stdout }).once("line", resolve);
      });
      endpoint = new URL("/graphql", line.replace(/^ready /, ""));
      agent = new https.Agent({ keepAlive: true, maxSockets: concurrency, ca });
      const anchored = await measure("graphql-js over the same rows in memory", String(anchor.pid));
      agent.destroy();
      const ratio = served.cpu !== undefined && anchored.cpu ? (served.cpu / anchored.cpu).toFixed(2) : "?";
      console.log(
        `service against graphql-js at 200/s: p99 ${served.p99.toFixed(2)} ms vs ${anchored.p99.toFixed(2)} ms; ` +
          `CPU per request ${served.cpu?.toFixed(2)} ms vs ${anchored.cpu?.toFixed(2)} ms, ratio ${ratio} (goal: p99 <= 5 ms, ratio <= 0.5)`,
      );
    } finally {
      anchor.kill("SIGTERM");
      rmSync(scratch, { recursive: true, force: true });
    }
  }
} finally {
  await standIn.stop();
}
