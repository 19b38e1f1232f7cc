// Drawing a black-out box on an editor page, in fractions of the shown page.
import type { Locator, Page } from 'playwright-core';

export async function drag(page: Page, sheet: Locator, from: [number, number], to: [number, number]) {
  const box = await sheet.boundingBox();
  if (box === null) throw new Error('page not shown');
  await page.mouse.move(box.x + from[0] * box.width, box.y + from[1] * box.height);
  await page.mouse.down();
  await page.mouse.move(box.x + to[0] * box.width, box.y + to[1] * box.height, { steps: 8 });
  await page.mouse.up();
}
