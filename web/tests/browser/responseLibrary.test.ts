// The response library against the real service: the drafter's letter for a request
// that moved to assembling, opened in that request's composer, sent and dismissed; and the
// agency's own blocks over the built-ins, deleted only after a confirmation.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { signedInPage, startServiceStack, type ServiceStack } from './serviceStack';
import { seedRequest } from './seedRows';

describe('the response library', () => {
  let stack: ServiceStack;
  let page: Page;

  beforeAll(async () => {
    stack = await startServiceStack({
      name: 'response-library',
      demo: true,
      seed: (run, dataDir) => {
        run(['tenant', 'ai', '--data', dataDir, '--tenant', 'demo', '--enable', 'letter-draft']);
      },
    });
    // the letter is signed with the letterhead's agency name
    const admin = stack.mintToken('demo', 'library-admin', ['tenant-admin']);
    const set = await stack.graphql(admin, 'mutation($input: UpdateTenantInput!) { updateTenant(input: $input) { id } }', {
      input: { id: 'demo', letterheadJson: JSON.stringify({ agencyName: 'Village of Demo', address: '1 Main St', footer: '' }) },
    });
    expect(set.errors ?? []).toEqual([]);
  }, 600_000);
  afterAll(async () => {
    await stack?.close();
  });

  const status = async (id: string) => {
    const token = stack.mintToken('demo', 'library-reader', ['rao']);
    const got = await stack.graphql<{ getRequest: { status: string } }>(token, 'query($id: ID!) { getRequest(id: $id) { status } }', { id });
    return got.data?.getRequest.status;
  };

  it('opens the drafter’s no-records letter in the composer of its request, sends it and dismisses the draft', async () => {
    const { id, displayId } = seedRequest(stack, {
      displayId: 'REQ-2025-0801',
      status: 'routed',
      requesterName: 'Pat Doe',
      sourceText: 'Dog licence records for 1950.',
      arrival: { date: '2025-03-04', minutes: 600, utc: '2025-03-04T15:00:00.000Z' },
    });
    stack.insertRow('WorkOrder', { requestId: id, status: 'returned', noResponsiveRecords: true, whereSearchedAttestation: 'the clerk’s archive' });
    const rao = stack.mintToken('demo', 'library-rao', ['rao']);
    const moved = await stack.graphql(rao, 'mutation($r: ID!) { moveRequestStatus(requestId: $r, expectedStatus: "routed", to: "assembling") }', { r: id });
    expect(moved.errors ?? []).toEqual([]);

    page = await signedInPage(stack, 'rao', '/responses');
    await page.getByRole('heading', { name: /AI-drafted responses/ }).waitFor();
    const draft = page.locator('.rl-draft', { hasText: displayId });
    expect(await draft.innerText()).toContain('Letter type: No records found');
    expect(await draft.innerText()).toContain('The search conducted was as follows: the clerk’s archive');
    await expectAccessible(page, 'the response library with a drafted letter');

    await draft.getByRole('button', { name: 'Open in composer' }).click();
    await page.waitForURL(`**/requests/${id}`);
    const card = page.locator('#rd-letter');
    expect(await card.getByLabel('Letter type').inputValue()).toBe('no-records-found');
    expect(await card.getByLabel('Subject').inputValue()).toBe(`No responsive records found (no such record exists) — ${displayId}`);
    // the prefill is used once: the history entry no longer holds it
    expect(await page.evaluate(() => (window.history.state as { usr?: unknown } | null)?.usr ?? null)).toBeNull();
    await expectAccessible(page, 'a drafted letter opened in the composer');

    // the requester, reference, received date and officer come from the request and the session,
    // the appeals officer from the agency's one appeals officer and its letterhead
    for (const known of ['appeals_officer_name', 'appeals_officer_address']) expect(await page.locator(`#rd-letter-mf-${known}`).count(), known).toBe(0);
    const values: Record<string, string> = {
      record_description: 'Dog licence records for 1950.',
      search_description: 'the clerk’s archive',
    };
    for (const [field, value] of Object.entries(values)) await page.locator(`#rd-letter-mf-${field}`).fill(value);
    await card.getByLabel('Send to (email)').fill('pat.doe@example.org');
    await card.getByRole('button', { name: 'Send letter' }).click();
    await card.getByText('Letter sent').waitFor();
    expect(await status(id)).toBe('deflected');

    // sending does not decide the suggestion: the user dismisses it from the library
    await page.goto(`${stack.url}/responses`);
    await page.locator('.rl-draft', { hasText: displayId }).getByRole('button', { name: 'Dismiss' }).click();
    await page.getByText('Dismissed the AI draft.').waitFor();
    expect(await page.getByRole('heading', { name: /AI-drafted responses/ }).count()).toBe(0);
  });

  it('copies a built-in into the agency’s library, hiding the built-in, and deletes it only once confirmed', async () => {
    await page.goto(`${stack.url}/responses`);
    const table = page.getByRole('table', { name: 'Response library' });
    const builtIn = table.getByRole('row', { name: /Fee prepayment required/ });
    await builtIn.getByRole('button', { name: 'Make an editable copy' }).click();
    await page.getByText('Loaded the default into the editor below').waitFor();
    await page.getByLabel('Title').fill('Our fee prepayment notice');
    await page.getByRole('button', { name: 'Add to my library' }).click();
    await page.getByText('Added "Our fee prepayment notice" to your library.').waitFor();
    expect(await table.getByRole('row', { name: /Our fee prepayment notice/ }).innerText()).toContain('You');
    expect(await table.getByRole('row', { name: /^Fee prepayment required/ }).count()).toBe(0);
    await expectAccessible(page, 'the library with an agency copy');

    const own = table.getByRole('row', { name: /Our fee prepayment notice/ });
    await own.getByRole('button', { name: 'Delete' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText("This block is removed from your agency's library.").waitFor();
    await expectAccessible(page, 'the delete confirmation');
    await dialog.getByRole('button', { name: 'Keep it' }).click();
    expect(await own.count()).toBe(1);

    await own.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete block' }).click();
    await expect.poll(() => own.count()).toBe(0);
    await table.getByRole('row', { name: /Fee prepayment required/ }).waitFor();
    await page.close();
  });
});
