// The uploader's XMLHttpRequest path in Chromium: a page at https://localhost:PORT uploads
// to the service at https://127.0.0.1:PORT, so the PUT is cross-origin with its preflight.
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM } from '../browser/chromium';
import { configure, dataDir, mintToken, outputs, serviceUrl } from './harness';
import { insertRow, ownTenant, routedOrder } from './seed';
import type { PageUploadResult } from './upload-page';

let browser: Browser;
let bundle = '';
let out = '';
let requestId = '';
let workOrderId = '';
// its own tenant: the routing of its work order raises desk events
const T = ownTenant('tenant-upload-page', 'Upload Page Town');
const token = mintToken(T, 'erin', ['--groups', 'dept-responder', '--dept-scope', 'clerk']);

beforeAll(async () => {
  out = await mkdtemp(join(tmpdir(), 'ledgrove-upload-page-'));
  await build({
    configFile: false,
    root: join(import.meta.dirname, '../..'),
    logLevel: 'error',
    // a library build leaves these to its consumer; this page is the consumer
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    build: {
      outDir: out,
      emptyOutDir: true,
      target: 'es2022',
      lib: { entry: join(import.meta.dirname, 'upload-page.ts'), formats: ['es'], fileName: 'upload-page' },
    },
  });
  bundle = await readFile(join(out, 'upload-page.js'), 'utf8');
  // trust exactly the service's key, as the shell's web view trusts its CA
  const cert = new X509Certificate(await readFile(join(dataDir, 'tls', 'server.pem')));
  const spki = createHash('sha256')
    .update(cert.publicKey.export({ type: 'spki', format: 'der' }))
    .digest('base64');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', `--ignore-certificate-errors-spki-list=${spki}`],
  });
  configure(token);
  requestId = insertRow(T, 'Request', { status: 'intake', sourceText: 'Scanned minutes', clockEventsJson: '[]', appealed: false }).id;
  workOrderId = (await routedOrder(T, requestId, 'clerk', 'in_progress')).id;
});

afterAll(async () => {
  await browser?.close();
  if (out) await rm(out, { recursive: true, force: true });
});

async function uploadInPage(tamper: boolean): Promise<PageUploadResult> {
  const page = await browser.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  const origin = serviceUrl.replace('127.0.0.1', 'localhost');
  await page.goto(`${origin}/`);
  await page.addScriptTag({ content: bundle, type: 'module' });
  await page
    .waitForFunction(() => 'ledgroveUploadTest' in window, undefined, { timeout: 60_000 })
    .catch(() => {
      throw new Error(`upload page did not start: ${errors.join('; ')}`);
    });
  const result = await page.evaluate(
    async ([o, t, args]) => {
      window.ledgroveUploadTest.configure(o, t);
      return window.ledgroveUploadTest.upload(args);
    },
    [outputs, token, { requestId, workOrderId, tamper }] as const,
  );
  await page.close();
  return result;
}

describe('uploads from the page (XMLHttpRequest)', () => {
  it('uploads with progress through the preflight and reads the bytes back', async () => {
    const result = await uploadInPage(false);
    expect(result.error).toBeUndefined();
    expect(result.readBack).toBe(true);
    expect(result.state).toBe('internal_pending_review');
    expect(result.progress.at(-1)).toEqual({ loaded: 200_000, total: 200_000 });
  });

  it('reports a refused PUT with its status and discards the new record', async () => {
    const result = await uploadInPage(true);
    expect(result.error).toBe('upload failed: HTTP 403');
    expect(result.state).toBe('discarded');
  });
});
