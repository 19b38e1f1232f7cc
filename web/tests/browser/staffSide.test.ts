import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { build, type Plugin } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { launchChromium, type Browser } from './chromium';
import { serveStatic, type StaticServer } from './server';

const web = join(import.meta.dirname, '../..');
const results = join(web, 'test-results');
const noBackendDist = join(results, 'no-backend-dist');

// A developer's local outputs file must not turn this build into a configured one.
const withoutBackendOutputs: Plugin = {
  name: 'without-backend-outputs',
  enforce: 'pre',
  load: (id) => (id.endsWith('/amplify_outputs.json') ? 'null' : undefined),
};

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  await mkdir(results, { recursive: true });
  await build({
    configFile: join(web, 'vite.config.ts'),
    logLevel: 'error',
    plugins: [withoutBackendOutputs],
    build: { outDir: noBackendDist, emptyOutDir: true },
  });
  server = await serveStatic({ '/': noBackendDist });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function open(path: string, width = 1280): Promise<{ page: Page; errors: string[] }> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height: 900 });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.goto(server.origin + path);
  await page.waitForLoadState('networkidle');
  return { page, errors };
}

describe('built front end without an outputs file', () => {
  it.each(['/', '/dashboard', '/admin'])('shows only "No backend configured" on the staff side at %s', async (path) => {
    const { page, errors } = await open(path);
    await expect.poll(() => page.locator('main h1').textContent()).toBe('No backend configured');
    const nav = page.getByRole('navigation', { name: 'Primary' });
    expect(await nav.getByRole('link').allTextContents()).toEqual(['Home', 'Appeals', 'Reports', 'Requests']);
    // nobody signed in may log a request, so none is offered
    expect(await page.getByRole('link', { name: 'New request' }).count()).toBe(0);
    expect(await page.locator('[data-amplify-authenticator]').count()).toBe(0);
    expect(await page.locator('.usermenu').count()).toBe(0);
    await expectAccessible(page, `the no-backend notice at ${path}`);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('opens a section at the top of the page from a scrolled page', async () => {
    const { page } = await open('/dashboard');
    await page.evaluate(() => {
      document.body.style.minHeight = '4000px';
      window.scrollTo({ top: 1500, behavior: 'instant' });
    });
    expect(await page.evaluate(() => window.scrollY)).toBe(1500);
    await page.getByRole('navigation', { name: 'Primary' }).getByRole('link', { name: 'Requests' }).click();
    await expect.poll(() => page.evaluate(() => location.pathname)).toBe('/log');
    expect(await page.evaluate(() => window.scrollY)).toBe(0);
    await page.close();
  });

  it('still chooses the public screens by address', async () => {
    // The build's asset paths are relative, so a first load must come from a one-segment
    // path; the deeper portal address is then reached through the router.
    const { page } = await open('/');
    await page.evaluate(() => {
      history.pushState(null, '', '/p/town/status?id=REQ-2026-0001');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    // without a backend no agency answers, so the portal says it is unavailable
    await expect.poll(() => page.locator('h1').textContent()).toBe('This records-request portal is not available');
    expect(await page.locator('[data-portal-view]').getAttribute('data-portal-view')).toBe('status');
    expect(await page.locator('.topbar').count()).toBe(0);
    await expectAccessible(page, 'the portal status view');
    await page.close();
  });

  it('passes the accessibility check, the menu toggle included, wide and at 48rem', async () => {
    const { page } = await open('/dashboard');
    await page.screenshot({ path: join(results, 'no-backend-wide.png'), fullPage: true });
    await expectAccessible(page, 'the no-backend page');
    await page.setViewportSize({ width: 768, height: 900 });
    const toggle = page.getByRole('button', { name: 'Show navigation menu', exact: true });
    await toggle.click();
    expect(await page.getByRole('button', { name: 'Hide navigation menu', exact: true }).getAttribute('aria-expanded')).toBe('true');
    await page.screenshot({ path: join(results, 'no-backend-48rem-menu.png') });
    await expectAccessible(page, 'the open navigation menu');
    await page.close();
  });
});
