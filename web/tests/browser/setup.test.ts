// The guided set-up in Chromium against a started service: progress kept on the tenant,
// the step bodies reusing the administration screens, a move away held while a change is
// unsaved, the test reminder and the go-live banner.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

let stack: ServiceStack;
let page: Page;

const storedProgress = async (): Promise<unknown> => {
  const admin = stack.mintToken('demo', 'setup-reader', ['tenant-admin']);
  const got = await stack.graphql<{ getTenant: { setupProgressJson: string | null } }>(admin, 'query { getTenant(id: "demo") { setupProgressJson } }');
  const raw = got.data?.getTenant.setupProgressJson ?? null;
  return raw === null ? null : (JSON.parse(raw) as unknown);
};

const stepTitle = () => page.locator('#setup-step-title');
const count = () => page.locator('.setup-count');

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'setup',
    demo: true,
  });
  // a progress written as a plain list by an older client, with a step id no longer offered
  const admin = stack.mintToken('demo', 'setup-writer', ['tenant-admin']);
  const set = await stack.graphql(admin, 'mutation ($i: UpdateTenantInput!) { updateTenant(input: $i) { id } }', {
    i: { id: 'demo', setupProgressJson: JSON.stringify(['departments', 'retired-step']) },
  });
  expect(set.errors).toBeUndefined();
  page = await stack.browser.context.newPage();
  page.setDefaultTimeout(60_000);
  await signInThroughAuthenticator(page, `${stack.url}/setup`, 'tenant-admin@demo.example', PASSWORD);
  await page.getByRole('heading', { name: 'Get your agency ready' }).waitFor();
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

describe('guided set-up against the service', () => {
  it('opens on the first open step and keeps the marks on the tenant', async () => {
    await expect.poll(() => stepTitle().innerText()).toBe('Users');
    expect(await count().innerText()).toBe('1 of 8 steps done');
    await page.getByRole('table', { name: 'Users' }).waitFor();
    await page.getByRole('region', { name: 'Invite a user' }).waitFor();
    expect(await page.getByRole('button', { name: 'Invite a user' }).count()).toBe(0);
    await expectAccessible(page, 'the users step');
    await page.screenshot({ path: join(web, 'test-results', 'setup-users.png'), fullPage: true });

    await page.getByRole('button', { name: 'Done — next step →' }).click();
    await expect.poll(() => stepTitle().innerText()).toBe('Records inventory');
    expect(await count().innerText()).toBe('2 of 8 steps done');
    // the list became a record, and the id no longer offered is kept
    await expect.poll(storedProgress).toEqual({ v: 1, completedSteps: ['departments', 'retired-step', 'users'] });

    // the departments card is the administration page's own; the demo agency's inventory makes the step look complete
    await page.getByRole('button', { name: 'Add department' }).waitFor();
    await page.getByRole('button', { name: 'Mark done' }).click();
    await page.getByRole('button', { name: 'Mark not done' }).waitFor();
    await page.getByRole('button', { name: 'Mark not done' }).click();
    await page.getByRole('button', { name: 'Mark done' }).waitFor();
    await expect.poll(storedProgress).toEqual({ v: 1, completedSteps: ['departments', 'retired-step', 'users'] });
    expect(await stepTitle().innerText()).toBe('Records inventory');
  });

  it('shows the settings panels in their steps and sends a test reminder', async () => {
    await page.getByRole('button', { name: 'Done — next step →' }).click();
    await expect.poll(() => stepTitle().innerText()).toBe('File storage');
    await page.getByText('Where files are stored').first().waitFor();
    await page.getByRole('link', { name: 'Open Admin → Integrations →' }).waitFor();
    await expectAccessible(page, 'the file storage step');

    await page.getByRole('button', { name: 'Done — next step →' }).click();
    await expect.poll(() => stepTitle().innerText()).toBe('Reminders & escalation');
    await page.getByText('Who to notify when a request is late').waitFor();
    // an unsaved change holds a move to another page of the app until the user says so
    const lead = page.getByLabel('Send an early reminder this many business days before a deadline');
    const stored = await lead.inputValue();
    await lead.fill(String(Number(stored) + 1));
    const questions: string[] = [];
    page.once('dialog', (d) => {
      questions.push(d.message());
      void d.dismiss();
    });
    await page.getByRole('navigation', { name: 'Primary' }).getByRole('link', { name: 'Requests', exact: true }).click();
    await expect.poll(() => questions).toEqual(['You have unsaved settings changes. Leave this page and discard them?']);
    expect(new URL(page.url()).pathname).toBe('/setup');
    await lead.fill(stored);

    await page.getByRole('button', { name: 'Done — next step →' }).click();
    await expect.poll(() => stepTitle().innerText()).toBe('Public portal look');
    await page.getByText('Live preview').waitFor();
    await expectAccessible(page, 'the portal step');

    await page.getByRole('button', { name: 'Done — next step →' }).click();
    await expect.poll(() => stepTitle().innerText()).toBe('Test a reminder');
    await page.getByRole('button', { name: 'Send a test reminder to me' }).click();
    await page.getByText('Test reminder sent').waitFor();
    await page.getByRole('button', { name: 'Send another test' }).waitFor();
    expect(readdirSync(join(stack.dataDir, 'outbox')).some((f) => f.startsWith('test-reminder-'))).toBe(true);
    await expectAccessible(page, 'the test step after sending');
  });

  it('finishes on the last step with the go-live banner', async () => {
    await page.getByRole('button', { name: 'Done — next step →' }).click();
    await expect.poll(() => stepTitle().innerText()).toBe('First request');
    await page.getByRole('link', { name: 'Log a request →' }).waitFor();
    // a done step is chosen from the rail, and the test step starts over when left
    await page
      .getByRole('navigation', { name: 'Phase progress' })
      .getByRole('button', { name: /Test a reminder/ })
      .click();
    await expect.poll(() => stepTitle().innerText()).toBe('Test a reminder');
    await page.getByRole('button', { name: 'Send a test reminder to me' }).waitFor();
    await page.getByRole('button', { name: 'Done — next step →' }).click();
    await expect.poll(() => stepTitle().innerText()).toBe('First request');
    await page.getByRole('button', { name: 'Finish setup ✓' }).click();
    await page.getByText("You're ready to go live").waitFor();
    await expect.poll(() => count().innerText()).toBe('8 of 8 steps done');
    expect(await stepTitle().innerText()).toBe('First request');
    const stored = (await storedProgress()) as { completedSteps: string[] };
    expect(stored.completedSteps).toHaveLength(9);
    await expectAccessible(page, 'the finished set-up');

    // opened again with every step done: the last step and the banner
    await page.reload();
    await page.getByText("You're ready to go live").waitFor();
    await expect.poll(() => stepTitle().innerText()).toBe('First request');
  });
});
