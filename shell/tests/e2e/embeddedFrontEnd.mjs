// A started service and a window binary of the release build whose embedded front end is
// built against that service's outputs file, as the browser tests build theirs.
import { execFileSync, spawn } from "node:child_process";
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

async function buildFrontEnd(outputs) {
  const { build } = await import(pathToFileURL(path.join(repoRoot, "web/node_modules/vite/dist/node/index.js")).href);
  const withOutputs = {
    name: "with-service-outputs",
    enforce: "pre",
    transform(code, id) {
      if (!id.endsWith("/app/backend.ts")) return undefined;
      const replaced = code.replace(/import\.meta\.glob<unknown>\('\.\.\/amplify_outputs\.json'[^;]*;/, `{ outputs: ${outputs} };`);
      if (replaced === code) throw new Error("backend.ts no longer reads the outputs file the way this test expects");
      return replaced;
    },
  };
  await build({
    root: path.join(repoRoot, "web"),
    configFile: path.join(repoRoot, "web/vite.config.ts"),
    logLevel: "error",
    plugins: [withOutputs],
    build: { outDir: dist, emptyOutDir: true },
  });
}

/** Builds the front end for the service at `url` and embeds it; only the table and the link are rebuilt. */
export async function buildShellFor(dataDir, url) {
  await buildFrontEnd(runService(["outputs", "--data", dataDir, "--url", url]));
  execFileSync("cmake", ["--build", releaseDir, "--target", "ledgrove-shell-e2e"], { stdio: ["ignore", "ignore", "inherit"] });
}

/** The embedded-front-end shell under WebDriver, trusting the service's certificate; saves go to `saveDir`. */
export async function startShellSession(profile, dataDir, saveDir) {
  const driver = await startDriver({ ...profile.env, LEDGROVE_TEST_SAVE_DIR: saveDir });
  const session = await newSession(
    driver,
    ["--automation", `--service-certificate=${path.join(dataDir, "tls", "server.pem")}`, "--service-host=127.0.0.1"],
    30000,
    shellBin,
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
