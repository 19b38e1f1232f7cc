// The watched-folder panel in the real shell against the real stand-in service: files
// copied into the watched folder are offered, uploaded into a work order in progress and
// read back from the service. The test window is handed this service's outputs file when
// it starts.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, symlinkSync, truncateSync, writeFileSync, writeSync, closeSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { insertRow as insertStandInRow, startStandIn } from "../../../web/tests/support/standIn.mjs";
import { shellFor } from "./embeddedFrontEnd.mjs";
import { freshProfile, newSession, repoRoot, startDriver } from "./webdriver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PASSWORD = "shell e2e demo password";

async function startService() {
  const { url, dataDir, run, stop } = await startStandIn({ name: "e2e-service", demo: { password: PASSWORD } });
  const ca = readFileSync(path.join(dataDir, "tls", "ca.pem"));
  const fetchText = (address, { method = "GET", headers = {}, body } = {}) =>
    new Promise((resolve, reject) => {
      const req = https.request(address, { method, ca, headers }, (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c)).on("end", () => resolve(Buffer.concat(chunks)));
      });
      req.on("error", reject);
      req.end(body);
    });
  const graphql = async (query, variables = {}) => {
    const token = run(["mint-token", "--data", dataDir, "--tenant", "demo", "--sub", "sam-supervisor", "--roles", "supervisor"]).trim();
    const answer = JSON.parse(
      String(
        await fetchText(`${url}/graphql`, {
          method: "POST",
          headers: { "content-type": "application/json", authorization: token },
          body: JSON.stringify({ query, variables }),
        }),
      ),
    );
    assert.equal(answer.errors, undefined, JSON.stringify(answer.errors));
    return answer.data;
  };
  const insertRow = (model, fields) => insertStandInRow(dataDir, "demo", model, fields);
  return { url, dataDir, run, graphql, insertRow, fetchText, stop };
}

