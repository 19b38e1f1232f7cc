// Reading what the shell exports on the session bus: its tray item and menu, and the
// toasts it sends to the notification service.
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";

const gdbus = (...args) => execFileSync("gdbus", ["call", "--session", ...args], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });

// The bus name of the running shell: the connection whose process is ledgrove-shell.
export function shellBusName() {
  const names = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/", "--method", "org.freedesktop.DBus.ListNames");
  for (const name of names.match(/':[0-9.]+'/g) ?? []) {
    const bare = name.slice(1, -1);
    try {
      const pid = /(\d+),/.exec(
        gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", bare),
      )[1];
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("ledgrove-shell")) return bare;
    } catch {
      /* gone, or not ours */
    }
  }
  return null;
}

const ITEM_PATH = "/StatusNotifierItem";
const MENU_PATH = "/StatusNotifierItem/Menu";

export function trayProperties(name) {
  const out = gdbus("--dest", name, "--object-path", ITEM_PATH, "--method", "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem");
  const prop = (key) => new RegExp(`'${key}': <'([^']*)'>`).exec(out)?.[1];
  return { title: prop("Title"), label: prop("XAyatanaLabel"), iconName: prop("IconName"), id: prop("Id") };
}

// A click on the tray icon as the tray host reports it: "Activate" for the left button,
// "ContextMenu" for the right.
export function clickTray(name, method = "Activate") {
  gdbus("--dest", name, "--object-path", ITEM_PATH, "--method", `org.kde.StatusNotifierItem.${method}`, "--", "0", "0");
}

// Chooses a menu item by its label, as a click in the tray host would.
export function chooseTrayItem(name, label) {
  const out = gdbus("--dest", name, "--object-path", MENU_PATH, "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []");
  for (const m of out.matchAll(/\((\d+), \{([^}]*)\}/g)) {
    if (m[2].includes(`'${label}'`) || m[2].includes(`"${label}"`)) {
      gdbus("--dest", name, "--object-path", MENU_PATH, "--method", "com.canonical.dbusmenu.Event", "--", m[1], "clicked", "<0>", "0");
      return;
    }
  }
  throw new Error(`no tray item ${label}`);
}

// The tray host drawing the menu itself tells the menu's root that it opened.
export function openTrayMenu(name) {
  gdbus("--dest", name, "--object-path", MENU_PATH, "--method", "com.canonical.dbusmenu.Event", "--", "0", "opened", "<0>", "0");
}

// The menu's items in order: labels, and "---" for separators.
export function trayMenu(name) {
  const out = gdbus("--dest", name, "--object-path", MENU_PATH, "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []");
  const items = [];
  for (const m of out.matchAll(/\((\d+), \{([^}]*)\}/g)) {
    if (m[1] === "0") continue;
    const props = m[2];
    if (/'type': <'separator'>/.test(props)) items.push("---");
    else
      items.push(
        /'label': <(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)")>/
          .exec(props)
          ?.slice(1)
          .find((x) => x !== undefined) ?? "?",
      );
  }
  return items;
}

// Records every toast sent on the session bus until stopped, with a real notification
// service running to receive them.
export function watchToasts() {
  const daemon = spawn("dunst", [], { stdio: "ignore" });
  const child = spawn("dbus-monitor", ["--session", "interface='org.freedesktop.Notifications',member='Notify'"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let text = "";
  child.stdout.on("data", (d) => (text += d));
  return {
    // Each Notify call's strings: application name, icon, summary, body.
    calls: () =>
      text
        .split("method call")
        .slice(1)
        .map((block) => [...block.matchAll(/string "((?:[^"\\]|\\.)*)"/g)].map((m) => m[1])),
    stop: () => {
      child.kill();
      daemon.kill();
    },
  };
}
