// The front end the browser and WebDriver tests run, built once per run: its outputs file
// is a placeholder string, and each test's copy gets its own started service's outputs
// written in place of it. Plain JavaScript, so the shell's WebDriver tests use it too.
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(fileURLToPath(new URL('.', import.meta.url)), '..');
export const TEMPLATE_DIR = join(web, 'test-results', 'frontend-template');
const PLACEHOLDER = '__LEDGROVE_SERVICE_OUTPUTS__';
// the minifier may pick any quote for the literal
const QUOTED_PLACEHOLDER = new RegExp(`(["'\`])${PLACEHOLDER}\\1`, 'g');

// Replaces backend.ts's read of the outputs file with a parse of the placeholder.
const withPlaceholderOutputs = {
  name: 'with-placeholder-outputs',
  enforce: 'pre',
  transform(code, id) {
    if (!id.endsWith('/app/backend.ts')) return undefined;
    const replaced = code.replace(
      /import\.meta\.glob<unknown>\('\.\.\/amplify_outputs\.json'[^;]*;/,
      `{ outputs: JSON.parse(${JSON.stringify(PLACEHOLDER)}) };`,
    );
    if (replaced === code) throw new Error('backend.ts no longer reads the outputs file the way the tests expect');
    return replaced;
  },
};

/** Builds the template with the product's own build configuration. */
export async function buildFrontEndTemplate() {
  const { build } = await import('vite');
  await build({
    root: web,
    configFile: join(web, 'vite.config.ts'),
    logLevel: 'warn',
    plugins: [withPlaceholderOutputs],
    build: { outDir: TEMPLATE_DIR, emptyOutDir: true },
  });
}

/** Writes into `dist` the template with `outputs` (the service's outputs file, as text) in it. */
export function frontEndFor(outputs, dist) {
  writeTemplate(dist, JSON.stringify(JSON.stringify(JSON.parse(outputs))));
}

// The page global the test window sets from the outputs file it is handed at start.
export const SHELL_OUTPUTS_GLOBAL = 'globalThis.__ledgroveTestOutputs';

/**
 * Writes into `dist` the template reading its outputs from the page global the test window
 * defines before any page script, so one window build serves every service a test starts.
 */
export function frontEndReadingShellOutputs(dist) {
  writeTemplate(dist, SHELL_OUTPUTS_GLOBAL);
}

// A copy of the template in `dist` with `expression` (JavaScript answering the outputs as
// text) in place of the placeholder.
function writeTemplate(dist, expression) {
  if (!existsSync(join(TEMPLATE_DIR, 'index.html'))) {
    throw new Error(`no test front end in ${TEMPLATE_DIR}: build it first (npm --prefix web run build:test-frontend)`);
  }
  // emptied, not removed: a service may already be serving from it
  mkdirSync(dist, { recursive: true });
  for (const name of readdirSync(dist)) rmSync(join(dist, name), { recursive: true, force: true });
  cpSync(TEMPLATE_DIR, dist, { recursive: true });
  let patched = 0;
  const assets = join(dist, 'assets');
  for (const name of readdirSync(assets).filter((n) => n.endsWith('.js'))) {
    const file = join(assets, name);
    const text = readFileSync(file, 'utf8');
    if (!text.includes(PLACEHOLDER)) continue;
    writeFileSync(
      file,
      text.replace(QUOTED_PLACEHOLDER, () => expression),
    );
    patched += 1;
  }
  if (patched === 0) throw new Error(`the test front end in ${TEMPLATE_DIR} has no outputs placeholder`);
}

// `node tests/frontEndTemplate.mjs` builds it; `… --for-shell <dir>` writes the test window's copy.
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv[2] === '--for-shell') frontEndReadingShellOutputs(process.argv[3]);
  else await buildFrontEndTemplate();
}
