import type { Locator, Page } from 'playwright-core';

/** A button of the administration page's section rail (not the top bar's sub-navigation, which may share the label). */
export function adminRailButton(page: Page, label: string): Locator {
  return page.locator('nav.admin-rail').getByRole('button', { name: label, exact: true });
}

/** Chooses a section in the administration page's rail and waits until it is the one shown. */
export async function chooseAdminSection(page: Page, label: string): Promise<void> {
  const button = adminRailButton(page, label);
  await button.waitFor({ timeout: 120_000 });
  if ((await button.getAttribute('aria-current')) !== 'page') await button.click();
  await page.locator('nav.admin-rail [aria-current="page"]', { hasText: label }).waitFor({ timeout: 120_000 });
}
