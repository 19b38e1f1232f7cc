// The built front end, configured by an outputs file of a started service, signing in
// through the real sign-in component: frames by role, sign-out, and a user of another
// tenant on the same page. Chromium trusts the service's certificate by its key hash only.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import type { Page } from 'playwright-core';
import { build, type Plugin } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, type Browser } from './chromium';
import { signInThroughAuthenticator, signOutThroughUserMenu } from './signIn';

const web = join(import.meta.dirname, '../..');
const dist = join(web, 'test-results', 'signin-dist');
const bin = process.env['LEDGROVE_SERVICE_BIN'] ?? join(web, '../build/release/service/ledgrove-service');
const PASSWORD = 'browser demo password';

let dataDir = '';
let service: ChildProcess | undefined;
let url = '';
let browser: Browser;

function run(args: string[], env: Record<string, string> = {}): string {
  return execFileSync(bin, args, { encoding: 'utf8', env: { ...process.env, ...env } });
}

// The build reads the outputs file through a glob in backend.ts; this build gets the
// started service's outputs there instead of whatever file the work tree has.
function withOutputs(outputs: string): Plugin {
  return {
    name: 'with-service-outputs',
    enforce: 'pre',
    transform(code, id) {
      if (!id.endsWith('/foundation/backend.ts')) return undefined;
      const replaced = code.replace(/import\.meta\.glob<unknown>\('\.\.\/amplify_outputs\.json'[^;]*;/, `{ outputs: ${outputs} };`);
      if (replaced === code) throw new Error('backend.ts no longer reads the outputs file the way this test expects');
      return replaced;
    },
  };
}

// base64 of the SHA-256 of the server certificate's public key, as Chromium's flag wants it
function spkiHash(pemFile: string): string {
  const spki = new X509Certificate(readFileSync(pemFile)).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(spki).digest('base64');
}

beforeAll(async () => {
  if (!existsSync(bin)) throw new Error(`no ledgrove-service at ${bin}: build it first (make test-browser does) or set LEDGROVE_SERVICE_BIN`);
  dataDir = mkdtempSync(join(tmpdir(), 'ledgrove-signin-'));
  run(['seed-demo', '--data', dataDir], { LEDGROVE_DEMO_PASSWORD: PASSWORD });
  run(['tenant', 'add', '--data', dataDir, '--slug', 'town-b', '--name', 'Town of B']);
  run(['user', 'add', '--data', dataDir, '--tenant', 'town-b', '--email', 'clerk@town-b.example', '--roles', 'rao'], { LEDGROVE_PASSWORD: PASSWORD });
  mkdirSync(dist, { recursive: true });
  service = spawn(bin, ['serve', '--data', dataDir, '--port', '0', '--web', dist], { stdio: ['ignore', 'pipe', 'inherit'] });
  url = await new Promise<string>((resolve, reject) => {
    service!.once('exit', (code) => reject(new Error(`service exited with ${code}`)));
    createInterface({ input: service!.stdout! }).once('line', (line) => {
      const m = /^ready (https:\/\/\S+)$/.exec(line);
      if (m?.[1]) resolve(m[1]);
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
  const outputs = run(['outputs', '--data', dataDir, '--url', url]);
  await build({
    configFile: join(web, 'vite.config.ts'),
    logLevel: 'error',
    plugins: [withOutputs(outputs)],
    build: { outDir: dist, emptyOutDir: true },
  });
  browser = await launchChromium([`--ignore-certificate-errors-spki-list=${spkiHash(join(dataDir, 'tls', 'server.pem'))}`]);
}, 120_000);

afterAll(async () => {
  await browser?.close();
  if (service && service.exitCode === null) {
    const exited = new Promise((r) => service!.once('exit', r));
    service.kill('SIGTERM');
    await exited;
  }
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

const primaryLinks = (page: Page) => page.getByRole('navigation', { name: 'Primary' }).getByRole('link').allTextContents();

// the tenant claim of the access token the page holds in its storage
const storedTenant = (page: Page) =>
  page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.endsWith('.accessToken'));
    const token = key ? localStorage.getItem(key) ?? '' : '';
    const payload = token.split('.')[1] ?? '';
    return payload ? (JSON.parse(atob(payload.replace(/-/g, '+').replace(/_/g, '/'))) as Record<string, string>)['custom:tenantId'] : undefined;
  });

describe('staff sign-in against the service', () => {
  it('signs in by role, signs out, and signs in as a user of another tenant', async () => {
    const page = await browser.context.newPage();
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));

    await signInThroughAuthenticator(page, `${url}/dashboard`, 'rao@demo.example', PASSWORD);
    await expect.poll(() => primaryLinks(page)).toEqual(['Home', 'Intake', 'Route', 'Respond', 'Review', 'Release', 'Appeals', 'Reports', 'Requests']);
    expect(await page.locator('.usermenu-id').textContent()).toBe('rao@demo.example');
    expect(await storedTenant(page)).toBe('demo');
    await signOutThroughUserMenu(page);

    // a department responder gets the bare frame at any address, the admin pages included
    await signInThroughAuthenticator(page, `${url}/admin`, 'dept-responder@demo.example', PASSWORD);
    await page.locator('.topbar.chrome-bare').waitFor();
    expect(await page.getByRole('navigation', { name: 'Primary' }).count()).toBe(0);
    await signOutThroughUserMenu(page);
    expect(await storedTenant(page)).toBeUndefined();

    await signInThroughAuthenticator(page, `${url}/dashboard`, 'clerk@town-b.example', PASSWORD);
    await expect.poll(() => storedTenant(page)).toBe('town-b');
    expect(await page.locator('.usermenu-id').textContent()).toBe('clerk@town-b.example');
    expect(await page.locator('.topbar.chrome-bare').count()).toBe(0);
    expect(crashes).toEqual([]);
    await signOutThroughUserMenu(page);
    await page.close();
  });

  it('shows the refusals of a wrong password and of a reset in the sign-in form', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${url}/`);
    const form = page.locator('[data-amplify-authenticator]');
    await form.getByRole('textbox', { name: /^email/i }).fill('rao@demo.example');
    await form.getByLabel('Password', { exact: true }).fill('not the password');
    await form.getByRole('button', { name: 'Sign in', exact: true }).click();
    await expect.poll(() => form.getByRole('alert').textContent()).toContain('Incorrect username or password');
    // resets are the administrator's: the component shows the service's refusal as it is
    await form.getByRole('button', { name: /forgot your password/i }).click();
    await form.getByRole('textbox', { name: /email/i }).fill('rao@demo.example');
    await form.getByRole('button', { name: 'Send code', exact: true }).click();
    await expect.poll(() => form.getByRole('alert').textContent()).toContain("Password resets are done by your agency's administrator.");
    await page.close();
  });
});
