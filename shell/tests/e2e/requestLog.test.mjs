// The request log's spreadsheet saved by the real shell: a staff user signs in against a
// started service, filters the log, downloads it, and the file on disk holds exactly the
// rows the page shows; the sign-in registered the computer as the desktop app. The test
// window is handed that service's outputs file when it starts.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import { request } from "node:https";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { shellFor, runService as run, signInAsStaff, startService, startShellSession, stopService, typeInto } from "./embeddedFrontEnd.mjs";
import { freePort, freshProfile } from "./webdriver.mjs";
import { insertRow } from "../../../web/tests/support/standIn.mjs";

const PASSWORD = "shell demo password";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// RFC 4180 cells of one CSV text (quoted cells may hold commas, quotes and line breaks).
function parseCsv(text) {
  const rows = [[]];
  let cell = "",
    quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        cell += '"';
        i++;
      } else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") {
      rows.at(-1).push(cell);
      cell = "";
    } else if (c === "\r" && text[i + 1] === "\n") {
      rows.at(-1).push(cell);
      cell = "";
      rows.push([]);
      i++;
    } else cell += c;
  }
  rows.at(-1).push(cell);
  return rows;
}

describe("the request log's download in the shell", { timeout: 600000 }, () => {
  let profile, dataDir, service, url, driver, session, saveDir;

  before(
    async () => {
      profile = freshProfile();
      dataDir = path.join(profile.dir, "service");
      saveDir = path.join(profile.dir, "saved");
      mkdirSync(saveDir);
      run(["seed-demo", "--data", dataDir, "--no-sample-requests"], { LEDGROVE_DEMO_PASSWORD: PASSWORD });
      const insert = (model, fields) => insertRow(dataDir, "demo", model, fields);
      const police = insert("Department", { name: "Police, Records Unit", slug: "records" });
      const a = insert("Request", {
        displayId: "REQ-2025-0101",
        status: "routed",
        requesterName: '=HYPERLINK("x")',
        channel: "email",
        arrivalAt: "2025-03-03T15:00:00.000Z",
        initialResponseDue: "2025-03-10",
      });
      insert("Request", {
        displayId: "REQ-2025-0102",
        status: "closed",
        requesterName: "Lee, Kim",
        arrivalAt: "2025-03-04T15:00:00.000Z",
        initialResponseDue: "2025-03-11",
      });
      insert("Request", { displayId: "REQ-2025-0103", status: "intake", requesterName: 'Sam "Sandy" Roe', arrivalAt: "2025-03-05T15:00:00.000Z" });
      insert("Request", { displayId: "REQ-2024-0900", status: "closed", requesterName: "Old Filer", arrivalAt: "2024-06-01T15:00:00.000Z" });
      insert("WorkOrder", { requestId: a, deptId: police, sequence: 1, status: "routed", internalDue: "2025-03-07" });

      ({ service, url } = await startService(dataDir, await freePort()));

      ({ driver, session } = await startShellSession(profile, dataDir, saveDir, shellFor(dataDir, url)));
    },
    { timeout: 300000 },
  );

  after(async () => {
    await session?.close();
    driver?.stop();
    await stopService(service);
    profile?.remove();
  });

  it("saves exactly the rows shown, in the order shown", async () => {
    await signInAsStaff(session, "rao@demo.example", PASSWORD);
    await session.post("/url", { url: "ledgrove://localhost/log" });
    await session.waitFor("return document.querySelector('.rl-count')?.textContent === 'Showing 4 of 4 requests'", "the log to load", 60000);
    // the first sign-in opens the role's quick guide over the page; this user has read it
    await session.exec("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Got it')?.click(); return true;");

    // this year's requests only, by status: a filter and a sort the file must follow
    await typeInto(session, "input[type=search][placeholder^='number']", "req-2025");
    await session.waitFor("return document.querySelector('.rl-count')?.textContent === 'Showing 3 of 4 requests'", "the filter", 60000);
    await session.exec("[...document.querySelectorAll('.rl-sort')].find((b) => b.textContent.startsWith('Status')).click(); return true;");

    const shown = await session.exec(
      "return [...document.querySelectorAll('.rl-table tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent))",
    );
    assert.deepEqual(
      shown.map((r) => r[0]),
      ["REQ-2025-0103", "REQ-2025-0101", "REQ-2025-0102"],
    );
    await session.click(".rl-actions button");

    const name = `ledgrove-request-log-${new Date().toISOString().slice(0, 10)}.csv`;
    const file = path.join(saveDir, name);
    for (const end = Date.now() + 60000; !(existsSync(file) && readFileSync(file).length > 0); await sleep(100)) {
      if (Date.now() > end) assert.fail(`no ${name} among ${readdirSync(saveDir).join(", ") || "nothing"}`);
    }
    const text = readFileSync(file, "utf8");
    assert.ok(!text.endsWith("\r\n"), "no line end after the last line");
    const [header, ...rows] = parseCsv(text);
    assert.equal(header.length, 12);
    assert.deepEqual(
      rows.map((r) => [r[0], r[1].replace(/^'(?=[=+\-@])/, "") || "—", r[4], r[5], r[11].replaceAll("; ", ", ") || "—"]),
      shown.map((r) => [r[0], r[1], r[2], r[4], r[6]]),
    );
    // the cells a spreadsheet would misread are guarded and quoted
    assert.ok(text.includes(`REQ-2025-0101,"'=HYPERLINK(""x"")",,Email,Sent to departments,2025-03-03,`), text);
    assert.ok(text.includes(`,"Police, Records Unit"`), text);
  });

  it("registered this computer as the desktop app when the user signed in", async () => {
    const token = run(["mint-token", "--data", dataDir, "--tenant", "demo", "--sub", "e2e-admin", "--roles", "tenant-admin"]).trim();
    const ca = readFileSync(path.join(dataDir, "tls", "ca.pem"));
    const answer = await new Promise((resolve, reject) => {
      const req = request(`${url}/graphql`, { method: "POST", ca, headers: { "content-type": "application/json", authorization: token } }, (res) => {
        let body = "";
        res
          .setEncoding("utf8")
          .on("data", (c) => (body += c))
          .on("end", () => resolve(JSON.parse(body)));
      });
      req.on("error", reject);
      req.end(JSON.stringify({ query: "{ listDevices { items { label registeredBy revoked } } }" }));
    });
    const devices = answer.data.listDevices.items;
    assert.equal(devices.length, 1, JSON.stringify(devices));
    assert.match(devices[0].label, /^Desktop app on Linux$/);
    assert.match(devices[0].registeredBy, /^user:/);
    assert.equal(devices[0].revoked, false);
  });
});
