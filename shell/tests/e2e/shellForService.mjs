// A window binary whose embedded front end carries a started service's outputs file (the
// file is compiled into the front end). The front end is built into the release build's
// e2e folder and only the `ledgrove-shell-e2e` table and link are redone.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { repoRoot } from "./webdriver.mjs";

const releaseDir = process.env.LEDGROVE_RELEASE_DIR ?? path.join(repoRoot, "build/release");

export async function shellForService(outputs) {
  const web = path.join(repoRoot, "web");
  const { build } = await import(pathToFileURL(path.join(web, "node_modules/vite/dist/node/index.js")).href);
  await build({
    root: web,
    configFile: path.join(web, "vite.config.ts"),
    logLevel: "error",
    plugins: [{
      name: "with-service-outputs",
      enforce: "pre",
      transform(code, id) {
        if (!id.endsWith("/app/backend.ts")) return undefined;
        const replaced = code.replace(/import\.meta\.glob<unknown>\('\.\.\/amplify_outputs\.json'[^;]*;/, `{ outputs: ${outputs} };`);
        if (replaced === code) throw new Error("backend.ts no longer reads the outputs file the way this test expects");
        return replaced;
      },
    }],
    build: { outDir: path.join(releaseDir, "e2e-frontend"), emptyOutDir: true },
  });
  execFileSync("cmake", ["--build", releaseDir, "--target", "ledgrove-shell-e2e"], { stdio: ["ignore", "ignore", "inherit"] });
  return path.join(releaseDir, "shell/ledgrove-shell-e2e");
}
