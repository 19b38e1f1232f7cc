// Loopback benchmark of the per-request search: upload time per file (the text is kept
// and indexed on arrival) and search latency percentiles. Talks only to the service it starts.
// Usage: node service/bench/search-bench.mjs [files] [kilobytes per file] [searches]
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import https from "node:https";
import { join } from "node:path";
import { insertRow, startStandIn } from "../../web/tests/support/standIn.mjs";

const [filesArg, kbArg, searchesArg] = process.argv.slice(2);
const files = Number(filesArg ?? 200);
const kilobytes = Number(kbArg ?? 100);
const searches = Number(searchesArg ?? 50);
let requestId = "";
const standIn = await startStandIn({
  name: "search-bench",
  seed: (run, dir) => {
    run(["tenant", "add", "--data", dir, "--slug", "bench", "--name", "Bench"]);
    requestId = insertRow(dir, "bench", "Request", { status: "assembling" });
  },
});
const { url } = standIn;
const token = standIn.mintToken("bench", "bench-user", ["rao", "reviewer"]);
const ca = readFileSync(join(standIn.dataDir, "tls", "ca.pem"));
const agent = new https.Agent({ keepAlive: true, maxSockets: 4, ca });

function send(target, method, headers, body) {
  return new Promise((resolve, reject) => {
    const req = https.request(target, { method, agent, headers: { ...headers, "content-length": Buffer.byteLength(body) } }, (res) => {
      let data = "";
      res.setEncoding("utf8");
      res.on("data", (c) => (data += c));
      res.on("end", () => (res.statusCode === 200 ? resolve(data) : reject(new Error(`HTTP ${res.statusCode} ${data}`))));
    });
    req.on("error", reject);
    req.end(body);
  });
}

async function gql(query, variables) {
  const answer = JSON.parse(
    await send(new URL("/graphql", url), "POST", { "content-type": "application/json", authorization: token }, JSON.stringify({ query, variables })),
  );
  if (answer.errors) throw new Error(answer.errors[0].message);
  return answer.data;
}

const words = ["board", "minutes", "street", "permit", "budget", "memo", "report", "officer", "crash", "village", "water", "road"];
function body(i) {
  let text = "";
  let n = i * 7919;
  while (text.length < kilobytes * 1024) {
    n = (n * 1103515245 + 12345) % 2147483648;
    text += words[n % words.length] + (n % 17 === 0 ? ".\n" : " ");
    if (i % 10 === 0 && text.length > (kilobytes * 1024) / 2 && !text.includes("Jane Doe")) text += "Jane Doe ";
  }
  return Buffer.from(text);
}

try {
  const uploadStart = performance.now();
  for (let i = 0; i < files; i++) {
    const bytes = body(i);
    const created = await gql(
      'mutation ($r: ID!, $n: String!, $s: Int!, $h: String) { createFileNode(requestId: $r, name: $n, contentType: "text/plain", size: $s, contentHash: $h) { id } }',
      { r: requestId, n: `file-${i}.txt`, s: bytes.length, h: createHash("sha256").update(bytes).digest("hex") },
    );
    const grant = JSON.parse((await gql("mutation ($id: ID!) { getFileUploadUrl(fileNodeId: $id) }", { id: created.createFileNode.id })).getFileUploadUrl);
    await send(grant.url, "PUT", { "content-type": "text/plain", "x-amz-checksum-sha256": grant.checksumSha256 }, bytes);
  }
  const uploadMs = performance.now() - uploadStart;

  const search = "query ($r: ID!, $t: String!) { searchRequestFiles(requestId: $r, term: $t) }";
  const latencies = [];
  let hits = 0;
  for (let i = 0; i < searches; i++) {
    const t0 = performance.now();
    const reply = JSON.parse((await gql(search, { r: requestId, t: i % 2 === 0 ? "jane doe" : "officer crash" })).searchRequestFiles);
    latencies.push(performance.now() - t0);
    if (i === 0) hits = reply.hits.length;
  }
  latencies.sort((a, b) => a - b);
  const pct = (p) => latencies[Math.min(latencies.length - 1, Math.floor((p / 100) * latencies.length))].toFixed(1);
  console.log(`${files} text files of ${kilobytes} KB in one request: upload, scan, keep and index ${(uploadMs / files).toFixed(1)} ms per file`);
  console.log(`search (${searches} queries, two phrases; "jane doe" in ${hits} files): p50 ${pct(50)} ms  p99 ${pct(99)} ms`);
  agent.destroy();
} finally {
  await standIn.stop();
}
