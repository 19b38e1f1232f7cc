import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { launchChromium, type Browser } from './chromium';
import { serveStatic, type StaticServer } from './server';

const web = join(import.meta.dirname, '../..');
const results = join(web, 'test-results');

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  await mkdir(results, { recursive: true });
  server = await serveStatic({ '/gallery': join(results, 'gallery-dist'), '/': join(web, 'dist') });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Opened {
  page: Page;
  errors: string[];
  foreign: string[];
}

/** Opens a page, recording script errors and any request that leaves the loopback origin. */
async function open(path: string, width = 1280): Promise<Opened> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height: 900 });
  const errors: string[] = [];
  const foreign: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('request', (r) => {
    if (!r.url().startsWith(server.origin) && !r.url().startsWith('data:')) foreign.push(r.url());
  });
  await page.goto(server.origin + path);
  await page.waitForLoadState('networkidle');
  await page.evaluate(() => document.fonts.ready);
  return { page, errors, foreign };
}

const pseudo = (page: Page, selector: string, property: string, which = '::before') =>
  page.$eval(selector, (el, [p, w]) => getComputedStyle(el, w).getPropertyValue(p ?? ''), [property, which] as const);

describe('product build', () => {
  it('ships the page shell with one relative module and one stylesheet', async () => {
    const html = await readFile(join(web, 'dist/index.html'), 'utf8');
    const { page, errors, foreign } = await open('/');
    const shell = await page.evaluate((source) => {
      const doc = new DOMParser().parseFromString(source, 'text/html');
      const meta = (name: string) => doc.querySelector(`meta[name="${name}"]`)?.getAttribute('content');
      return {
        doctype: doc.doctype?.name,
        lang: doc.documentElement.lang,
        charset: doc.querySelector('meta[charset]')?.getAttribute('charset'),
        viewport: meta('viewport'),
        robots: meta('robots'),
        title: doc.title,
        scripts: [...doc.querySelectorAll('script')].map((s) => `${s.type} ${s.getAttribute('src')}`),
        styles: [...doc.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
        body: [...doc.body.children].map((c) => `${c.tagName}#${c.id}:${c.childNodes.length}`),
      };
    }, html);
    expect(shell).toMatchObject({
      doctype: 'html',
      lang: 'en',
      charset: 'UTF-8',
      viewport: 'width=device-width, initial-scale=1.0',
      robots: 'noindex, nofollow',
      title: 'Ledgrove',
      body: ['DIV#root:0'],
    });
    expect(shell.scripts).toEqual([expect.stringMatching(/^module \/assets\/index-[\w-]+\.js$/)]);
    expect(shell.styles).toEqual([expect.stringMatching(/^\/assets\/index-[\w-]+\.css$/)]);

    // the module ran and the stylesheet applied
    expect(await page.locator('#root > .shell-root').count()).toBe(1);
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(247, 243, 236)');
    expect(errors).toEqual([]);
    expect(foreign).toEqual([]);
    await page.close();
  });
});

describe('kit gallery in Chromium', () => {
  it('renders with the bundled fonts only and passes the accessibility check', async () => {
    const { page, errors, foreign } = await open('/gallery/');
    const loaded = await page.evaluate(() =>
      [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family.replaceAll('"', '')} ${f.weight} ${f.style}`),
    );
    expect(loaded).toEqual(expect.arrayContaining(['Inter 400 normal', 'Newsreader 600 normal', 'IBM Plex Mono 400 normal']));
    expect(foreign).toEqual([]);
    expect(errors).toEqual([]);
    await page.screenshot({ path: join(results, 'gallery-wide.png'), fullPage: true });
    await expectAccessible(page, 'the gallery');

    await page.getByRole('button', { name: 'About business days' }).focus();
    await page.locator('section', { has: page.locator('#g-pills') }).screenshot({ path: join(results, 'gallery-infotip.png') });

    await page.getByRole('button', { name: 'Open dialog' }).click();
    await page.getByRole('button', { name: 'Withhold', exact: true }).click();
    await page.screenshot({ path: join(results, 'gallery-dialog.png') });
    await expectAccessible(page, 'the stacked dialogs');
    await page.close();
  });

  it('collapses the navigation behind the menu toggle at 48rem', async () => {
    const { page } = await open('/gallery/', 768);
    const toggle = page.getByRole('button', { name: 'Show navigation menu', exact: true });
    const nav = page.getByRole('navigation', { name: 'Primary' });
    await expect.poll(() => toggle.isVisible()).toBe(true);
    expect(await nav.isVisible()).toBe(false);
    await page.screenshot({ path: join(results, 'gallery-48rem.png'), fullPage: true });
    await toggle.click();
    expect(await page.getByRole('button', { name: 'Hide navigation menu', exact: true }).getAttribute('aria-expanded')).toBe('true');
    expect(await nav.evaluate((el) => getComputedStyle(el).flexDirection)).toBe('column');
    await page.screenshot({ path: join(results, 'gallery-48rem-menu.png') });
    await expectAccessible(page, 'the open navigation menu');

    await page.setViewportSize({ width: 769, height: 900 });
    expect(await page.locator('.topnav-toggle').isVisible()).toBe(false);
    await page.close();
  });

  it('traps focus in the real layout and returns it when stacked dialogs close', async () => {
    const { page } = await open('/gallery/');
    const opener = page.getByRole('button', { name: 'Open dialog' });
    await opener.focus();
    await page.keyboard.press('Enter');
    // a field reads as its kind, a button as its text
    const focusedName = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        return el instanceof HTMLSelectElement ? 'the first field' : (el?.textContent ?? '');
      });
    // it opens on its first field; from there focus goes round inside the dialog only
    expect(await focusedName()).toBe('the first field');
    await page.keyboard.press('Shift+Tab');
    expect(await focusedName()).toBe('✕');
    await page.keyboard.press('Shift+Tab');
    expect(await focusedName()).toBe('Cancel');
    await page.keyboard.press('Tab');
    expect(await focusedName()).toBe('✕');
    expect(await page.evaluate(() => document.body.style.overflow)).toBe('hidden');

    await page.getByRole('button', { name: 'Withhold', exact: true }).click();
    await page.keyboard.press('Escape');
    expect(await focusedName()).toBe('Withhold');
    await page.keyboard.press('Escape');
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await opener.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await page.evaluate(() => document.body.style.overflow)).toBe('');
    await page.close();
  });

  it('rings a focused primary button and gives form controls a 3:1 edge', async () => {
    const { page } = await open('/gallery/');
    const primary = page.locator('main .btn-primary:not(:disabled)').first();
    await primary.evaluate((el) => (el as HTMLElement).scrollIntoView({ block: 'center' }));
    await page.locator('body').focus();
    // reach it by keyboard so the ring is the :focus-visible one, hovered too
    await primary.hover();
    const focused = () => primary.evaluate((el) => el === document.activeElement);
    for (let i = 0; i < 60 && !(await focused()); i++) await page.keyboard.press('Tab');
    // the ring replaces the button's shadow through its short transition
    await expect
      .poll(() => primary.evaluate((el) => getComputedStyle(el).boxShadow))
      .toBe('rgb(247, 243, 236) 0px 0px 0px 2px, rgb(29, 58, 95) 0px 0px 0px 4px');
    await primary.screenshot({ path: join(results, 'focus-primary.png') });

    const ratio = await page
      .locator('main input')
      .first()
      .evaluate((el) => {
        const rgb = (c: string) => (c.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map(Number);
        const lum = (c: string) => {
          const [r = 0, g = 0, b = 0] = rgb(c).map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const edge = lum(getComputedStyle(el).borderTopColor);
        const paper = lum(getComputedStyle(document.body).backgroundColor);
        return Math.min(1.05 / (edge + 0.05), (paper + 0.05) / (edge + 0.05));
      });
    expect(ratio).toBeGreaterThanOrEqual(3);
    await page.close();
  });

  it('stills the overdue pill and the indeterminate bar under reduced motion', async () => {
    const { page } = await open('/gallery/');
    expect(await pseudo(page, '.pill-over', 'content')).toBe('"●"');
    expect(await pseudo(page, '.pill-over', 'animation-name')).toBe('pill-blink');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    expect(await pseudo(page, '.pill-over', 'content')).toBe('"◉"');
    expect(await pseudo(page, '.pill-over', 'animation-name')).toBe('none');
    const fill = '.is-indeterminate .progressbar-fill';
    expect(await page.$eval(fill, (el) => getComputedStyle(el).animationName)).toBe('none');
    const ratio = await page.$eval(fill, (el) => el.getBoundingClientRect().width / (el.parentElement?.getBoundingClientRect().width ?? 1));
    expect(ratio).toBeCloseTo(0.5, 2);
    await page.close();
  });

  it('ends every animation it starts, so a page left open stops painting', async () => {
    const { page } = await open('/gallery/');
    const running = await page.evaluate(() =>
      document.getAnimations().map((a) => ({ name: (a as CSSAnimation).animationName, end: a.effect?.getComputedTiming().endTime })),
    );
    // the gallery shows the overdue pill and the indeterminate bar among the rest
    expect(running.map((a) => a.name)).toEqual(expect.arrayContaining(['pill-blink', 'progress-slide']));
    for (const a of running) expect(Number.isFinite(Number(a.end)), a.name).toBe(true);
    await page.close();
  });

  it('shows the system highlight outline for focus in forced-colours mode', async () => {
    const { page } = await open('/gallery/');
    const focusOutline = async () => {
      await page.locator('body').focus();
      await page.keyboard.press('Tab'); // the skip link
      return page.evaluate(() => {
        const s = getComputedStyle(document.activeElement as Element);
        return `${s.outlineStyle} ${s.outlineWidth}`;
      });
    };
    expect(await focusOutline()).toMatch(/^none/);
    await page.emulateMedia({ forcedColors: 'active' });
    expect(await focusOutline()).toBe('solid 2px');
    await page.close();
  });

  it('prints without the chrome and keeps ledger rows whole', async () => {
    const { page } = await open('/gallery/');
    await page.emulateMedia({ media: 'print' });
    const display = (sel: string) => page.$eval(sel, (el) => getComputedStyle(el).display);
    expect(await display('.topbar')).toBe('none');
    expect(await display('.subnav')).toBe('none');
    expect(await display('.build-foot')).toBe('none');
    expect(await page.$eval('.ledger tbody tr', (el) => getComputedStyle(el).breakInside)).toBe('avoid');
    expect(await page.$eval('body', (el) => getComputedStyle(el).backgroundImage)).toBe('none');
    await page.close();
  });

  it.each([
    ['signin', 1280],
    ['signin', 420],
    ['mfa', 1280],
    ['mfa', 420],
  ] as const)('themes the %s page (%ipx wide)', async (view, width) => {
    const { page } = await open(`/gallery/?view=${view}`, width);
    const card = view === 'signin' ? '[data-amplify-container]' : '.mfa-card';
    await page.waitForSelector(card);
    expect(await page.$eval(card, (el) => getComputedStyle(el).backgroundColor)).toBe('rgb(255, 253, 248)');
    await page.screenshot({ path: join(results, `${view}-${width}.png`), fullPage: true });
    await expectAccessible(page, `the ${view} page at ${width}px`);
    await page.close();
  });
});
