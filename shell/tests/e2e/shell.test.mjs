// The real shell, driven through WebDriver under a virtual display.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { answerNativeDialog, freshProfile, newSession, shellsOf, startDriver } from "./webdriver.mjs";

const PAGE_TITLE = /^(.+ — )?Ledgrove Desktop$/;

describe("the shell's main window", { timeout: 600000 }, () => {
  let profile, driver, session;

  before(async () => {
    profile = freshProfile();
    driver = await startDriver(profile.env);
    session = await newSession(driver);
    await session.waitFor("return document.readyState === 'complete'", "the page to load");
  });

  after(async () => {
    await session?.close();
    driver?.stop();
    profile?.remove();
  });

  it("opens at 1280x800 on the private origin showing the page shell", async () => {
    assert.equal(await session.get("/url"), "ledgrove://localhost/");
    const size = await session.exec("return [window.innerWidth, window.innerHeight, window.isSecureContext]");
    assert.deepEqual(size, [1280, 800, true]);
    // The front end's module ran in this engine and rendered into the root.
    await session.waitFor("return document.getElementById('root').childElementCount > 0", "the front end to render");
    // each page names itself before the product, once it has rendered (the first title is neutral)
    await session.waitFor(`return ${PAGE_TITLE}.test(document.title)`, "the page to name itself");
    assert.match(await session.get("/title"), PAGE_TITLE);
  });

  it("cannot be made smaller than 1024x640", async () => {
    const rect = await session.post("/window/rect", { width: 600, height: 400 });
    assert.ok(rect.width >= 1024 && rect.height >= 640, JSON.stringify(rect));
    await session.post("/window/rect", { width: 1280, height: 800 });
  });

  it("serves index.html for client-side routes", async () => {
    await session.post("/url", { url: "ledgrove://localhost/requests/42" });
    await session.waitFor("return document.readyState === 'complete'", "the route to load");
    // A full load of a nested address still finds the module: the front end renders.
    await session.waitFor("return document.getElementById('root').childElementCount > 0", "the front end on a nested route");
    await session.waitFor(`return ${PAGE_TITLE}.test(document.title)`, "the page to name itself");
    assert.match(await session.get("/title"), PAGE_TITLE);
    const r = await session.settle(
      "return fetch('/requests/42?x=1#y').then(async (r) => [r.status, r.headers.get('content-type'), (await r.text()).slice(0, 15).toLowerCase()])",
    );
    assert.deepEqual(r, { ok: true, value: [200, "text/html", "<!doctype html>"] });
    await session.post("/url", { url: "ledgrove://localhost/" });
    await session.waitFor("return document.readyState === 'complete'", "the root to load");
  });

  it("answers granted framework commands and rejects the rest with a text", async () => {
    const granted = await session.settle("return window.__FRAME_INTERNALS__.invoke('app:version')");
    assert.deepEqual(granted, { ok: true, value: "0.0.0" });

    const listen = await session.settle(
      "const h = window.__FRAME_INTERNALS__.transformCallback(() => {}); return window.__FRAME_INTERNALS__.invoke('event:listen', { event: 'shell://deep-link', handler: h })",
    );
    assert.equal(listen.ok, true);
    assert.equal(typeof listen.value, "number");

    for (const [cmd, args] of [
      ["window:close", {}],
      ["window:set_size", { width: 10, height: 10 }],
      ["webview:create_webview_window", {}],
      ["opener:open_path", { path: "/etc/passwd" }],
    ]) {
      const denied = await session.settle(`return window.__FRAME_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);
      assert.equal(denied.ok, false, cmd);
      assert.equal(denied.kind, "string", "a refusal reaches the page as plain text");
      assert.match(denied.error, /not allowed/);
    }
    assert.deepEqual(await session.exec("return [window.innerWidth, window.innerHeight]"), [1280, 800]);
  });

  it("refuses messages that do not carry the bridge's key, and runs none of them", async () => {
    // a forged emit would reach the listener before the genuine one sent after it
    const got = await session.settle(`
      const I = window.__FRAME_INTERNALS__;
      const heard = [];
      const listen = (event) => I.invoke('event:listen', { event, handler: I.transformCallback((e) => heard.push(e.event)) });
      const forge = (message) => window.webkit.messageHandlers.frame.postMessage(message).then(() => 'ran', (e) => String(e && e.message || e));
      return listen('forged').then(() => listen('genuine')).then(() => Promise.all([
        forge({ key: 'guess', cmd: 'event:emit', args: { event: 'forged', payload: 1 } }),
        forge({ cmd: 'event:emit', args: { event: 'forged', payload: 2 } }),
      ])).then((refusals) => new Promise((resolve) => {
        const done = I.transformCallback(() => resolve({ refusals, heard }));
        I.invoke('event:listen', { event: 'genuine', handler: done }).then(() => I.invoke('event:emit', { event: 'genuine', payload: 3 }));
      }));`);
    assert.equal(got.ok, true, got.error);
    assert.deepEqual(got.value.refusals, Array(2).fill("the message did not come from the shell's page bridge"));
    assert.deepEqual(got.value.heard, ["genuine"]);
  });

  it("delivers events emitted through the event service to listeners", async () => {
    const got = await session.settle(`
      const I = window.__FRAME_INTERNALS__;
      return new Promise((resolve) => {
        const h = I.transformCallback((e) => resolve(e));
        I.invoke('event:listen', { event: 'probe', handler: h }).then(() => I.invoke('event:emit', { event: 'probe', payload: { n: 1 } }));
      });`);
    assert.equal(got.ok, true);
    assert.equal(got.value.event, "probe");
    assert.deepEqual(got.value.payload, { n: 1 });
  });

  it("blocks on a confirmation prompt: Cancel stops the guarded action, OK lets it go on", async () => {
    const guarded = `window.__guarded = 'waiting'; setTimeout(() => { window.__guarded = confirm('Delete the department?') ? 'deleted' : 'kept'; }, 0); return true;`;
    for (const [keys, outcome] of [
      ["Escape", "kept"],
      ["alt+o", "deleted"],
    ]) {
      await session.exec(guarded);
      await answerNativeDialog(keys);
      await session.waitFor("return window.__guarded !== 'waiting'", "the prompt's answer");
      assert.equal(await session.exec("return window.__guarded"), outcome, keys);
    }
  });
});

describe("a normal start", () => {
  it("refuses to be driven", async () => {
    const profile = freshProfile();
    const driver = await startDriver(profile.env);
    try {
      // The shell starts, but no automation session ever attaches to it: the driver is
      // left waiting, where a shell that crashed would have it answer with an error.
      await assert.rejects(newSession(driver, [], 8000), /aborted due to timeout/);
      assert.ok(shellsOf(driver).length > 0, `the shell is gone; the driver said: ${driver.stderr()}`);
      assert.match(driver.stderr(), /not accepting automation: started without --automation/);
    } finally {
      driver.stop();
      profile.remove();
    }
  });
});
