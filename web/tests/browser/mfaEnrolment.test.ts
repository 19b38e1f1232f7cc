// Two-factor enrolment and service announcements in the built front end against a
// started service: a user of an agency that requires a second factor sees only the
// enrolment screen, enrols with a code computed here from the key it shows, and is
// asked for a code at the next sign-in; the banners show live announcements only and
// a dismissal outlasts a reload.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CODE_MISMATCH_TEXT } from '../../session/mfa';
import { totpCode, wrongCode } from '../service/mfaCodes';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { signOutThroughUserMenu } from './signIn';

const PASSWORD = 'browser mfa password';
const LOGIN = 'clerk@mfa-town.example';
const DISMISSED_KEY = 'ledgrove.dismissedAnnouncements';

let stack: ServiceStack;
let url = '';
let browser: Browser;
let secret = '';

async function requireMfa(tenant: string): Promise<void> {
  const admin = stack.mintToken(tenant, `admin-of-${tenant}`, ['tenant-admin']);
  const answer = await stack.graphql(admin, `mutation { updateTenant(input: { id: "${tenant}", requireMfa: true }) { id } }`);
  if (answer.errors) throw new Error(`could not require a second factor: ${JSON.stringify(answer)}`);
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'mfa',
    seed: (run, dataDir) => {
      run(['tenant', 'add', '--data', dataDir, '--slug', 'mfa-town', '--name', 'Town of MFA']);
      run(['tenant', 'add', '--data', dataDir, '--slug', 'other-town', '--name', 'Other Town']);
      run(['user', 'add', '--data', dataDir, '--tenant', 'mfa-town', '--email', LOGIN, '--roles', 'rao'], { LEDGROVE_PASSWORD: PASSWORD });
      const announce = (...args: string[]) => run(['announcement', 'add', '--data', dataDir, ...args]);
      announce('--tenant', 'mfa-town', '--severity', 'critical', '--title', 'Uploads paused', '--message', 'Record uploads resume at 18:00.');
      announce('--tenant', 'mfa-town', '--severity', 'warn', '--title', 'Old maintenance', '--message', 'Over.', '--expires', '2020-01-01T00:00:00Z');
      announce('--tenant', 'other-town', '--severity', 'info', '--title', 'Other town notice', '--message', 'Not for this agency.');
    },
  });
  ({ url, browser } = stack);
  await requireMfa('mfa-town');
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

async function submitPassword(page: Page): Promise<void> {
  await page.goto(`${url}/dashboard`);
  const form = page.locator('[data-amplify-authenticator]');
  await form.getByRole('textbox', { name: /^email/i }).fill(LOGIN);
  await form.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await form.getByRole('button', { name: 'Sign in', exact: true }).click();
}

const banners = (page: Page) => page.locator('.announcement-banners');

describe('two-factor enrolment against the service', () => {
  it('shows only enrolment, enrols with a computed code, then asks for a code at sign-in', async () => {
    const page = await browser.context.newPage();
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));

    await submitPassword(page);
    await page.getByRole('heading', { name: 'Set up two-factor authentication' }).waitFor();
    expect(await page.locator('.topbar').count()).toBe(0);
    expect(await banners(page).count()).toBe(0);
    secret = (await page.locator('.mfa-key').textContent()) ?? '';
    expect(await page.locator('.mfa-qr svg title').textContent()).toBe('TOTP enrollment QR code');
    expect(secret).toMatch(/^[A-Z2-7]{32}$/);
    await expectAccessible(page, 'the enrolment screen');

    const code = page.getByRole('textbox', { name: /Verification code/ });
    await code.fill(wrongCode(secret));
    await page.getByRole('button', { name: 'Verify & continue' }).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe(CODE_MISMATCH_TEXT);
    await expectAccessible(page, 'a wrong enrolment code');
    // pasted with the spaces a copy often brings: they are trimmed, not counted against the six characters
    const pasted = totpCode(secret);
    await code.fill('');
    await code.focus();
    await page.keyboard.insertText(` ${pasted} `);
    expect(await code.inputValue()).toBe(pasted);
    await page.getByRole('button', { name: 'Verify & continue' }).click();
    await page.locator('.shell-root .topbar').waitFor();
    // the workspace reads with the new tokens: the live announcement arrives, the expired one never
    await expect.poll(() => banners(page).textContent()).toContain('Uploads paused');
    expect(await banners(page).textContent()).not.toMatch(/Old maintenance|Other town notice/);
    await expectAccessible(page, 'the workspace with an announcement');
    await signOutThroughUserMenu(page);

    await submitPassword(page);
    const form = page.locator('[data-amplify-authenticator]');
    const codeField = form.getByRole('textbox', { name: /^code/i });
    await codeField.waitFor();
    await expectAccessible(page, 'the sign-in code step');
    await codeField.fill(wrongCode(secret));
    await form.getByRole('button', { name: 'Confirm', exact: true }).click();
    await expect.poll(() => form.getByRole('alert').textContent()).toBe('The verification code you entered is incorrect. Please try again.');
    // the enrolment took this step's code; the next step's is inside the window
    await codeField.fill(totpCode(secret, 1));
    await form.getByRole('button', { name: 'Confirm', exact: true }).click();
    await page.locator('.shell-root .topbar').waitFor();
    expect(await page.getByRole('heading', { name: 'Set up two-factor authentication' }).count()).toBe(0);
    expect(crashes).toEqual([]);
    await page.close();
  });

  it('keeps a dismissed announcement hidden across a reload until the browser forgets it', async () => {
    // still signed in from the previous test: the tokens live in this context's storage
    const page = await browser.context.newPage();
    await page.goto(`${url}/dashboard`);
    await expect.poll(() => banners(page).textContent()).toContain('Uploads paused');
    expect(await banners(page).getByRole('alert').count()).toBe(1); // critical: an alert
    await page.getByRole('button', { name: 'Dismiss announcement: Uploads paused' }).click();
    expect(await banners(page).count()).toBe(0);
    await page.reload();
    await page.locator('.shell-root .topbar').waitFor();
    await expect.poll(() => page.evaluate((k) => localStorage.getItem(k), DISMISSED_KEY)).toMatch(/^\[".+"\]$/);
    expect(await banners(page).count()).toBe(0);
    await page.evaluate((k) => localStorage.removeItem(k), DISMISSED_KEY);
    await page.reload();
    await expect.poll(() => banners(page).textContent()).toContain('Uploads paused');
    await signOutThroughUserMenu(page);
    await page.close();
  });
});
