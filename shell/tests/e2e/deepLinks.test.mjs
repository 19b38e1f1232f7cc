// A deep link sent before the page listens for one (the window still starting, or showing no
// page of the desk) is kept by the shell and followed once the desk has loaded.
import { after, before, describe, it } from "node:test";

import { chooseTrayItem, shellBusName } from "./dbus.mjs";
import { freshProfile, newSession, startDriver } from "./webdriver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const START_LINK = "ledgrove://localhost/requests/r-5";

// Chooses the tray item as soon as the shell has exported its menu.
async function chooseAtOnce(label, ms = 60000) {
  for (const end = Date.now() + ms; ;) {
    try {
      const bus = shellBusName();
      if (bus) return chooseTrayItem(bus, label);
    } catch {
      // the tray's menu is not exported yet
    }
    if (Date.now() > end) throw new Error(`the tray never offered ${label}`);
    await sleep(10);
  }
}

describe("deep links sent before the desk listens", { timeout: 600000 }, () => {
  let profile, driver, session;

  before(async () => {
    profile = freshProfile();
    driver = await startDriver(profile.env);
  });

  after(async () => {
    await session?.close();
    driver?.stop();
    profile?.remove();
  });

  it("follows the tray's link chosen while the shell starts", async () => {
    // the window opens on a request; the tray's Today's deadlines is chosen the moment it exists
    const starting = newSession(driver, ["--automation", START_LINK]);
    await chooseAtOnce("Today's deadlines");
    session = await starting;
    await session.waitFor("return location.pathname === '/dashboard'", "the followed link");
  });

  it("keeps a link sent while the window shows no page of the desk, and follows it once the desk loads", async () => {
    await session.post("/url", { url: "about:blank" });
    chooseTrayItem(shellBusName(), "Today's deadlines");
    await session.post("/url", { url: START_LINK });
    await session.waitFor("return location.pathname === '/dashboard'", "the kept link");
  });
});
