// The Debian package as installed into a scratch root (scripts/package/test-package.sh): what
// it declares and holds, and the installed desk started from its menu entry, finding the
// service it starts beside it and opening at a link of its own scheme.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync, readlinkSync, readdirSync, statSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { typeInto } from "../e2e/embeddedFrontEnd.mjs";
import { answerNativeDialog, freshProfile, newSession, repoRoot, shellsOf, startDriver } from "../e2e/webdriver.mjs";

const deb = process.env.LEDGROVE_PACKAGE;
const root = process.env.LEDGROVE_PACKAGE_ROOT;
const identifier = "org.ledgrove.desk";
const PASSWORD = "installed desk demo password";
const run = (cmd, args, env = {}) => execFileSync(cmd, args, { encoding: "utf8", env: { ...process.env, ...env } });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const closeWindowTool = path.join(repoRoot, "build/release/shell/ledgrove-e2e-close-window");

// The desk's main windows on the display: the visible ones of the product at least 1024 wide.
function mainWindows() {
  let ids;
  try {
    ids = run("xdotool", ["search", "--onlyvisible", "--name", "^Ledgrove$"]).trim().split("\n").filter(Boolean);
  } catch {
    return []; // none
  }
  return ids.filter((id) => Number(/Geometry: (\d+)x/.exec(run("xdotool", ["getwindowgeometry", id]))?.[1]) >= 1024);
}

async function until(check, what, ms = 60000) {
  for (const end = Date.now() + ms; !(await check()); await sleep(100)) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
  }
}

const alive = (pid) => existsSync(`/proc/${pid}`);

/** The keys of the desktop entry's main group. */
function desktopEntry(file) {
  const entry = {};
  for (const line of readFileSync(file, "utf8").split("\n")) {
    const m = /^([A-Za-z]+)=(.*)$/.exec(line);
    if (m) entry[m[1]] = m[2];
  }
  return entry;
}

