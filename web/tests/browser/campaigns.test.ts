// Campaigns in Chromium against a started service: three near-identical requests are
// confirmed as one campaign under a main request, and the main request's letter is
// reused for the other two, each sent on its own and recorded on its own clock.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { composerPreview, emptyComposerState } from '../../release/letters/composer';
import { parseLetterhead } from '../../release/letters/letterhead';
import { letterTemplateFor } from '../../release/letters/letterPack';
import { instantToZonedTime, zonedTimeToInstant } from '../../deadlines/timeZones';
import { expectAccessible } from './axe';
import { seedRequest, type SeededRequest } from './seedRows';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const PASSWORD = 'browser demo password';
const ZONE = 'America/New_York';
const LETTERHEAD = JSON.stringify({ agencyName: 'Village of Demo', address: '1 Main St', footer: '' });
const TEXT =
  'Under the Freedom of Information Law I request copies of all contracts between the village and Acme Towing for 2025, including amendments.';
const SUBJECT = 'Your towing contracts request';
const VALUES = {
  requester_name: 'Requester',
  request_id: 'your request',
  received_date: 'November 2, 2026',
  delivery_method: 'by email',
  fee_statement: 'There is no fee.',
  rao_name: 'Robin Rao',
};

let stack: ServiceStack;
let page: Page;
const requests: SeededRequest[] = [];

interface ClockRow {
  clockStateJson: string | null;
  clockEventsJson: string | null;
  status: string;
}
async function clockOf(id: string): Promise<ClockRow> {
  const token = stack.mintToken('demo', 'campaign-reader', ['rao']);
  const got = await stack.graphql<{ getRequest: ClockRow }>(token, 'query($id: ID!) { getRequest(id: $id) { clockStateJson clockEventsJson status } }', { id });
  if (!got.data) throw new Error(got.errors?.[0]?.message ?? 'no request');
  return got.data.getRequest;
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'campaigns',
    seed: (run, dataDir) => run(['seed-demo', '--data', dataDir], { LEDGROVE_DEMO_PASSWORD: PASSWORD }),
  });
  const admin = stack.mintToken('demo', 'campaign-admin', ['tenant-admin']);
  const set = await stack.graphql(admin, 'mutation($input: UpdateTenantInput!) { updateTenant(input: $input) { id } }', {
    input: { id: 'demo', letterheadJson: LETTERHEAD },
  });
  expect(set.errors ?? []).toEqual([]);
  // they arrive this morning, so the response is inside their first window
  const today = instantToZonedTime(new Date().toISOString(), ZONE).date;
  for (let i = 0; i < 3; i++)
    requests.push(
      seedRequest(stack, {
        displayId: `REQ-2026-07${i}1`,
        status: 'assembling',
        requesterName: `Supporter ${i}`,
        requesterEmail: `supporter${i}@example.org`,
        // the same form letter with a signature of its own
        sourceText: `${TEXT} Thank you, supporter ${i}.`,
        arrival: { date: today, minutes: i, utc: zonedTimeToInstant(today, i, ZONE) },
      }),
    );
}, 180_000);
afterAll(async () => {
  await stack?.close();
});

const cardOf = () => page.locator('section.campaign-card', { hasText: requests[0]?.displayId ?? '' });

