// Campaigns in Chromium against a started service: three near-identical requests are
// confirmed as one campaign under a main request, and the main request's letter is
// reused for the other two, each written to its own requester about its own request,
// sent on its own and recorded on its own clock; answering them again is refused.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { campaignBodyHash, campaignFillIns, campaignSharedLetter } from '../../routing/campaigns';
import { composerPreview, emptyComposerState } from '../../letters/composer';
import { parseLetterhead } from '../../letters/letterhead';
import { letterTemplateFor } from '../../letters/letterPack';
import { instantToZonedTime, zonedTimeToInstant } from '../../deadlines/timeZones';
import { expectAccessible } from './axe';
import { seedRequest, type SeededRequest } from './seedRows';
import { signedInPage, startServiceStack, type ServiceStack } from './serviceStack';

const ZONE = 'America/New_York';
const LETTERHEAD = JSON.stringify({ agencyName: 'Village of Demo', address: '1 Main St', footer: '' });
const TEXT = 'Under the Freedom of Information Law I request copies of all contracts between the village and Acme Towing for 2025, including amendments.';
const SUBJECT = 'Your towing contracts request';
// what every member's letter shares; each request fills its own requester, reference and received date
const VALUES = {
  delivery_method: 'by email',
  fee_statement: 'There is no fee.',
  rao_name: 'Robin Rao',
};

// a mail body as the outbox writes it (quoted-printable), undone
const unQuote = (mail: string) =>
  Buffer.from(
    mail.replace(/=\r\n/g, '').replace(/=([0-9A-F]{2})/g, (_m, hex: string) => String.fromCharCode(parseInt(hex, 16))),
    'latin1',
  ).toString('utf8');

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
    demo: true,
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
}, 600_000);
afterAll(async () => {
  await stack?.close();
});

const cardOf = () => page.locator('section.campaign-card', { hasText: requests[0]?.displayId ?? '' });

