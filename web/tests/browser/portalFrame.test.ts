// The public portal frame in Chromium against a started service: the demo agency's branded
// masthead, navigation, contact list and colophon in each of the three languages (each
// checked for accessibility), the stored language choice, a ?lang= that is not stored, an
// agency without branding, and an address no agency answers for.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { startServiceStack, web, type ServiceStack } from './serviceStack';

const results = join(web, 'test-results');
let stack: ServiceStack;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'portal-frame',
    demo: true,
    seed: (run, dataDir) => {
      run(['tenant', 'add', '--data', dataDir, '--slug', 'plain', '--name', 'Plain Town']);
    },
  });
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

async function open(path: string): Promise<Page> {
  const page = await stack.browser.context.newPage();
  await page.goto(`${stack.url}${path}`);
  return page;
}

const nav = (page: Page) => page.locator('nav.portal-nav');
const storedLocale = (page: Page) => page.evaluate(() => window.localStorage.getItem('ledgrove.portal.locale'));

describe('the portal frame against the service', () => {
  it('shows the demo agency branded, in each language, and remembers the choice', async () => {
    const page = await open('/p/demo');
    await page.evaluate(() => window.localStorage.removeItem('ledgrove.portal.locale'));
    await page.reload();
    await page.getByRole('heading', { level: 1, name: 'Village of Demo' }).waitFor();

    const header = page.locator('header.portal-mh');
    expect(await header.evaluate((el) => (el as HTMLElement).style.getPropertyValue('--seal'))).toBe('#1e3d2f');
    expect(await page.locator('.portal-mh-monogram').textContent()).toBe('VO');
    const links = nav(page).getByRole('link');
    expect(await links.allTextContents()).toEqual(['Submit a Request', 'Check Request Status']);
    expect(await links.first().getAttribute('aria-current')).toBe('page');
    expect(await links.nth(1).getAttribute('href')).toBe('/app/p/demo/status');
    const footer = page.getByRole('contentinfo', { name: 'Site information' });
    expect(await footer.locator('.portal-colophon-agency').textContent()).toBe('Village of Demo');
    expect(await footer.locator('a.portal-contact-link').evaluateAll((as) => as.map((a) => a.getAttribute('href')))).toEqual([
      'tel:5550100100;ext=2',
      'mailto:clerk@demo.example',
      'https://demo.example/clerk',
    ]);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
    expect(await page.locator('.portal-mh-lede span').getAttribute('lang')).toBeNull();
    expect(await page.getByRole('heading', { level: 1, name: 'Village of Demo' }).getAttribute('lang')).toBeNull();
    await expectAccessible(page, 'the branded portal in English');
    await page.screenshot({ path: join(results, 'portal-frame-en.png'), fullPage: true });

    const language = page.getByRole('combobox', { name: 'Language' });
    await language.selectOption('en-simple');
    await nav(page).getByRole('link', { name: 'Send a request' }).waitFor();
    expect(await page.getByRole('navigation', { name: 'Portal pages' }).count()).toBe(1);
    await expectAccessible(page, 'the branded portal in Simple English');

    await language.selectOption('es');
    await nav(page).getByRole('link', { name: 'Enviar una solicitud' }).waitFor();
    await page.getByRole('contentinfo', { name: 'Información del sitio' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('es');
    expect(await storedLocale(page)).toBe('es');
    // what the agency wrote stays in English and says so; in English it needs no mark
    expect(await page.locator('.portal-mh-lede span').getAttribute('lang')).toBe('en');
    expect(await page.locator('.banner-campaign p').getAttribute('lang')).toBe('en');
    expect(await page.getByRole('heading', { level: 1, name: 'Village of Demo' }).getAttribute('lang')).toBe('en');
    expect(await page.locator('.portal-colophon-agency').getAttribute('lang')).toBe('en');
    expect(await page.title()).toBe('Solicitud de registros públicos — Village of Demo');
    await expectAccessible(page, 'the branded portal in Spanish');
    await page.screenshot({ path: join(results, 'portal-frame-es.png'), fullPage: true });

    // the status view of the same agency opens in the stored language
    await page.goto(`${stack.url}/app/p/demo/status?id=REQ-2026-0101`);
    await page.getByRole('combobox', { name: 'Idioma' }).waitFor();
    expect(await nav(page).getByRole('link', { name: 'Consultar el estado de una solicitud' }).getAttribute('aria-current')).toBe('page');
    await page.close();
  });

  it('opens in the language the address asks for without storing it', async () => {
    const page = await open('/p/demo');
    await page.evaluate(() => window.localStorage.setItem('ledgrove.portal.locale', 'es'));
    await page.goto(`${stack.url}/p/demo?lang=en-simple`);
    await nav(page).getByRole('link', { name: 'Send a request' }).waitFor();
    expect(await storedLocale(page)).toBe('es');
    await page.close();
  });

  it('shows the default branding for an agency that chose none', async () => {
    const page = await open('/p/plain/library');
    await page.getByRole('heading', { level: 1, name: 'Public Records Request' }).waitFor();
    expect(await page.locator('header.portal-mh').getAttribute('style')).toBeNull();
    expect(await page.locator('.portal-colophon-agency').count()).toBe(0);
    expect(await page.locator('.portal-contact-list').count()).toBe(0);
    await expectAccessible(page, 'a portal with the default branding');
    await page.close();
  });

  it('says so when no agency answers for the address', async () => {
    const page = await open('/p/nowhere');
    await page.evaluate(() => window.localStorage.removeItem('ledgrove.portal.locale'));
    await page.reload();
    await page.getByRole('heading', { name: 'This records-request portal is not available' }).waitFor();
    await page.getByRole('combobox', { name: 'Language' }).selectOption('es');
    // the unavailable page is not translated; its selector and colophon are
    await page.getByRole('combobox', { name: 'Idioma' }).waitFor();
    // its English texts say so under the Spanish page, and so do the reading room's
    expect(await page.getByRole('heading', { name: 'This records-request portal is not available' }).getAttribute('lang')).toBe('en');
    await expectAccessible(page, 'the unavailable portal');
    await page.goto(`${stack.url}/p/plain/library?lang=es`);
    const empty = page.getByRole('heading', { level: 2, name: 'No released records are published yet' });
    await empty.waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('es');
    expect(await empty.getAttribute('lang')).toBe('en');
    expect(await page.locator('.portal-mh-kicker [lang="en"]').textContent()).toBe('Public reading room');
    await page.close();
  });
});
