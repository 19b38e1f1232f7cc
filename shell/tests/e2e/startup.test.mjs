// A shell that cannot finish setting itself up says why and ends with code 101,
// instead of running on without its tray.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { freshProfile, shellBinary } from "./webdriver.mjs";

function runShell(env) {
  return new Promise((resolve, reject) => {
    // a shell that started after all is ended, and the test fails on its signal
    const child = spawn(shellBinary, [], { env: { ...process.env, ...env }, stdio: ["ignore", "ignore", "pipe"], timeout: 120000 });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    child.on("error", reject);
    child.on("exit", (code, signal) => resolve({ code, signal, stderr }));
  });
}

describe("a failed start", { timeout: 600000 }, () => {
  it("ends with code 101 when the tray cannot be built", async () => {
    const profile = freshProfile();
    try {
      // the tray's icon goes under the runtime folder; a file where its folder belongs stops it
      writeFileSync(path.join(profile.dir, "org.ledgrove.desk"), "not a folder");
      const { code, signal, stderr } = await runShell(profile.env);
      assert.equal(signal, null, stderr);
      assert.equal(code, 101, stderr);
      assert.match(stderr, /cannot build the tray: \S/);
    } finally {
      profile.remove();
    }
  });
});