describe('a campaign of three near-identical requests', () => {
  it('shows them as a possible campaign and confirms it under the picked main request', { timeout: 120_000 }, async () => {
    page = await signedInPage(stack, 'rao', '/campaigns');
    const card = cardOf();
    await card.getByText('Possible campaign').waitFor();
    expect(await page.title()).toContain('Campaigns');
    for (const r of requests) await card.getByRole('link', { name: r.displayId }).waitFor();
    await expectAccessible(page, 'a possible campaign');

    await card.getByRole('button', { name: 'Confirm campaign' }).click();
    await card.getByText('Pick the main request before confirming.').waitFor();
    // the refusal is the kit's error banner on the card: in view and focused
    const refusal = card.getByRole('alert').filter({ hasText: 'Pick the main request before confirming.' });
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement && el.getBoundingClientRect().top < innerHeight)).toBe(true);

    const [main] = requests;
    await card.getByLabel(`Use ${main?.displayId} as the main request`).check();
    await card.getByRole('button', { name: 'Confirm campaign' }).click();
    await card.getByText('Confirmed campaign').waitFor();
    await card.getByText('Campaign confirmed.').waitFor();
    // the Confirm button is gone: focus lands on the result in the card, not the page
    await expect
      .poll(() =>
        card
          .getByRole('status')
          .filter({ hasText: 'Campaign confirmed.' })
          .evaluate((el) => el === document.activeElement),
      )
      .toBe(true);
    expect(await card.innerText()).toContain('Grouped 3 requests.');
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
    await card.getByRole('button', { name: 'Undo' }).waitFor({ state: 'detached', timeout: 60_000 });
    await card.getByText('Confirmed campaign').waitFor();
  });

  it('answers the other two in their own names from the main request’s letter; each is sent and its clock records the response', async () => {
    // the main request is answered first, from its own letter card or (here) the same call
    const [main] = requests;
    const letter = composerPreview({
      template: letterTemplateFor('grant'),
      letterhead: parseLetterhead(LETTERHEAD),
      state: {
        ...emptyComposerState('grant'),
        subject: `${SUBJECT} ${main?.displayId}`,
        values: { ...VALUES, requester_name: 'Supporter Zero', request_id: main?.displayId ?? '', received_date: 'November 2, 2026' },
      },
    });
    const rao = stack.mintToken('demo', 'campaign-rao', ['rao']);
    const sent = await stack.graphql(
      rao,
      'mutation($kind: String!, $subject: String!, $body: String!, $to: String, $id: ID) { sendLetter(kind: $kind, subject: $subject, body: $body, channel: "email", recipientEmail: $to, requestId: $id) }',
      { kind: 'grant', subject: letter?.subject, body: letter?.body, to: 'supporter0@example.org', id: main?.id },
    );
    expect(sent.errors ?? []).toEqual([]);

    const card = cardOf();
    await card.getByLabel('Letter type').selectOption('grant');
    await card.getByLabel('Subject').fill(SUBJECT);
    // the request fields are not asked for: the preview keeps their places for each member
    expect(await card.locator('[id$="-lc-mf-requester_name"], [id$="-lc-mf-request_id"], [id$="-lc-mf-received_date"]').count()).toBe(0);
    for (const [field, value] of Object.entries(VALUES)) await card.locator(`[id$="-lc-mf-${field}"]`).fill(value);
    expect(await card.locator('pre.letter-preview-text').innerText()).toContain('Dear {{requester_name}},');
    expect(await card.innerText()).toContain('Reuse the main request’s response across the 2 other requests.');
    // the response typed and not sent: leaving the page asks first, and staying keeps it
    const asked: string[] = [];
    page.once('dialog', (d) => {
      asked.push(d.message());
      void d.dismiss();
    });
    await page.getByRole('navigation', { name: 'Primary' }).getByRole('link', { name: 'Requests', exact: true }).click();
    await expect.poll(() => asked).toEqual(['A campaign response has not been sent. Leave this page and discard it?']);
    expect(new URL(page.url()).pathname).toBe('/campaigns');
    expect(await card.getByLabel('Subject').inputValue()).toBe(SUBJECT);
    await card.getByRole('button', { name: 'Respond to campaign' }).click();
    await card.getByText('Response sent to 2 of 2 requests — each sent and recorded separately.').waitFor();
    await expectAccessible(page, 'a campaign answered');

    const outbox = join(stack.dataDir, 'outbox');
    const mails = readdirSync(outbox).map((f) => unQuote(readFileSync(join(outbox, f), 'utf8')));
    for (const member of requests.slice(1)) {
      const i = requests.indexOf(member);
      const mail = mails.find((m) => m.includes(`<supporter${i}@example.org>`)) ?? '';
      // its own requester, reference and received date; nothing of the main request's
      expect(mail).toContain(`Subject: ${SUBJECT}`);
      expect(mail).toContain(`Dear Supporter ${i},`);
      expect(mail).toContain(`(reference number ${member.displayId}), received on `);
      expect(mail).toContain('provided by email. There is no fee.');
      for (const other of ['Supporter Zero', main?.displayId ?? '', 'November 2, 2026', '{{']) expect(mail).not.toContain(other);
      const row = await clockOf(member.id);
      expect(row.status).toBe('responded');
      expect(JSON.parse(row.clockEventsJson ?? '[]')).toMatchObject([{ type: 'grant' }]);
      expect(JSON.parse(row.clockStateJson ?? '{}')).toMatchObject({ clockState: 'satisfied' });
    }
    // each response is recorded with the hash of the letter the page composed
    const shared = campaignSharedLetter({
      templateKind: 'grant',
      fillIns: campaignFillIns(letterTemplateFor('grant')!, parseLetterhead(LETTERHEAD), VALUES),
      exemptionRefs: [],
    });
    const trail = await stack.graphql<{ listEvents: { items: { type: string; payloadJson: string }[] } }>(
      rao,
      '{ listEvents(limit: 500) { items { type payloadJson } } }',
    );
    const hashes = (trail.data?.listEvents.items ?? [])
      .filter((e) => e.type === 'campaign.response_cloned')
      .map((e) => (JSON.parse(e.payloadJson) as { bodyHash: string }).bodyHash);
    expect(hashes).toEqual([campaignBodyHash(shared ?? ''), campaignBodyHash(shared ?? '')]);

    // answering again is refused for each member, with the reason
    await card.getByRole('button', { name: 'Respond to campaign' }).click();
    await card.getByText('Response sent to 0 of 2 requests — each sent and recorded separately.').waitFor();
    const refused = card.getByRole('listitem').filter({ hasText: `${requests[1]?.displayId} could not be sent:` });
    expect(await refused.innerText()).toMatch(/was already sent this letter on \d{4}-\d{2}-\d{2}; it is not sent twice$/);
    expect(readdirSync(outbox)).toHaveLength(mails.length);

    for (const member of requests.slice(1)) {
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
    expect(await card.getByRole('button', { name: 'Split out 0 requests' }).isDisabled()).toBe(true);
    expect(
      await card
        .locator('tbody tr', { hasText: main?.displayId ?? '' })
        .getByRole('checkbox')
        .count(),
    ).toBe(0);
    await card.getByLabel(`Split ${last?.displayId} out of this campaign`).check();
    await card.getByRole('button', { name: 'Split out 1 request' }).click();
    await card.getByText('Split 1 request out of the campaign.').waitFor();
    // still similar, so the detector keeps it beside the group, without a role
    expect(await card.locator('tbody tr', { hasText: last?.displayId ?? '' }).innerText()).toContain('—');
    await card.getByRole('button', { name: 'Dissolve group' }).click();
    await card.getByText('Campaign dissolved — every request is on its own again.').waitFor();
    await card.getByText('Possible campaign').waitFor();
    await page.close();
  });
});
