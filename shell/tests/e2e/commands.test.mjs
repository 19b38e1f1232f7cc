// The seven shell commands and two events, through the page's bridge internals.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { isDeepStrictEqual } from "node:util";
import { after, before, describe, it } from "node:test";

import { chooseTrayItem, clickTray, openTrayMenu, shellBusName, trayMenu, trayProperties, watchToasts } from "./dbus.mjs";
import { freshProfile, newSession, repoRoot, startDriver } from "./webdriver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdo = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();
// The classic system-tray icon's window, named after the tray's id, with its title.
const classicIcon = () => {
  try {
    const id = xdo("search", "--classname", "^main-tray$").split("\n")[0];
    return id ? { title: xdo("getwindowname", id) } : null;
  } catch {
    return null; // none
  }
};
const trayWatcherTool = process.env.LEDGROVE_TRAY_WATCHER_TOOL ?? path.join(repoRoot, "build/release/shell/ledgrove-e2e-tray-watcher");
const line = (requestId, label, light, dueDate = "2026-12-18") => ({ requestId, label, dueDate, light });
const snapshot = (next, counts = { ok: 0, warn: 0, over: 0 }) => JSON.stringify({ counts, next });
// The tray is redrawn on the shell's main loop after the command has answered: read it until
// it shows what is expected (or the wait runs out and the last reading is compared).
async function readsAs(read, expected, message) {
  let seen = read();
  for (const end = Date.now() + 60000; Date.now() < end && !isDeepStrictEqual(seen, expected);) {
    await sleep(50);
    seen = read();
  }
  assert.deepEqual(seen, expected, message);
}

