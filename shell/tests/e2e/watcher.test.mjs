// The watched folder across runs and against awkward files: a saved folder is watched
// again at start, a name that is not UTF-8 never ends the shell, quitting while files
// arrive ends cleanly, and a failed save says why.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { chooseTrayItem, shellBusName } from "./dbus.mjs";
import { freshProfile, newSession, shellBinary, startDriver } from "./webdriver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function saveFolder(profile, folder) {
  const dir = path.join(profile.env.XDG_CONFIG_HOME, "org.ledgrove.desk");
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, "watched-folder.json"), JSON.stringify({ path: folder }));
}

async function startShell(profile) {
  const driver = await startDriver(profile.env);
  const session = await newSession(driver);
  await session.waitFor("return document.readyState === 'complete'", "the page to load");
  const invoke = (cmd, args = {}) => session.settle(`return window.__FRAME_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);
  const listen = () =>
    session.settle(`
      window.__files = [];
      const I = window.__FRAME_INTERNALS__;
      return I.invoke("event:listen", { event: "shell://watched-file", handler: I.transformCallback((e) => window.__files.push(e.payload)) });`);
  const stop = async () => {
    await session.close();
    driver.stop();
  };
  return { session, invoke, listen, stop, alive: () => invoke("shell_watched_folder").then((r) => r.ok) };
}

describe("the watched folder at start-up", { timeout: 600000 }, () => {
  it("watches the saved folder again without being told", async () => {
    const profile = freshProfile();
    const folder = path.join(profile.dir, "Scans");
    mkdirSync(folder);
    saveFolder(profile, folder);
    const shell = await startShell(profile);
    try {
      assert.equal((await shell.listen()).ok, true);
      writeFileSync(path.join(folder, "after-restart.pdf"), "%PDF-1.7");
      await shell.session.waitFor("return window.__files.length >= 1", "a watched-file event");
      assert.deepEqual(await shell.session.exec("return window.__files"), [path.join(folder, "after-restart.pdf")]);
    } finally {
      await shell.stop();
      profile.remove();
    }
  });

  it("starts silently when the saved folder is gone, and still reports it", async () => {
    const profile = freshProfile();
    const folder = path.join(profile.dir, "Deleted scans");
    saveFolder(profile, folder);
    const shell = await startShell(profile);
    try {
      assert.deepEqual(await shell.invoke("shell_watched_folder"), { ok: true, value: folder });
      assert.deepEqual(await shell.invoke("shell_read_watched_file", { path: path.join(folder, "a.pdf") }), {
        ok: false,
        error: "watched folder no longer exists",
        kind: "string",
      });
      // made again afterwards, it is not watched until it is set again
      assert.equal((await shell.listen()).ok, true);
      mkdirSync(folder);
      writeFileSync(path.join(folder, "late.pdf"), "%PDF");
      await sleep(500);
      assert.deepEqual(await shell.session.exec("return window.__files"), []);
    } finally {
      await shell.stop();
      profile.remove();
    }
  });
});

describe("awkward files in the watched folder", { timeout: 600000 }, () => {
  it("skips a name that is not UTF-8 and keeps reporting the others", async () => {
    const profile = freshProfile();
    const folder = path.join(profile.dir, "Scans");
    mkdirSync(folder);
    const shell = await startShell(profile);
    try {
      assert.deepEqual(await shell.invoke("shell_set_watched_folder", { path: folder }), { ok: true, value: null });
      assert.equal((await shell.listen()).ok, true);
      // "scan-\xff\xfe.pdf": Latin-1 bytes from an old scanner, not UTF-8
      writeFileSync(Buffer.concat([Buffer.from(folder + "/scan-"), Buffer.from([0xff, 0xfe]), Buffer.from(".pdf")]), "%PDF");
      await sleep(300);
      writeFileSync(path.join(folder, "next.pdf"), "%PDF");
      await shell.session.waitFor("return window.__files.length >= 1", "the next file's event");
      await sleep(300);
      assert.deepEqual(await shell.session.exec("return window.__files"), [path.join(folder, "next.pdf")]);
      assert.equal(await shell.alive(), true);
    } finally {
      await shell.stop();
      profile.remove();
    }
  });

  it("a save that fails names the file and the system's reason", async () => {
    const profile = freshProfile();
    const folder = path.join(profile.dir, "Scans");
    mkdirSync(folder);
    // a folder where the settings file belongs cannot be replaced by it
    const saved = path.join(profile.env.XDG_CONFIG_HOME, "org.ledgrove.desk", "watched-folder.json");
    mkdirSync(path.join(saved, "occupied"), { recursive: true });
    const shell = await startShell(profile);
    try {
      assert.deepEqual(await shell.invoke("shell_set_watched_folder", { path: folder }), {
        ok: false,
        error: `cannot save ${saved}: Is a directory`,
        kind: "string",
      });
    } finally {
      await shell.stop();
      profile.remove();
    }
  });
});

describe("quitting while files arrive", { timeout: 600000 }, () => {
  it("stops the watcher first and ends with code 0", async () => {
    const profile = freshProfile();
    const folder = path.join(profile.dir, "Scans");
    mkdirSync(folder);
    saveFolder(profile, folder);
    const child = spawn(shellBinary, [], { env: { ...process.env, ...profile.env }, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
    let writing = true;
    const writer = (async () => {
      for (let i = 0; writing; i++) {
        writeFileSync(path.join(folder, `page-${i}.pdf`), "%PDF");
        if (i > 0) rmSync(path.join(folder, `page-${i - 1}.pdf`), { force: true });
        await sleep(2);
      }
    })();
    try {
      let bus;
      for (let i = 0; i < 100 && !(bus = shellBusName()); i++) await sleep(100);
      await sleep(500);
      for (let i = 0; i < 50; i++) {
        try {
          chooseTrayItem(bus, "Quit");
          break;
        } catch {
          await sleep(100); // the menu is not exported yet
        }
      }
      assert.deepEqual(await exited, { code: 0, signal: null }, stderr);
    } finally {
      writing = false;
      await writer;
      child.kill();
      profile.remove();
    }
  });
});
