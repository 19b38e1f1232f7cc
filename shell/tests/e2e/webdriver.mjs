// A small WebDriver client for driving the real shell through WebKitWebDriver: plain
// HTTP calls on loopback, one session per test file.
import { spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../../..");
export const shellBinary = process.env.LEDGROVE_SHELL_BINARY ?? path.join(repoRoot, "build/release/shell/ledgrove-shell");

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fresh home for the shell's settings and web storage, so runs never share state.
export function freshProfile() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "ledgrove-e2e-"));
  return {
    dir,
    env: {
      XDG_CONFIG_HOME: path.join(dir, "config"),
      XDG_DATA_HOME: path.join(dir, "data"),
      XDG_CACHE_HOME: path.join(dir, "cache"),
      XDG_RUNTIME_DIR: dir,
    },
    // A shell started without the driver may leave a web process writing its shader cache a
    // moment after it is killed: try again.
    remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

// Makes a recording program the system's default handler for these address schemes in
// a profile: what the shell hands to "the default browser" lands in the returned file.
export function installRecordingHandler(profile, schemes) {
  const record = path.join(profile.dir, "opened.txt");
  const script = path.join(profile.dir, "record-open.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const apps = path.join(profile.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  const types = schemes.map((s) => `x-scheme-handler/${s}`);
  writeFileSync(
    path.join(apps, "recording-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recording Browser\nExec=${script} %u\nMimeType=${types.join(";")};\n`,
  );
  mkdirSync(profile.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    path.join(profile.env.XDG_CONFIG_HOME, "mimeapps.list"),
    `[Default Applications]\n${types.map((t) => `${t}=recording-browser.desktop`).join("\n")}\n`,
  );
  return record;
}

export async function startDriver(extraEnv = {}) {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, ...extraEnv },
    stdio: ["ignore", "ignore", "pipe"],
    // Its own process group, so stopping it also ends the shell it started.
    detached: true,
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {
      /* not listening yet */
    }
    await sleep(100);
  }
  return {
    base,
    pid: child.pid,
    // Returns once every process of the group has ended: the web processes outlive the shell
    // for a moment, still writing their caches into the profile the caller removes next.
    stop: () => {
      const signal = (name) => {
        try {
          process.kill(-child.pid, name);
        } catch {
          /* already gone */
        }
      };
      signal("SIGTERM");
      const killAt = Date.now() + 10_000;
      while (groupMembers(child.pid).length > 0 && Date.now() < killAt + 5_000) {
        if (Date.now() > killAt) signal("SIGKILL");
        pause(50);
      }
    },
    stderr: () => stderr,
  };
}

// The live processes of process group `group` (a zombie awaiting its parent has ended), each with its program.
function groupMembers(group) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      // the state and the process group are the third and fifth fields, after the name in parentheses
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(pgrp) !== group || state === "Z") continue;
      let exe = "";
      try {
        exe = readlinkSync(`/proc/${pid}/exe`);
      } catch {
        /* a program we may not read: still one of the group */
      }
      found.push({ pid: Number(pid), exe });
    } catch {
      /* gone meanwhile, or not ours to read */
    }
  }
  return found;
}

// a synchronous wait, so that stopping the driver stays one plain call for every caller
const pause = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

// The shell processes the driver started: those of its process group running the shell's binary
// (or `binary`, another build of it).
export function shellsOf(driver, binary = shellBinary) {
  const exe = realpathSync(binary);
  return groupMembers(driver.pid)
    .filter((p) => p.exe === exe)
    .map((p) => p.pid);
}

// A single command's limit is a hang guard: a screenshot on a busy machine may take seconds.
async function call(base, method, url, body, timeoutMs = 300000) {
  const r = await fetch(base + url, {
    method,
    signal: AbortSignal.timeout(timeoutMs),
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await r.json();
  if (!r.ok) {
    const err = new Error(`${method} ${url}: ${json.value?.error}: ${json.value?.message}`);
    err.webdriver = json.value;
    throw err;
  }
  return json.value;
}

// `binary` names another build of the shell, e.g. one embedding a front end for a test's service.
export async function newSession(driver, args = ["--automation"], timeoutMs = 120000, binary = shellBinary) {
  const value = await call(driver.base, "POST", "/session", { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } } }, timeoutMs);
  const id = value.sessionId;
  const s = {
    id,
    get: (url) => call(driver.base, "GET", `/session/${id}${url}`),
    post: (url, body = {}) => call(driver.base, "POST", `/session/${id}${url}`, body),
    exec: (script, args = []) => s.post("/execute/sync", { script, args }),
    click: async (css) => {
      const el = await s.post("/element", { using: "css selector", value: css });
      await s.post(`/element/${Object.values(el)[0]}/click`);
    },
    execAsync: (script, args = []) => s.post("/execute/async", { script, args }),
    // Runs page code that returns a promise; resolves with { ok, value } or { ok: false, error }.
    settle: (body, args = []) =>
      s.execAsync(
        `const done = arguments[arguments.length - 1];
         Promise.resolve().then(() => { ${body} }).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error: typeof error === "string" ? error : String(error && error.message || error), kind: typeof error }));`,
        args,
      ),
    // waits for the state it checks; the limit is for a hang, not for a slow machine
    waitFor: async (predicate, what, ms = 60000) => {
      const end = Date.now() + ms;
      for (;;) {
        let v;
        try {
          v = await s.exec(predicate);
        } catch (e) {
          // A prompt still on screen blocks scripts; keep waiting for it to be answered.
          if (e.webdriver?.error !== "unexpected alert open") throw e;
        }
        if (v) return v;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await sleep(100);
      }
    },
    close: () => call(driver.base, "DELETE", `/session/${id}`).catch(() => {}),
  };
  return s;
}

// Answers the shell's native message dialog with real key presses on the virtual
// display, the way a user would: Escape is Cancel, alt+o is OK.
export async function answerNativeDialog(keys, ms = 60000) {
  const { execFileSync } = await import("node:child_process");
  const run = (...args) => execFileSync("xdotool", args, { encoding: "utf8" });
  const end = Date.now() + ms;
  for (;;) {
    let ids = [];
    try {
      ids = run("search", "--onlyvisible", "--name", "^Ledgrove$").trim().split("\n").filter(Boolean);
    } catch {
      /* nothing visible yet */
    }
    for (const id of ids) {
      const m = /Geometry: (\d+)x(\d+)/.exec(run("getwindowgeometry", id));
      const [w, h] = m ? [Number(m[1]), Number(m[2])] : [0, 0];
      // The main window is at least 1024 wide; the tray's stand-in is a few pixels.
      if (w >= 1024 || w < 40 || h < 40) continue;
      await sleep(200); // let it finish mapping before it takes the keys
      run("windowfocus", "--sync", id);
      run("key", "--clearmodifiers", keys);
      return;
    }
    if (Date.now() > end) throw new Error("no native dialog appeared");
    await sleep(100);
  }
}
