// A started service and a window binary of the release build whose embedded front end is
// the run's test front end carrying that service's outputs file, as the browser tests' is.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

import { newSession, repoRoot, startDriver } from "./webdriver.mjs";

export const serviceBin = process.env.LEDGROVE_SERVICE_BIN ?? path.join(repoRoot, "build/release/service/ledgrove-service");
const releaseDir = path.join(repoRoot, "build/release");
const dist = path.join(releaseDir, "e2e-frontend");
export const shellBin = path.join(releaseDir, "shell/ledgrove-shell-e2e");

/** Runs an operator command of the service binary; answers its standard output. */
export const runService = (args, env = {}) => execFileSync(serviceBin, args, { encoding: "utf8", env: { ...process.env, ...env } });

/** Starts `serve` on a port; answers the process and its https address. */
export async function startService(dataDir, port) {
  const service = spawn(serviceBin, ["serve", "--data", dataDir, "--port", String(port)], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    service.once("exit", (code) => reject(new Error(`service exited with ${code}`)));
    createInterface({ input: service.stdout }).once("line", (line) => {
      const m = /^ready (https:\/\/\S+)$/.exec(line);
      m ? resolve(m[1]) : reject(new Error(`unexpected first line: ${line}`));
    });
  });
  return { service, url };
}

export async function stopService(service) {
  if (service && service.exitCode === null) {
    const exited = new Promise((r) => service.once("exit", r));
    service.kill("SIGTERM");
    await exited;
  }
}

// The build tree has one embedded-front-end target; test files running side by side take
// turns to build it, and each runs a copy of its own.
const buildLock = path.join(releaseDir, "e2e-frontend.lock");
let builtShell = shellBin;

async function withBuildLock(work) {
  const end = Date.now() + 10 * 60_000;
  for (;;) {
    try {
      mkdirSync(buildLock);
      writeFileSync(path.join(buildLock, "pid"), String(process.pid));
      break;
    } catch (e) {
      if (e.code !== "EEXIST") throw e;
      // a run that was killed leaves its lock behind: take it over
      let holder = 0;
      try {
        holder = Number(readFileSync(path.join(buildLock, "pid"), "utf8"));
      } catch {
        /* being written or removed */
      }
      if (holder > 0 && !alive(holder)) rmSync(buildLock, { recursive: true, force: true });
      else if (Date.now() > end) throw new Error(`${buildLock} held for ten minutes`);
      else await new Promise((r) => setTimeout(r, 200));
    }
  }
  try {
    return await work();
  } finally {
    rmSync(buildLock, { recursive: true, force: true });
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === "EPERM";
  }
}

/**
 * Writes the run's test front end for the service at `url`, embeds it (only the table and
 * the link are rebuilt) and answers the path of this test file's own copy of the window.
 */
export async function buildShellFor(dataDir, url) {
  const { frontEndFor } = await import(pathToFileURL(path.join(repoRoot, "web/tests/frontEndTemplate.mjs")).href);
  const outputs = runService(["outputs", "--data", dataDir, "--url", url]);
  builtShell = await withBuildLock(() => {
    frontEndFor(outputs, dist);
    execFileSync("cmake", ["--build", releaseDir, "--target", "ledgrove-shell-e2e"], { stdio: ["ignore", "ignore", "inherit"] });
    const ownDir = mkdtempSync(path.join(os.tmpdir(), "ledgrove-e2e-shell-"));
    process.once("exit", () => rmSync(ownDir, { recursive: true, force: true }));
    const own = path.join(ownDir, "ledgrove-shell-e2e");
    copyFileSync(shellBin, own);
    return own;
  });
  return builtShell;
}

/** The embedded-front-end shell under WebDriver, trusting the service's certificate; saves go to `saveDir`. */
export async function startShellSession(profile, dataDir, saveDir) {
  const driver = await startDriver({ ...profile.env, LEDGROVE_TEST_SAVE_DIR: saveDir });
  const session = await newSession(
    driver,
    ["--automation", `--service-certificate=${path.join(dataDir, "tls", "server.pem")}`, "--service-host=127.0.0.1"],
    30000,
    builtShell,
  );
  return { driver, session };
}

/** Types into the element `css` finds. */
export async function typeInto(session, css, text) {
  const el = await session.post("/element", { using: "css selector", value: css });
  await session.post(`/element/${Object.values(el)[0]}/value`, { text });
}

/** Signs in through the staff sign-in form and waits for the workspace. */
export async function signInAsStaff(session, email, password) {
  await session.waitFor("return !!document.querySelector('[data-amplify-authenticator] input[name=username]')", "the sign-in form", 30000);
  await typeInto(session, "[data-amplify-authenticator] input[name=username]", email);
  await typeInto(session, "[data-amplify-authenticator] input[name=password]", password);
  await session.click("[data-amplify-authenticator] button[type=submit]");
  await session.waitFor("return !!document.querySelector('.shell-root .topbar')", "the signed-in workspace", 30000);
}
