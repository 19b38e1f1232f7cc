import type { Page } from 'playwright-core';
import { expectAccessible } from './axe';

/**
 * Signs in through the real sign-in component at `url` and waits for the signed-in
 * frame (either kind), so a test can go on from the workspace.
 */
export async function signInThroughAuthenticator(page: Page, url: string, email: string, password: string): Promise<void> {
  await page.goto(url);
  await signInOnShownForm(page, email, password);
}

/** Signs in through the sign-in component the page already shows, without loading it again. */
export async function signInOnShownForm(page: Page, email: string, password: string): Promise<void> {
  const form = page.locator('[data-amplify-authenticator]');
  await form.waitFor();
  await expectAccessible(page, 'the sign-in form');
  // the label follows the identity service's login mechanism: "Email" or "Username"
  await form.getByRole('textbox', { name: /^(email|username)/i }).fill(email);
  await form.getByLabel('Password', { exact: true }).fill(password);
  await form.getByRole('button', { name: 'Sign in', exact: true }).click();
  await page.locator('.shell-root .topbar').waitFor();
}

/** Signs out through the user menu and waits for the sign-in form to return. */
export async function signOutThroughUserMenu(page: Page): Promise<void> {
  await page.locator('.usermenu-trigger').click();
  await page.getByRole('menuitem', { name: 'Sign out' }).click();
  await page.locator('[data-amplify-authenticator]').waitFor();
}
