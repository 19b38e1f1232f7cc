// Closing the desktop window asks the page first: a page with unsaved work (a leave-page
// listener that cancels) has the user asked, Cancel keeping the window and OK closing it;
// a page with nothing unsaved closes at once. The close is sent the way a window
// manager's close button sends it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { answerNativeDialog, freshProfile, newSession, repoRoot, shellsOf, startDriver } from "./webdriver.mjs";

const closeWindowTool =
  process.env.LEDGROVE_CLOSE_WINDOW_TOOL ?? path.join(repoRoot, "build/release/shell/ledgrove-e2e-close-window");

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

async function untilGone(driver) {
  const end = Date.now() + 20000;
  while (shellsOf(driver).length > 0) {
    if (Date.now() > end) throw new Error("the shell did not close");
    await sleep(100);
  }
}

describe("closing the desktop window", { timeout: 90000 }, () => {
  let profile, driver, session;

  before(async () => {
    profile = freshProfile();
    driver = await startDriver(profile.env);
    session = await newSession(driver);
    await session.waitFor("return document.getElementById('root')?.childElementCount > 0", "the front end to render");
  });

  after(async () => {
    await session?.close();
    driver?.stop();
    profile?.remove();
  });

  it("asks a page with unsaved work: Cancel keeps the window and the page, OK closes it", async () => {
    // what the settings pages do while a change is unsaved
    await session.exec(`
      window.__closeAsked = 0;
      window.addEventListener('beforeunload', (e) => { window.__closeAsked += 1; e.preventDefault(); e.returnValue = ''; });
      return true;`);

    askToClose();
    await answerNativeDialog("Escape");
    await session.waitFor("return window.__closeAsked === 1", "the page to be asked");
    assert.equal(await session.exec("return typeof window.__closeAsked"), "number", "the same page is still there");
    assert.ok(shellsOf(driver).length > 0, "the shell is still running");

    askToClose();
    await answerNativeDialog("alt+o");
    await untilGone(driver);
  });
});

describe("closing the desktop window with nothing unsaved", { timeout: 90000 }, () => {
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
