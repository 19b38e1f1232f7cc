// The court-record packet saved by the real shell: a staff user opens a request against a
// started service, presses the packet button, and the PDF on disk holds the request's
// record, its letter and its non-Latin text as typed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { shellFor, runService as run, signInAsStaff, startService, startShellSession, stopService } from "./embeddedFrontEnd.mjs";
import { freePort, freshProfile } from "./webdriver.mjs";
import { insertRow } from "../../../web/tests/support/standIn.mjs";

const PASSWORD = "shell demo password";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("the court-record packet in the shell", { timeout: 600000 }, () => {
  let profile, dataDir, service, url, driver, session, saveDir, requestId;

  before(
    async () => {
      profile = freshProfile();
      dataDir = path.join(profile.dir, "service");
      saveDir = path.join(profile.dir, "saved");
      mkdirSync(saveDir);
      run(["seed-demo", "--data", dataDir], { LEDGROVE_DEMO_PASSWORD: PASSWORD });
      const insert = (model, fields) => insertRow(dataDir, "demo", model, fields);
      requestId = insert("Request", {
        displayId: "REQ-2025-0042",
        status: "routed",
        requesterName: "Zoë Ñúñez",
        channel: "email",
        sourceText: "Police logs for “March”\twith notes — Αθήνα, Москва",
        arrivalAt: "2025-03-04T15:00:00.000Z",
      });
      insert("Letter", {
        requestId,
        kind: "acknowledgment",
        channel: "email",
        subject: "We received your request",
        body: "Dear Zoë,\n\nThank you.",
        sentAt: "2025-03-05T14:30:00.000Z",
      });
      insert("Event", { type: "letter.sent", occurredAt: "2025-03-05T14:30:00.000Z", requestId, actor: "system" });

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

  it("saves the packet as a PDF whose text reads as typed", async () => {
    await signInAsStaff(session, "rao@demo.example", PASSWORD);
    await session.post("/url", { url: `ledgrove://localhost/requests/${requestId}` });
    await session.waitFor("return !!document.querySelector('.rd-packet button')", "the request page", 60000);
    await session.exec("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Got it')?.click(); return true;");
    await session.click(".rd-packet button");

    const file = path.join(saveDir, "article-78-packet-req-2025-0042.pdf");
    // complete once the file's end marker is written
    for (const end = Date.now() + 120000; !(existsSync(file) && readFileSync(file).includes("%%EOF")); await sleep(100)) {
      if (Date.now() > end) {
        const banner = await session.exec("return document.querySelector('.rd-page')?.innerText ?? ''");
        assert.fail(`no packet among ${readdirSync(saveDir).join(", ") || "nothing"}; page: ${banner}`);
      }
    }
    const text = execFileSync("pdftotext", ["-raw", file, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
    for (const shown of [
      "Article 78 Litigation Packet",
      "Requester: Zoë Ñúñez",
      "Police logs for “March” with notes — Αθήνα, Москва",
      "1. We received your request",
      "Sent: 2025-03-05 09:30 · Acknowledgment · Email",
      "2025-03-05 09:30 — Letter sent — System (system)",
    ]) {
      assert.ok(text.includes(shown), `${shown} in ${text}`);
    }
    assert.equal(await session.exec("return document.querySelector('.rd-packet button').textContent"), "Lawsuit / court record packet");
  });
});
