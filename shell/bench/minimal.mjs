// The minimal WebKitGTK program the shell benches measure against, built on first use and
// again whenever its source is newer.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, statSync } from "node:fs";
import path from "node:path";

import { repoRoot } from "../tests/e2e/webdriver.mjs";

export function minimalProgram() {
  const out = path.join(repoRoot, "build/bench/minimal-webview");
  const source = path.join(repoRoot, "shell/bench/minimal_webview.c");
  if (!existsSync(out) || statSync(out).mtimeMs < statSync(source).mtimeMs) {
    mkdirSync(path.dirname(out), { recursive: true });
    const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"], { encoding: "utf8" }).trim().split(/\s+/);
    execFileSync("cc", ["-O2", "-o", out, source, ...flags]);
  }
  return out;
}