describe("the installed package", { timeout: 600000 }, () => {
  const entryFile = () => path.join(root, "usr/share/applications", `${identifier}.desktop`);

  it("declares its name, version and the libraries it needs, and dpkg holds it installed", () => {
    const field = (name) => run("dpkg-deb", ["-f", deb, name]).trim();
    assert.equal(field("Package"), "ledgrove");
    assert.match(field("Version"), /^\d+\.\d+\.\d+$/);
    assert.equal(field("Architecture"), run("dpkg", ["--print-architecture"]).trim());
    for (const lib of ["libwebkit2gtk-4.1-0", "libdbusmenu-glib4", "libsqlite3-0", "libssl3"]) {
      assert.match(field("Depends"), new RegExp(`(^|, )${lib.replace(/[.]/g, "\\.")}\\b`), lib);
    }
    const status = run("dpkg-query", [`--admindir=${root}/var/lib/dpkg`, "-W", "-f", "${Status}", "ledgrove"]);
    assert.equal(status, "install ok installed");
  });

  it("holds the window, the service, a launcher, the menu entry with the link scheme, and the icon at each size", () => {
    for (const file of ["usr/bin/ledgrove", "usr/lib/ledgrove/ledgrove-shell", "usr/lib/ledgrove/ledgrove-service"]) {
      assert.ok(statSync(path.join(root, file)).mode & 0o111, `${file} is executable`);
    }
    assert.deepEqual(Object.keys(JSON.parse(readFileSync(path.join(root, "usr/lib/ledgrove/service.json"), "utf8"))).sort(), [
      "apiKey",
      "region",
      "userPoolClientId",
      "userPoolId",
    ]);
    assert.equal(run("desktop-file-validate", [entryFile()]), "");
    const entry = desktopEntry(entryFile());
    assert.equal(entry.Type, "Application");
    assert.equal(entry.Name, "Ledgrove");
    assert.equal(entry.Exec, "ledgrove %u");
    assert.equal(entry.Icon, identifier);
    assert.equal(entry.StartupWMClass, identifier);
    assert.ok(entry.MimeType.split(";").includes("x-scheme-handler/ledgrove"), entry.MimeType);

    const sizes = readdirSync(path.join(root, "usr/share/icons/hicolor")).sort((a, b) => parseInt(a) - parseInt(b));
    assert.deepEqual(sizes, ["16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"]);
    for (const size of sizes) {
      const described = run("file", ["-b", path.join(root, "usr/share/icons/hicolor", size, "apps", `${identifier}.png`)]);
      assert.match(described, new RegExp(`^PNG image data, ${size.replace("x", " x ")}, 8-bit/color RGBA`), size);
    }

    // the desktop finds the installed entry as the handler of the shell's links, once its
    // index is rebuilt as the desktop's own dpkg trigger rebuilds it
    run("update-desktop-database", [path.join(root, "usr/share/applications")]);
    const profile = freshProfile();
    try {
      const installed = { ...profile.env, XDG_DATA_DIRS: path.join(root, "usr/share"), PATH: `${path.join(root, "usr/bin")}:${process.env.PATH}` };
      const handlers = run("gio", ["mime", "x-scheme-handler/ledgrove"], installed);
      assert.match(handlers, new RegExp(`${identifier.replace(/[.]/g, "\\.")}\\.desktop`), handlers);
    } finally {
      profile.remove();
    }
  });

  it("says on the terminal and in a dialog that its port is taken, and starts nothing", async () => {
    const profile = freshProfile();
    const squatter = net.createServer();
    await new Promise((resolve) => squatter.listen(8443, "127.0.0.1", resolve));
    try {
      const launcher = spawn(path.join(root, "usr/bin/ledgrove"), [], {
        env: { ...process.env, ...profile.env, HOME: profile.dir, LEDGROVE_DEMO_PASSWORD: PASSWORD },
        stdio: ["ignore", "ignore", "pipe"],
      });
      let stderr = "";
      launcher.stderr.on("data", (d) => (stderr += d));
      const exited = new Promise((resolve) => launcher.on("exit", resolve));
      // the dialog is the product's small window; Escape closes it
      await answerNativeDialog("Escape", 120000);
      assert.equal(await exited, 1);
      assert.match(stderr, /ledgrove: .*port 8443 on this computer is in use by another program.*start Ledgrove again/);
      assert.ok(!existsSync(path.join(profile.env.XDG_DATA_HOME, "ledgrove", "service.pid")));
    } finally {
      squatter.close();
      profile.remove();
    }
  });

  describe("started from its menu entry", () => {
    let profile, driver, session, second;
    const link = "ledgrove://localhost/requests/r-from-a-link";
    const desk = () => ({ ...profile.env, HOME: profile.dir, LEDGROVE_DEMO_PASSWORD: PASSWORD });
    const dataDir = () => path.join(profile.env.XDG_DATA_HOME, "ledgrove");
    const installedShell = () => path.join(root, "usr/lib/ledgrove/ledgrove-shell");

    before(async () => {
      profile = freshProfile();
      // the menu entry's command, with the link the desktop hands it for %u
      const [program, ...args] = desktopEntry(entryFile())
        .Exec.split(" ")
        .map((a) => (a === "%u" ? link : a));
      driver = await startDriver(desk());
      session = await newSession(driver, ["--automation", ...args], 120000, path.join(root, "usr/bin", program));
    });

    after(async () => {
      await session?.close();
      driver?.stop();
      await second?.session?.close();
      second?.driver?.stop();
      profile?.remove();
    });

    it("opens its window at the link, signs in against the service it started, and shows the workspace", async () => {
      await session.waitFor("return !!document.querySelector('[data-amplify-authenticator] input[name=username]')", "the sign-in form", 60000);
      assert.equal(await session.exec("return location.pathname"), "/requests/r-from-a-link");
      const data = path.join(profile.env.XDG_DATA_HOME, "ledgrove");
      assert.match(readFileSync(path.join(data, "service.log"), "utf8"), /^ready https:\/\/127\.0\.0\.1:8443/m);
      const pid = readFileSync(path.join(data, "service.pid"), "utf8").trim();
      assert.equal(readlinkSync(`/proc/${pid}/exe`), path.join(root, "usr/lib/ledgrove/ledgrove-service"));
      assert.ok(existsSync(path.join(data, "demo-accounts.txt")));

      await typeInto(session, "[data-amplify-authenticator] input[name=username]", "rao@demo.example");
      await typeInto(session, "[data-amplify-authenticator] input[name=password]", PASSWORD);
      await session.click("[data-amplify-authenticator] button[type=submit]");
      await session.waitFor("return !!document.querySelector('.shell-root .topbar')", "the signed-in workspace", 60000);

      const windows = run("xdotool", ["search", "--onlyvisible", "--name", "^Ledgrove$"]).trim().split("\n");
      const sizes = windows.map((id) =>
        /Geometry: (\d+)x(\d+)/
          .exec(run("xdotool", ["getwindowgeometry", id]))
          ?.slice(1)
          .map(Number),
      );
      assert.ok(
        sizes.some((s) => s && s[0] >= 1024 && s[1] >= 640),
        JSON.stringify(sizes),
      );
    });

    it("keeps the service while a second window is open, and stops it with the last window", async () => {
      const [first] = mainWindows();
      assert.ok(first, "the first window is on the display");
      const pid = readFileSync(path.join(dataDir(), "service.pid"), "utf8").trim();

      // a link opened while the desk runs: a second launch, finding the running service
      second = { driver: await startDriver(desk()) };
      second.session = await newSession(second.driver, ["--automation", "ledgrove://localhost/log"], 120000, path.join(root, "usr/bin/ledgrove"));
      const page = second.session;
      await page.waitFor(
        "return !!document.querySelector('[data-amplify-authenticator] input[name=username], .shell-root .topbar')",
        "the second window's page",
        60000,
      );
      if (await page.exec("return !!document.querySelector('[data-amplify-authenticator] input[name=username]')")) {
        await typeInto(page, "[data-amplify-authenticator] input[name=username]", "rao@demo.example");
        await typeInto(page, "[data-amplify-authenticator] input[name=password]", PASSWORD);
        await page.click("[data-amplify-authenticator] button[type=submit]");
      }
      await page.waitFor("return !!document.querySelector('.shell-root .topbar')", "the second window signed in", 60000);
      assert.equal(readFileSync(path.join(dataDir(), "service.pid"), "utf8").trim(), pid, "one service for both windows");

      // the first window closed as its close button closes it
      execFileSync(closeWindowTool, [first]);
      await until(() => shellsOf(driver, installedShell()).length === 0, "the first window to close");
      assert.ok(alive(pid), "the service outlives the first window");
      // the second is still signed in, and the service answers it
      await page.exec("location.reload(); return true");
      await page.waitFor("return !!document.querySelector('.shell-root .topbar')", "the second window signed in after a reload", 60000);
      await page.waitFor("return /REQ-\\d{4}-\\d{4}/.test(document.body.innerText)", "the request log from the service", 60000);

      // the last window out stops it
      const [last] = mainWindows();
      execFileSync(closeWindowTool, [last]);
      // the launcher removes the pid file once the service has exited, so both are waited on
      const pidFile = path.join(dataDir(), "service.pid");
      await until(() => !alive(pid) && !existsSync(pidFile), "the service to stop with the last window and its pid file to go");
    });
  });
});
