// The built front end, configured by an outputs file of a started service, signing in
// through the real sign-in component: frames by role, sign-out, and a user of another
// tenant on the same page. Chromium trusts the service's certificate by its key hash only.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator, signOutThroughUserMenu } from './signIn';

let stack: ServiceStack;
let url = '';
let browser: Browser;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'signin',
    demo: true,
    seed: (run, dataDir) => {
      run(['tenant', 'add', '--data', dataDir, '--slug', 'town-b', '--name', 'Town of B']);
      run(['user', 'add', '--data', dataDir, '--tenant', 'town-b', '--email', 'clerk@town-b.example', '--roles', 'rao'], { LEDGROVE_PASSWORD: PASSWORD });
    },
  });
  ({ url, browser } = stack);
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

const primaryLinks = (page: Page) => page.getByRole('navigation', { name: 'Primary' }).getByRole('link').allTextContents();

// the tenant claim of the access token the page holds in its storage
const storedTenant = (page: Page) =>
  page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.endsWith('.accessToken'));
    const token = key ? (localStorage.getItem(key) ?? '') : '';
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
    await expectAccessible(page, 'the staff frame');
    await signOutThroughUserMenu(page);

    // a department responder gets the bare frame at any address, the admin pages included
    await signInThroughAuthenticator(page, `${url}/admin`, 'dept-responder@demo.example', PASSWORD);
    await page.locator('.topbar.chrome-bare').waitFor();
    expect(await page.getByRole('navigation', { name: 'Primary' }).count()).toBe(0);
    await expectAccessible(page, "the responder's bare frame");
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

  it("shows the refusal of a wrong password, and says resets are the administrator's in place of a reset form", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${url}/`);
    const form = page.locator('[data-amplify-authenticator]');
    await form.getByRole('textbox', { name: /^email/i }).fill('rao@demo.example');
    await form.getByLabel('Password', { exact: true }).fill('not the password');
    await form.getByRole('button', { name: 'Sign in', exact: true }).click();
    await expect.poll(() => form.getByRole('alert').textContent()).toContain('Incorrect username or password');
    await expectAccessible(page, 'a refused sign-in');
    // resets are the administrator's: the card says so in place of a form that would send no code
    expect(await form.getByRole('button', { name: /forgot your password/i }).count()).toBe(0);
    expect(await form.locator('.auth-reset-note').textContent()).toBe("Forgot your password? Password resets are done by your agency's administrator.");
    await page.close();
  });
});
