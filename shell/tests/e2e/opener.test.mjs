// Links that ask for a new tab go to the system's default handler; others stay inside.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { freshProfile, installRecordingHandler, newSession, startDriver } from "./webdriver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("the opener", { timeout: 600000 }, () => {
  let profile, driver, session, record;
  const opened = () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []);

  before(async () => {
    profile = freshProfile();
    record = installRecordingHandler(profile, ["http", "https", "mailto", "tel", "webcal"]);
    driver = await startDriver(profile.env);
    session = await newSession(driver);
    await session.waitFor("return document.readyState === 'complete'", "the page to load");
    await session.exec(`
      for (const [id, href, target] of [["web", "https://example.org/records?x=1", "_blank"], ["feed", "webcal://example.org/u/feed-token.ics", ""], ["mail", "mailto:clerk@example.org", "_blank"]]) {
        const a = document.createElement("a");
        a.id = id; a.href = href; a.target = target; a.textContent = id;
        a.style.cssText = "position:fixed;top:" + (10 + 40 * document.querySelectorAll("a").length) + "px;left:10px;z-index:99999;font-size:24px";
        document.body.append(a);
      }
      return true;`);
  });

  after(async () => {
    await session?.close();
    driver?.stop();
    profile?.remove();
  });

  it("opens a target=_blank https link with the default handler and leaves the page where it was", async () => {
    await session.click("#web");
    for (let i = 0; i < 50 && !opened().includes("https://example.org/records?x=1"); i++) await sleep(100);
    assert.ok(opened().includes("https://example.org/records?x=1"), JSON.stringify(opened()));
    assert.equal(await session.get("/url"), "ledgrove://localhost/");
  });

  it("hands mail links and a plain calendar-subscription link over too, staying where it was", async () => {
    // the calendar feed's "Add to Outlook / Apple Calendar" is a plain link, without a new-tab target
    await session.click("#feed");
    await session.click("#mail");
    for (let i = 0; i < 50 && !(opened().includes("mailto:clerk@example.org") && opened().some((u) => u.startsWith("webcal:"))); i++) await sleep(100);
    assert.ok(opened().includes("mailto:clerk@example.org"), JSON.stringify(opened()));
    assert.ok(opened().includes("webcal://example.org/u/feed-token.ics"), JSON.stringify(opened()));
    assert.equal(await session.get("/url"), "ledgrove://localhost/");
  });

  it("refuses addresses outside its scope when asked directly", async () => {
    const r = await session.settle("return window.__FRAME_INTERNALS__.invoke('opener:open_url', { url: 'file:///etc/passwd' })");
    assert.equal(r.ok, false);
    assert.match(r.error, /not allowed/);
    assert.ok(!opened().some((u) => u.startsWith("file:")));
  });
});