describe('a campaign of three near-identical requests', () => {
  it('shows them as a possible campaign and confirms it under the picked main request', { timeout: 60_000 }, async () => {
    page = await stack.browser.context.newPage();
    await signInThroughAuthenticator(page, `${stack.url}/campaigns`, 'rao@demo.example', PASSWORD);
    const card = cardOf();
    await card.getByText('Possible campaign').waitFor();
    expect(await page.title()).toContain('Campaigns');
    for (const r of requests) await card.getByRole('link', { name: r.displayId }).waitFor();
    await expectAccessible(page, 'a possible campaign');

    await card.getByRole('button', { name: 'Confirm campaign' }).click();
    await card.getByText('Pick the main request before confirming.').waitFor();

    const [main] = requests;
    await card.getByLabel(`Use ${main?.displayId} as the main request`).check();
    await card.getByRole('button', { name: 'Confirm campaign' }).click();
    await card.getByText('Confirmed campaign').waitFor();
    await card.getByText('Campaign confirmed.').waitFor();
    expect(await card.innerText()).toContain('Grouped 3 request(s).');
    await card.getByRole('button', { name: 'Undo' }).waitFor();
    expect(await card.locator('tbody tr', { hasText: main?.displayId ?? '' }).innerText()).toContain('Main request');
    await expectAccessible(page, 'a confirmed campaign with its Undo offer');

    // undone within the window, the same card is a possible campaign again; confirmed once more
    await card.getByRole('button', { name: 'Undo' }).click();
    await card.getByText('Campaign undone — each request is on its own again.').waitFor();
    await card.getByText('Possible campaign').waitFor();
    await card.getByLabel(`Use ${main?.displayId} as the main request`).check();
    await card.getByRole('button', { name: 'Confirm campaign' }).click();
    await card.getByText('Campaign confirmed.').waitFor();
    // the offer ends by itself after ten seconds
    await card.getByRole('button', { name: 'Undo' }).waitFor({ state: 'detached', timeout: 15_000 });
    await card.getByText('Confirmed campaign').waitFor();
  });

  it('answers the other two with the main request’s letter; each is sent and its clock records the response', async () => {
    // the main request is answered first, from its own letter card or (here) the same call
    const letter = composerPreview({
      template: letterTemplateFor('grant'),
      letterhead: parseLetterhead(LETTERHEAD),
      state: { ...emptyComposerState('grant'), subject: SUBJECT, values: VALUES },
    });
    const rao = stack.mintToken('demo', 'campaign-rao', ['rao']);
    const sent = await stack.graphql(
      rao,
      'mutation($kind: String!, $subject: String!, $body: String!, $to: String, $id: ID) { sendLetter(kind: $kind, subject: $subject, body: $body, channel: "email", recipientEmail: $to, requestId: $id) }',
      { kind: 'grant', subject: SUBJECT, body: letter?.body, to: 'supporter0@example.org', id: requests[0]?.id },
    );
    expect(sent.errors ?? []).toEqual([]);

    const card = cardOf();
    await card.getByLabel('Letter type').selectOption('grant');
    await card.getByLabel('Subject').fill(SUBJECT);
    for (const [field, value] of Object.entries(VALUES)) await card.locator(`[id$="-lc-mf-${field}"]`).fill(value);
    expect(await card.innerText()).toContain('Reuse the main request’s response across the 2 other request(s).');
    await card.getByRole('button', { name: 'Respond to campaign' }).click();
    await card.getByText('Response sent to 2 of 2 request(s) — each sent and recorded separately.').waitFor();
    await expectAccessible(page, 'a campaign answered');

    const outbox = join(stack.dataDir, 'outbox');
    const mails = readdirSync(outbox).map((f) => readFileSync(join(outbox, f), 'utf8'));
    for (const member of requests.slice(1)) {
      const i = requests.indexOf(member);
      expect(mails.some((m) => m.includes(`<supporter${i}@example.org>`) && m.includes(`Subject: ${SUBJECT}`))).toBe(true);
      const row = await clockOf(member.id);
      expect(row.status).toBe('responded');
      expect(JSON.parse(row.clockEventsJson ?? '[]')).toMatchObject([{ type: 'grant' }]);
      expect(JSON.parse(row.clockStateJson ?? '{}')).toMatchObject({ clockState: 'satisfied' });
      // and the member's own page shows the response among its recorded actions
      await page.goto(`${stack.url}/requests/${member.id}`);
      await expect.poll(() => page.locator('#rd-events').innerText()).toContain('Records released');
    }
    await expectAccessible(page, 'a member request after the campaign response');
  });

  it('splits one request out, then dissolves the campaign: the requests are a possible campaign again', async () => {
    await page.goto(`${stack.url}/campaigns`);
    const card = cardOf();
    await card.getByText('Confirmed campaign').waitFor();
    const [main, , last] = requests;
    await card.getByRole('button', { name: 'Split group' }).click();
    expect(await card.getByRole('button', { name: 'Split out 0 request(s)' }).isDisabled()).toBe(true);
    expect(await card.locator('tbody tr', { hasText: main?.displayId ?? '' }).getByRole('checkbox').count()).toBe(0);
    await card.getByLabel(`Split ${last?.displayId} out of this campaign`).check();
    await card.getByRole('button', { name: 'Split out 1 request(s)' }).click();
    await card.getByText('Split 1 request(s) out of the campaign.').waitFor();
    // still similar, so the detector keeps it beside the group, without a role
    expect(await card.locator('tbody tr', { hasText: last?.displayId ?? '' }).innerText()).toContain('—');
    await card.getByRole('button', { name: 'Dissolve group' }).click();
    await card.getByText('Campaign dissolved — every request is on its own again.').waitFor();
    await card.getByText('Possible campaign').waitFor();
    await page.close();
  });
});
