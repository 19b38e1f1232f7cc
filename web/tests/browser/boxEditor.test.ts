import react from '@vitejs/plugin-react';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BROWSER_TARGET, CSS_TARGET } from '../../build-targets.ts';
import { expectAccessible } from './axe';
import { launchChromium, type Browser } from './chromium';
import { serveStatic, type StaticServer } from './server';

const web = join(import.meta.dirname, '../..');
const results = join(web, 'test-results');
const outDir = join(results, 'box-editor-dist');

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  await mkdir(results, { recursive: true });
  await build({
    root: join(web, 'review/boxEditor/fixtures/page'),
    base: './',
    configFile: false,
    plugins: [react()],
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true, target: BROWSER_TARGET, cssTarget: CSS_TARGET, assetsInlineLimit: 0 },
  });
  server = await serveStatic({ '/': outDir });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

type Box = { pageIndex: number; x: number; y: number; width: number; height: number; exemptionId?: string };

async function state(page: Page) {
  const output = page.locator('#editor-state');
  return {
    boxes: JSON.parse((await output.getAttribute('data-boxes')) ?? '[]') as Box[],
    selected: await output.getAttribute('data-selected'),
    steps: Number(await output.getAttribute('data-steps')),
  };
}

const rects = async (page: Page) => (await state(page)).boxes.map((b) => [b.pageIndex, b.x, b.y, b.width, b.height].map(Math.round));

/** Drags with the mouse between two points given in display pixels of the first page. */
async function mouseDrag(page: Page, from: [number, number], to: [number, number]) {
  const shown = await page.locator('.box-editor-page').first().boundingBox();
  if (shown === null) throw new Error('page not shown');
  const scale = shown.width / 400;
  await page.mouse.move(shown.x + from[0] * scale, shown.y + from[1] * scale);
  await page.mouse.down();
  await page.mouse.move(shown.x + to[0] * scale, shown.y + to[1] * scale, { steps: 6 });
  await page.mouse.up();
}

async function open(width = 1280): Promise<{ page: Page; errors: string[] }> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height: 900 });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.goto(`${server.origin}/`);
  await page.waitForLoadState('networkidle');
  await page.evaluate(() => document.fonts.ready);
  return { page, errors };
}

describe('box editor in Chromium', () => {
  it('draws, moves, resizes and undoes a box with the mouse', async () => {
    const { page, errors } = await open();
    await mouseDrag(page, [20, 20], [21, 90]);
    expect((await state(page)).boxes).toEqual([]);

    await mouseDrag(page, [120, 80], [20, 20]);
    expect(await rects(page)).toEqual([[0, 20, 20, 100, 60]]);
    expect((await state(page)).selected).toBe('0');
    expect(await page.locator('[data-handle]').count()).toBe(8);

    await mouseDrag(page, [70, 50], [120, 90]);
    await mouseDrag(page, [120, 90], [900, 90]);
    expect(await rects(page)).toEqual([[0, 300, 60, 100, 60]]);

    // the south-east handle sits on the box's corner at the page's right edge
    await mouseDrag(page, [400, 120], [330, 150]);
    expect(await rects(page)).toEqual([[0, 300, 60, 30, 90]]);
    expect((await state(page)).steps).toBe(5);

    await page.keyboard.press('Control+z');
    expect(await rects(page)).toEqual([[0, 300, 60, 100, 60]]);
    await page.getByRole('button', { name: 'Undo' }).click();
    await page.getByRole('button', { name: 'Undo' }).click();
    expect(await rects(page)).toEqual([[0, 20, 20, 100, 60]]);
    await page.keyboard.press('Control+Shift+z');
    expect(await rects(page)).toEqual([[0, 70, 60, 100, 60]]);

    await page.screenshot({ path: join(results, 'box-editor.png'), fullPage: true });
    await expectAccessible(page, 'boxes drawn with the mouse');
    expect(errors).toEqual([]);
  });

  it('adds, moves, resizes, reasons and deletes a box from the keyboard', async () => {
    const { page, errors } = await open();
    await page.getByRole('button', { name: 'Add a box on page 2' }).focus();
    await page.keyboard.press('Enter');
    expect(await rects(page)).toEqual([[1, 140, 83, 120, 33]]);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toMatch(/^Box 1 on page 2/);
    const ring = await page.evaluate(() => getComputedStyle(document.activeElement ?? document.body).boxShadow);
    expect(ring).not.toBe('none');

    await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Alt+Shift+ArrowRight');
    expect(await rects(page)).toEqual([[1, 130, 82, 130, 33]]);

    const choice = page.getByRole('combobox', { name: "This box's legal reason" });
    await choice.selectOption('privacy');
    expect((await state(page)).boxes[0]?.exemptionId).toBe('privacy');
    await choice.focus();
    await page.keyboard.press('Backspace');
    expect(await rects(page)).toHaveLength(1);

    await expectAccessible(page, 'a selected box with its reason');
    await page.screenshot({ path: join(results, 'box-editor-selected.png'), fullPage: true });

    await page.locator('.box-editor-box').focus();
    await page.keyboard.press('Delete');
    expect([await rects(page), (await state(page)).selected]).toEqual([[], 'null']);
    await page.keyboard.press('Control+z');
    expect(await rects(page)).toEqual([[1, 130, 82, 130, 33]]);
    expect(errors).toEqual([]);
  });

  it('fits the pages to a narrow window and still draws in page pixels', async () => {
    const { page } = await open(320);
    const shown = await page.locator('.box-editor-page').first().boundingBox();
    expect(shown?.width).toBeLessThan(400);
    expect((shown?.width ?? 0) / (shown?.height ?? 1)).toBeCloseTo(400 / 300, 2);
    await mouseDrag(page, [20, 20], [120, 80]);
    expect(await rects(page)).toEqual([[0, 20, 20, 100, 60]]);
    await expectAccessible(page, 'a box drawn at 320px');
  });
});