describe("shell commands", { timeout: 600000 }, () => {
  let profile, driver, session, bus, toasts;
  const invoke = (cmd, args = {}) => session.settle(`return window.__FRAME_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);

  before(async () => {
    toasts = watchToasts();
    profile = freshProfile();
    driver = await startDriver(profile.env);
    session = await newSession(driver);
    await session.waitFor("return document.readyState === 'complete'", "the page to load");
    for (let i = 0; i < 50 && !(bus = shellBusName()); i++) await sleep(100);
    assert.ok(bus, "the shell is on the session bus");
  });

  after(async () => {
    toasts?.stop();
    await session?.close();
    driver?.stop();
    profile?.remove();
  });

  it("starts with the tray icon, its tooltip and the empty menu", () => {
    assert.deepEqual(trayProperties(bus), { title: "Ledgrove", label: "", iconName: "main-tray", id: "main-tray" });
    assert.deepEqual(trayMenu(bus), ["Open Ledgrove", "Today's deadlines", "Quit"]);
  });

  it("shows a classic tray icon while no tray host is on the bus, and leaves it to a host that comes", async () => {
    // the test's bus has no host: the classic icon stands in, with the tooltip for its title
    await readsAs(classicIcon, { title: "Ledgrove" }, "no host yet");
    const watcher = spawn(trayWatcherTool, [], { stdio: ["ignore", "pipe", "inherit"] });
    let said = "";
    watcher.stdout.on("data", (d) => (said += d));
    try {
      await readsAs(() => /^registered org\.kde\.StatusNotifierItem-\d+-\d+$/m.test(said), true, "the item registers");
      await readsAs(classicIcon, null, "a host is there");
    } finally {
      watcher.kill();
    }
    await readsAs(classicIcon, { title: "Ledgrove" }, "the host has gone");
  });

  it("brings a hidden window back on every click of the tray icon, the right click with the menu", async () => {
    const ids = (...flags) => {
      try {
        return xdo("search", ...flags, "--name", "^Ledgrove$")
          .split("\n")
          .filter(Boolean);
      } catch {
        return []; // none matches
      }
    };
    // the main window: the product's window at least 1024 wide
    const main = ids().find((id) => Number(/Geometry: (\d+)x/.exec(xdo("getwindowgeometry", id))?.[1]) >= 1024);
    assert.ok(main, "the main window is on the display");
    const shown = () => ids("--onlyvisible").includes(main);
    const clicks = [
      ["a left click", () => clickTray(bus, "Activate")],
      ["a right click", () => clickTray(bus, "ContextMenu")],
      ["the host opening the menu", () => openTrayMenu(bus)],
    ];
    for (const [how, click] of clicks) {
      xdo("windowunmap", "--sync", main);
      assert.equal(shown(), false, `${how}: hidden first`);
      click();
      await readsAs(shown, true, how);
      // the menu the shell drew for the right click
      if (how === "a right click") xdo("key", "Escape");
    }
  });

  it("shows a glance in the tray menu and refuses a bad one without touching it", async () => {
    const good = snapshot([line("r-1", "REQ-2026-0101", "over"), line("r-2", "REQ-2026-0102", "warn"), line("r-3", "REQ-2026-0103", "ok", "")]);
    assert.deepEqual(await invoke("shell_show_glance", { snapshotJson: good }), { ok: true, value: null });
    const shown = [
      "Open Ledgrove",
      "Today's deadlines",
      "---",
      "Overdue — REQ-2026-0101",
      "At risk — REQ-2026-0102",
      "On track — REQ-2026-0103",
      "---",
      "Quit",
    ];
    await readsAs(() => trayMenu(bus), shown);

    const refusals = [
      [snapshot([line("r-9", "x", "neutral")]), "glance line has unknown light 'neutral'"],
      [snapshot([line("r-9", "x", "ok"), line("r-9", "y", "over")]), "glance has duplicate requestId 'r-9'"],
      [snapshot([line("", "x", "ok")]), "glance line missing requestId/label"],
      [JSON.stringify({ next: [] }), "missing field `counts` at line 1 column 11"],
    ];
    for (const [snapshotJson, error] of refusals) {
      assert.deepEqual(await invoke("shell_show_glance", { snapshotJson }), { ok: false, error, kind: "string" });
    }
    assert.deepEqual(trayMenu(bus), shown, "the old menu stays");

    await session.settle(`
      window.__links = [];
      const I = window.__FRAME_INTERNALS__;
      return I.invoke("event:listen", { event: "shell://deep-link", handler: I.transformCallback((e) => window.__links.push(e.payload)) });`);
    chooseTrayItem(bus, "At risk — REQ-2026-0102");
    chooseTrayItem(bus, "Today's deadlines");
    await session.waitFor("return window.__links.length >= 2", "two deep links");
    assert.deepEqual(await session.exec("return window.__links"), ["/requests/r-2", "/dashboard"]);

    assert.deepEqual(await invoke("shell_show_glance", { snapshotJson: snapshot([]) }), { ok: true, value: null });
    await readsAs(() => trayMenu(bus), ["Open Ledgrove", "Today's deadlines", "Quit"]);
  });

  it("sets the tray's tooltip and count", async () => {
    assert.equal((await invoke("shell_set_tray", { count: 3, tooltip: "Ledgrove — 3 overdue" })).ok, true);
    await readsAs(() => [trayProperties(bus).title, trayProperties(bus).label], ["Ledgrove — 3 overdue", "3"]);
    await readsAs(classicIcon, { title: "Ledgrove — 3 overdue" }, "the classic icon's tooltip");
    assert.equal((await invoke("shell_set_tray", { count: 0 })).ok, true);
    await readsAs(() => [trayProperties(bus).title, trayProperties(bus).label], ["Ledgrove", ""]);

    const bad = await invoke("shell_set_tray", { count: -1 });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /`count`.*`shell_set_tray`/);
    assert.match((await invoke("shell_set_tray", { tooltip: "x" })).error, /missing required key count/);
  });

  it("hands toasts to the notification service", async () => {
    assert.deepEqual(await invoke("shell_notify", { title: "Deadline today", body: "REQ-2026-0101 is due", deepLink: "/requests/r-1" }), {
      ok: true,
      value: null,
    });
    for (let i = 0; i < 50 && !toasts.calls().length; i++) await sleep(100);
    const [call] = toasts.calls();
    assert.ok(call, "a Notify call went out");
    assert.ok(call.includes("Deadline today") && call.includes("REQ-2026-0101 is due"), JSON.stringify(call));
  });

  it("opens a toast's request in the window when the toast is clicked", async () => {
    execFileSync("dunstctl", ["close-all"]);
    const before = toasts.calls().length;
    await invoke("shell_notify", { title: "Deadline overdue", body: "A statutory deadline is OVERDUE (request r-77)", deepLink: "/requests/r-77" });
    for (let i = 0; i < 50 && toasts.calls().length === before; i++) await sleep(100);
    // the notification service shows it; a click there invokes the toast's default action
    for (let i = 0; i < 50 && execFileSync("dunstctl", ["count", "displayed"], { encoding: "utf8" }).trim() === "0"; i++) await sleep(100);
    execFileSync("dunstctl", ["action", "0"]);
    await session.waitFor("return location.pathname === '/requests/r-77'", "the request page");
  });

  it("watches one folder, remembers it, and reads only files directly inside it", async () => {
    const folder = path.join(profile.dir, "Scans");
    mkdirSync(path.join(folder, "sub"), { recursive: true });
    const saved = path.join(profile.env.XDG_CONFIG_HOME, "org.ledgrove.desk", "watched-folder.json");

    assert.deepEqual(await invoke("shell_watched_folder"), { ok: true, value: null });
    writeFileSync(path.join(profile.dir, "not-a-folder.txt"), "x");
    assert.deepEqual(await invoke("shell_set_watched_folder", { path: path.join(profile.dir, "not-a-folder.txt") }), {
      ok: false,
      error: "watched path is not a directory",
      kind: "string",
    });
    assert.deepEqual(await invoke("shell_read_watched_file", { path: path.join(folder, "a.pdf") }), {
      ok: false,
      error: "no watched folder configured",
      kind: "string",
    });

    assert.deepEqual(await invoke("shell_set_watched_folder", { path: folder }), { ok: true, value: null });
    assert.equal(readFileSync(saved, "utf8"), JSON.stringify({ path: folder }));
    assert.deepEqual(await invoke("shell_watched_folder"), { ok: true, value: folder });

    await session.settle(`
      window.__files = [];
      const I = window.__FRAME_INTERNALS__;
      return I.invoke("event:listen", { event: "shell://watched-file", handler: I.transformCallback((e) => window.__files.push(e.payload)) });`);

    writeFileSync(path.join(folder, "sub", "deep.pdf"), "deep");
    writeFileSync(path.join(folder, "Scan 001.PDF"), "%PDF-1.7");
    writeFileSync(path.join(profile.dir, "later.tif"), "II*");
    renameSync(path.join(profile.dir, "later.tif"), path.join(folder, "later.tif"));
    await session.waitFor("return window.__files.length >= 2", "two watched-file events");
    await sleep(300);
    const files = await session.exec("return window.__files");
    assert.ok(files.includes(path.join(folder, "Scan 001.PDF")), JSON.stringify(files));
    assert.ok(files.includes(path.join(folder, "later.tif")), JSON.stringify(files));
    assert.ok(!files.some((f) => f.includes("deep.pdf")), "nothing from a sub-folder");

    assert.deepEqual(await invoke("shell_read_watched_file", { path: path.join(folder, "Scan 001.PDF") }), {
      ok: true,
      value: { base64: "JVBERi0xLjc=", contentType: "application/pdf" },
    });
    assert.deepEqual(await invoke("shell_watched_file_size", { path: path.join(folder, "Scan 001.PDF") }), { ok: true, value: 8 });
    assert.deepEqual(await invoke("shell_watched_file_size", { path: path.join(folder, "gone.pdf") }), { ok: false, error: "file not found", kind: "string" });
    for (const outside of [path.join(folder, "sub", "deep.pdf"), folder, path.join(folder, "..", "not-a-folder.txt")]) {
      for (const cmd of ["shell_read_watched_file", "shell_watched_file_size"]) {
        assert.deepEqual(await invoke(cmd, { path: outside }), { ok: false, error: "file is outside the watched folder", kind: "string" }, `${cmd} ${outside}`);
      }
    }
    assert.equal(
      (await invoke("shell_read_watched_file", { path: 7 })).error,
      "invalid args `path` for command `shell_read_watched_file`: invalid type: integer `7`, expected a string",
    );

    assert.deepEqual(await invoke("shell_clear_watched_folder"), { ok: true, value: null });
    assert.equal(readFileSync(saved, "utf8"), '{"path":null}');
    assert.deepEqual(await invoke("shell_watched_folder"), { ok: true, value: null });
  });
});

describe("quitting from the tray", { timeout: 600000 }, () => {
  it("ends the process with exit code 0", async () => {
    const { spawn } = await import("node:child_process");
    const { shellBinary } = await import("./webdriver.mjs");
    const profile = freshProfile();
    const child = spawn(shellBinary, [], { env: { ...process.env, ...profile.env }, stdio: "ignore" });
    const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
    try {
      let bus;
      for (let i = 0; i < 100 && !(bus = shellBusName()); i++) await sleep(100);
      for (let i = 0; i < 50; i++) {
        try {
          chooseTrayItem(bus, "Quit");
          break;
        } catch {
          await sleep(100); // the menu is not exported yet
        }
      }
      assert.equal(await exited, 0);
    } finally {
      child.kill();
      profile.remove();
    }
  });
});