describe("the watched-folder panel in the shell", { timeout: 600000 }, () => {
  let service, shell, profile, driver, session, folder, requestId, workOrderId;

  const el = async (using, value) => Object.values(await session.post("/element", { using, value }))[0];
  const byText = (tag, text) => el("xpath", `//${tag}[normalize-space()=${JSON.stringify(text)}]`);
  const panelText = () => session.exec("return document.querySelector('.wf-panel')?.innerText ?? ''");
  const rowState = (name) =>
    session.exec(
      "const li = [...document.querySelectorAll('.wf-item')].find((e) => e.querySelector('.wf-name').textContent === arguments[0]); return li ? li.dataset.status : null;",
      [name],
    );
  const waitForState = (name, status, ms = 60000) =>
    session.waitFor(
      `return [...document.querySelectorAll('.wf-item')].some((e) => e.querySelector('.wf-name').textContent === ${JSON.stringify(name)} && e.dataset.status === ${JSON.stringify(status)})`,
      `${name} ${status}`,
      ms,
    );

  async function attachAndUpload(name, outcome = "done") {
    await waitForState(name, "ready");
    const picker = await el("css selector", `select[aria-label=${JSON.stringify(`Attach ${name} to request`)}]`);
    await session.post(`/element/${picker}/click`);
    const option = await el(
      "xpath",
      `//select[@aria-label=${JSON.stringify(`Attach ${name} to request`)}]/option[normalize-space()='REQ-2026-0301 — Dana Reyes']`,
    );
    await session.post(`/element/${option}/click`);
    await session.post(`/element/${await byText("button", "Upload selected")}/click`);
    await waitForState(name, outcome);
  }

  async function storedBytes(name) {
    const data = await service.graphql(
      "query L($f: ModelFileNodeFilterInput) { listFileNodes(filter: $f, limit: 500) { items { id name state workOrderId } } }",
      { f: { requestId: { eq: requestId } } },
    );
    const file = data.listFileNodes.items.find((f) => f.name === name && f.state !== "discarded");
    assert.ok(file, `${name} is in custody`);
    assert.equal(file.workOrderId, workOrderId);
    const issued = (await service.graphql('mutation U($id: ID!) { getFileRenderUrl(fileNodeId: $id, renderKind: "download") }', { id: file.id }))
      .getFileRenderUrl;
    return service.fetchText((typeof issued === "string" ? JSON.parse(issued) : issued).url);
  }

  before(async () => {
    service = await startService();
    shell = shellFor(service.dataDir, service.url);
    requestId = service.insertRow("Request", { displayId: "REQ-2026-0301", status: "routed", requesterName: "Dana Reyes", sourceText: "" });
    workOrderId = service.insertRow("WorkOrder", { requestId, deptId: "records-dept", sequence: 1, status: "in_progress" });

    profile = freshProfile();
    folder = path.join(profile.dir, "Scans");
    mkdirSync(folder);
    const config = path.join(profile.env.XDG_CONFIG_HOME, "org.ledgrove.desk");
    mkdirSync(config, { recursive: true });
    writeFileSync(path.join(config, "watched-folder.json"), JSON.stringify({ path: folder }));

    driver = await startDriver({ ...profile.env, ...shell.env });
    session = await newSession(
      driver,
      ["--automation", `--service-certificate=${path.join(service.dataDir, "tls", "server.pem")}`, "--service-host=127.0.0.1"],
      120000,
      shell.binary,
    );
    await session.waitFor("return !!document.querySelector('[data-amplify-authenticator] input[name=username]')", "the sign-in form", 60000);
    await session.post(`/element/${await el("css selector", "[data-amplify-authenticator] input[name=username]")}/value`, { text: "rao@demo.example" });
    await session.post(`/element/${await el("css selector", "[data-amplify-authenticator] input[name=password]")}/value`, { text: PASSWORD });
    await session.post(`/element/${await el("css selector", "[data-amplify-authenticator] button[type=submit]")}/click`);
    await session.waitFor("return !!document.querySelector('.shell-root .topbar')", "the workspace", 60000);
  });

  after(async () => {
    await session?.close();
    driver?.stop();
    profile?.remove();
    await service?.stop();
  });

  it("offers a copied file, uploads it into the chosen work order, and the service holds its bytes", async () => {
    const scan = path.join(profile.dir, "incoming.pdf");
    writeFileSync(scan, "%PDF-1.7\n" + "scanned page one\n".repeat(200));
    copyFileSync(scan, path.join(folder, "Scan 0001.pdf"));
    await session.waitFor("return !!document.querySelector('.wf-panel')", "the panel to open");
    assert.match(await panelText(), new RegExp(`Watching ${folder}`));
    await attachAndUpload("Scan 0001.pdf");
    assert.deepEqual(await storedBytes("Scan 0001.pdf"), readFileSync(scan));

    copyFileSync(scan, path.join(folder, "Scan 0001 copy.pdf"));
    await waitForState("Scan 0001 copy.pdf", "duplicate");
    assert.match(await panelText(), /Scan 0001 copy\.pdf\s*Already uploaded — skipped/);
    const shot = Buffer.from(await session.get("/screenshot"), "base64");
    mkdirSync(path.join(repoRoot, "web/test-results"), { recursive: true });
    writeFileSync(path.join(repoRoot, "web/test-results/shell-watched-folder.png"), shot);
  });

  it("offers a file saved under a temporary name once, under its final name", async () => {
    const temporary = path.join(folder, "~scan0002.tmp");
    writeFileSync(temporary, "%PDF-1.7\nsecond scan\n");
    await sleep(300);
    renameSync(temporary, path.join(folder, "Scan 0002.pdf"));
    await waitForState("Scan 0002.pdf", "ready");
    const names = await session.exec("return [...document.querySelectorAll('.wf-name')].map((e) => e.textContent)");
    assert.ok(!names.includes("~scan0002.tmp"), JSON.stringify(names));
    await attachAndUpload("Scan 0002.pdf");
    assert.equal(String(await storedBytes("Scan 0002.pdf")), "%PDF-1.7\nsecond scan\n");
  });

  it("a file removed after it was offered reads Failed, with why", async () => {
    writeFileSync(path.join(folder, "Misfiled.pdf"), "%PDF-1.7\nmisfiled\n");
    await waitForState("Misfiled.pdf", "ready");
    rmSync(path.join(folder, "Misfiled.pdf"));
    await attachAndUpload("Misfiled.pdf", "failed");
    const note = await session.exec(
      "return [...document.querySelectorAll('.wf-item')].find((e) => e.querySelector('.wf-name').textContent === 'Misfiled.pdf').querySelector('.wf-state').title",
    );
    assert.equal(note, "The file is no longer in the watched folder.");
  });

  it("twenty files dropped at once make one listing round", async () => {
    // counts the data service's listings the page sends from here on
    await session.exec(`
      window.__listings = [];
      const send = window.fetch;
      window.fetch = (input, init) => {
        const body = typeof init?.body === "string" ? init.body : "";
        for (const m of body.matchAll(/(list[A-Z][A-Za-z]+)[ ]*[(]/g)) window.__listings.push(m[1]);
        return send(input, init);
      };
      return true;`);
    const batch = path.join(profile.dir, "batch");
    mkdirSync(batch);
    const names = Array.from({ length: 20 }, (_, i) => `Batch ${String(i + 1).padStart(2, "0")}.pdf`);
    for (const name of names) writeFileSync(path.join(batch, name), `%PDF-1.7\n${name}\n`);
    // one rename per file into the folder: the watcher reports them as one batch
    for (const name of names) renameSync(path.join(batch, name), path.join(folder, name));
    for (const name of names) await waitForState(name, "ready");
    const listings = await session.exec("return window.__listings");
    const rounds = (name) => listings.filter((l) => l === name).length;
    assert.deepEqual([rounds("listFileNodes"), rounds("listWorkOrders"), rounds("listRequests")], [1, 1, 1], JSON.stringify(listings));
  });

  it("waits for a file written in three parts and uploads it whole", async () => {
    const target = path.join(folder, "Slow scan.pdf");
    const parts = ["%PDF-1.7\npage 1\n".repeat(300), "page 2\n".repeat(300), "page 3\n%%EOF\n"];
    const fd = openSync(target, "w");
    for (const [i, part] of parts.entries()) {
      writeSync(fd, part);
      if (i < parts.length - 1) await sleep(700);
    }
    closeSync(fd);
    assert.equal(await rowState("Slow scan.pdf"), "detected", "still being checked right after the last part");
    await attachAndUpload("Slow scan.pdf");
    assert.equal(String(await storedBytes("Slow scan.pdf")), parts.join(""));
  });

  it("signing out empties the panel and hides it: the next user on this desk sees none of it", async () => {
    writeFileSync(path.join(folder, "Before sign-out.pdf"), "%PDF-1.7\nleft behind\n");
    await waitForState("Before sign-out.pdf", "ready");
    await session.post(`/element/${await el("css selector", ".usermenu-trigger")}/click`);
    await session.post(`/element/${await byText("button", "Sign out")}/click`);
    await session.waitFor("return !!document.querySelector('[data-amplify-authenticator] input[name=username]')", "the sign-in form", 60000);
    await session.waitFor("return document.querySelectorAll('.wf-item').length === 0", "the panel to empty");
    assert.equal(await session.exec("return getComputedStyle(document.querySelector('.wf')).display"), "none", "no button on the sign-in screen");
  });

  it("checks files that arrived signed out again at sign-in, and never offers one the shell refuses", async () => {
    // signed out since the last test: the custody and the work orders cannot be listed now
    const outside = path.join(profile.dir, "outside.pdf");
    writeFileSync(outside, "%PDF-1.7\nnot in the folder\n");
    copyFileSync(path.join(profile.dir, "incoming.pdf"), path.join(folder, "Scan 0001 again.pdf"));
    writeFileSync(path.join(folder, "Fresh.pdf"), "%PDF-1.7\nfresh\n");
    symlinkSync(outside, path.join(folder, "Elsewhere.pdf"));
    const huge = path.join(folder, "Huge.pdf");
    writeFileSync(huge, "");
    truncateSync(huge, 101 * 1024 * 1024);
    // the panel is out of sight, but its rows are there
    await waitForState("Scan 0001 again.pdf", "ready");
    await waitForState("Fresh.pdf", "ready");
    await waitForState("Elsewhere.pdf", "refused");
    await waitForState("Huge.pdf", "refused");

    await session.post(`/element/${await el("css selector", "[data-amplify-authenticator] input[name=username]")}/value`, { text: "rao@demo.example" });
    await session.post(`/element/${await el("css selector", "[data-amplify-authenticator] input[name=password]")}/value`, { text: PASSWORD });
    await session.post(`/element/${await el("css selector", "[data-amplify-authenticator] button[type=submit]")}/click`);
    await session.waitFor("return !!document.querySelector('.shell-root .topbar')", "the workspace", 60000);

    // the copy of a file in custody is found out now, and the new one can be attached
    await waitForState("Scan 0001 again.pdf", "duplicate");
    await session.waitFor(
      "return [...document.querySelectorAll('select[aria-label=\"Attach Fresh.pdf to request\"] option')].some((o) => o.textContent === 'REQ-2026-0301 — Dana Reyes')",
      "the request picker filled",
    );
    const rows = await session.exec(
      "return Object.fromEntries([...document.querySelectorAll('.wf-item')].map((e) => [e.querySelector('.wf-name').textContent, e.innerText.replace(/\\s+/g, ' ').trim()]))",
    );
    assert.match(rows["Elsewhere.pdf"], /Not offered — file is outside the watched folder$/);
    assert.match(rows["Huge.pdf"], /Not offered — file is too large to read \(over 100 MiB\)$/);
    assert.match(rows["Scan 0001 again.pdf"], /Already uploaded — skipped$/);
    assert.equal(await session.exec("return document.querySelectorAll('.wf-item[data-status=refused] select').length"), 0);
  });
});
