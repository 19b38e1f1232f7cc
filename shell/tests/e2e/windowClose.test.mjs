// Closing the desktop window asks the page first: the administration page with an unsaved
// letterhead edit has the user asked, Cancel keeping the window and the edit and OK
// closing it; a page with nothing unsaved closes at once. The close is sent the way a
// window manager's close button sends it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { shellFor, runService, signInAsStaff, startService, startShellSession, stopService, typeInto } from "./embeddedFrontEnd.mjs";
import { answerNativeDialog, freePort, freshProfile, newSession, repoRoot, shellsOf, startDriver } from "./webdriver.mjs";

const PASSWORD = "shell demo password";

const closeWindowTool = process.env.LEDGROVE_CLOSE_WINDOW_TOOL ?? path.join(repoRoot, "build/release/shell/ledgrove-e2e-close-window");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The main window: the visible one of the product at least 1024 wide.
function mainWindowId() {
  const run = (...args) => execFileSync("xdotool", args, { encoding: "utf8" });
  for (const id of run("search", "--onlyvisible", "--name", "Ledgrove").trim().split("\n").filter(Boolean)) {
    const m = /Geometry: (\d+)x(\d+)/.exec(run("getwindowgeometry", id));
    if (m && Number(m[1]) >= 1024) return id;
  }
  throw new Error("no main window on the display");
}

const askToClose = () => execFileSync(closeWindowTool, [mainWindowId()]);

async function untilGone(driver, binary) {
  const end = Date.now() + 60000;
  while (shellsOf(driver, binary).length > 0) {
    if (Date.now() > end) throw new Error("the shell did not close");
    await sleep(100);
  }
}

describe("closing the desktop window over unsaved settings", { timeout: 600000 }, () => {
  let profile, dataDir, service, driver, session, shell;

  before(
    async () => {
      profile = freshProfile();
      dataDir = path.join(profile.dir, "service");
      runService(["seed-demo", "--data", dataDir], { LEDGROVE_DEMO_PASSWORD: PASSWORD });
      let url;
      ({ service, url } = await startService(dataDir, await freePort()));
      shell = shellFor(dataDir, url);
      ({ driver, session } = await startShellSession(profile, dataDir, path.join(profile.dir, "saved"), shell));
    },
    { timeout: 300000 },
  );

  after(async () => {
    await session?.close();
    driver?.stop();
    await stopService(service);
    profile?.remove();
  });

  it("asks first: Cancel keeps the window and the edit, OK closes it", async () => {
    await signInAsStaff(session, "tenant-admin@demo.example", PASSWORD);
    await session.post("/url", { url: "ledgrove://localhost/admin" });
    await session.waitFor("return !!document.querySelector('.settings-card [role=tab]')", "the settings card", 60000);
    await session.exec("[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.startsWith('Letterhead'))?.click(); return true;");
    await session.waitFor(
      `const label = [...document.querySelectorAll('.settings-group[data-group="letterhead"] label')].find((l) => l.textContent.startsWith('Agency name'));
       const input = label && (label.control ?? label.querySelector('input'));
       if (input) input.id = 'agency-name';
       return !!input;`,
      "the letterhead panel",
    );
    await typeInto(session, "#agency-name", " - Records Office");
    await session.waitFor("return !!document.querySelector('[role=tab][aria-label$=\"(unsaved changes)\"]')", "the unsaved mark");

    askToClose();
    await answerNativeDialog("Escape");
    await session.waitFor("return document.getElementById('agency-name')?.value.endsWith(' - Records Office')", "the edit kept");
    assert.ok(shellsOf(driver, shell.binary).length > 0, "the shell is still running");

    askToClose();
    await answerNativeDialog("alt+o");
    await untilGone(driver, shell.binary);
  });
});

describe("closing the desktop window with nothing unsaved", { timeout: 600000 }, () => {
  it("closes at once, asking nothing", async () => {
    const profile = freshProfile();
    const driver = await startDriver(profile.env);
    try {
      const session = await newSession(driver);
      await session.waitFor("return document.getElementById('root')?.childElementCount > 0", "the front end to render");
      askToClose();
      await untilGone(driver);
    } finally {
      driver.stop();
      profile.remove();
    }
  });
});
