// A started service and the release build's test window, whose embedded front end is the
// run's test front end, handed that service's outputs file when it starts.
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";

import { runService, startStandIn, stopService } from "../../../web/tests/support/standIn.mjs";
import { newSession, repoRoot, startDriver } from "./webdriver.mjs";

export { runService, stopService };
export const shellBin = path.join(repoRoot, "build/release/shell/ledgrove-shell-e2e");

/** Starts the stand-in over `dataDir` (seeded already) on `port`; answers the process and its https address. */
export async function startService(dataDir, port) {
  const standIn = await startStandIn({ dataDir, port });
  return { service: standIn.process, url: standIn.url };
}

/**
 * Hands the service at `url` to the test window: its outputs file is written in the
 * service's data folder, and the window, started with the answered `env`, defines it for
 * the test front end before any page script. The window itself is built once per run,
 * before any test starts (`make e2e-shell`). Answers the window's path and that `env`.
 */
export function shellFor(dataDir, url) {
  if (!existsSync(shellBin)) throw new Error(`no test window at ${shellBin}: build it first (make e2e-shell)`);
  const file = path.join(dataDir, "test-outputs.json");
  writeFileSync(file, runService(["outputs", "--data", dataDir, "--url", url]));
  return { binary: shellBin, env: { LEDGROVE_TEST_SERVICE_OUTPUTS: file } };
}

/**
 * The test window under WebDriver over the service `shellFor` handed it (`shell`), trusting
 * the service's certificate; saves go to `saveDir`.
 */
export async function startShellSession(profile, dataDir, saveDir, shell) {
  const driver = await startDriver({ ...profile.env, ...shell.env, LEDGROVE_TEST_SAVE_DIR: saveDir });
  const session = await newSession(
    driver,
    ["--automation", `--service-certificate=${path.join(dataDir, "tls", "server.pem")}`, "--service-host=127.0.0.1"],
    120000,
    shell.binary,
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
  await session.waitFor("return !!document.querySelector('[data-amplify-authenticator] input[name=username]')", "the sign-in form", 60000);
  await typeInto(session, "[data-amplify-authenticator] input[name=username]", email);
  await typeInto(session, "[data-amplify-authenticator] input[name=password]", password);
  await session.click("[data-amplify-authenticator] button[type=submit]");
  await session.waitFor("return !!document.querySelector('.shell-root .topbar')", "the signed-in workspace", 60000);
}
