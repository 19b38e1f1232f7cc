// The notification settings page in Chromium against a started service: preferences and
// quiet hours saved to the user's own membership, a test reminder found in the outbox, and
// the calendar feed turned on, fetched, replaced (the old address refused) and turned off.
import { readdirSync, readFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { seedRequest } from './seedRows';
import { signedInPage, startServiceStack, web, type ServiceStack } from './serviceStack';

const results = join(web, 'test-results');

let stack: ServiceStack;
let page: Page;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'notification-settings',
    demo: true,
  });
  page = await signedInPage(stack, 'rao', '/settings');
  await page.getByRole('heading', { name: 'Notification settings' }).waitFor();
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

/** GET of a feed address, trusting the service's own authority. */
function fetchFeed(url: string): Promise<{ status: number; type: string; body: string }> {
  const ca = readFileSync(join(stack.dataDir, 'tls', 'ca.pem'));
  return new Promise((resolve, reject) => {
    request(url, { ca }, (res) => {
      let body = '';
      res
        .setEncoding('utf8')
        .on('data', (chunk: string) => (body += chunk))
        .on('end', () => resolve({ status: res.statusCode ?? 0, type: String(res.headers['content-type'] ?? ''), body }));
    })
      .on('error', reject)
      .end();
  });
}

const toggle = (name: string) => page.getByRole('checkbox', { name, exact: true });
const save = () => page.getByRole('button', { name: 'Save settings' });

describe('notification settings against the service', () => {
  it('shows the defaults for an untouched membership and saves switches and quiet hours', async () => {
    expect(page.url()).toMatch(/\/settings\/notifications$/);
    expect(await toggle('Email reminders and updates').isChecked()).toBe(true);
    expect(await toggle('Desktop pop-up notifications').isChecked()).toBe(true);
    expect(await toggle('Daily morning digest').isChecked()).toBe(false);
    expect(await toggle('Turn on quiet hours').isChecked()).toBe(false);
    await page.getByRole('button', { name: 'Turn on calendar feed' }).waitFor();
    await expectAccessible(page, 'notification settings as first opened');

    // nothing changed: saved without a call
    await save().click();
    await expect.poll(() => page.getByRole('status').filter({ hasText: 'Saved' }).count()).toBe(1);

    await toggle('Desktop pop-up notifications').click({ force: true });
    expect(await page.getByText('Saved', { exact: true }).count()).toBe(0);
    await toggle('Turn on quiet hours').click({ force: true });
    await page.getByLabel('From').fill('22:00');
    await page.getByLabel('Until').fill('22:00');
    await page.getByLabel('Time zone').fill('America/Chicago');
    await expect
      .poll(() => page.locator('.banner-warn').allInnerTexts())
      .toEqual([expect.stringContaining("Quiet hours start and end can't be the same time.")]);
    expect(await save().isDisabled()).toBe(true);
    await expectAccessible(page, 'quiet hours that start and end together');

    await page.getByLabel('Until').fill('06:30');
    expect(await save().isDisabled()).toBe(false);
    await save().click();
    await expect.poll(() => page.getByRole('status').filter({ hasText: 'Saved' }).count()).toBe(1);
    await page.screenshot({ path: join(results, 'notification-settings-saved.png'), fullPage: true });

    // read back from the service
    await page.reload();
    await toggle('Turn on quiet hours').waitFor();
    expect(await toggle('Desktop pop-up notifications').isChecked()).toBe(false);
    expect(await toggle('Turn on quiet hours').isChecked()).toBe(true);
    expect(await page.getByLabel('From').inputValue()).toBe('22:00');
    expect(await page.getByLabel('Until').inputValue()).toBe('06:30');
    expect(await page.getByLabel('Time zone').inputValue()).toBe('America/Chicago');
  });

  it('sends a test reminder that lands in the outbox for this user', async () => {
    await page.getByRole('button', { name: 'Send test reminder' }).click();
    await page.getByText('Sent — check your inbox.').waitFor();
    const outbox = join(stack.dataDir, 'outbox');
    const mails = readdirSync(outbox).filter((f) => f.startsWith('test-reminder-'));
    expect(mails).toHaveLength(1);
    const text = readFileSync(join(outbox, mails[0] ?? ''), 'utf8');
    expect(text).toMatch(/^To: .*<?rao@demo\.example>?\r$/m);
    expect(text).toContain('Subject: Test reminder');
  });

  it('turns the feed on, serves it, replaces the address and turns it off', async () => {
    const request1 = seedRequest(stack, {
      displayId: 'REQ-2026-0201',
      status: 'routed',
      requesterName: 'Pat Doe',
      sourceText: 'Snow removal contracts.',
      arrival: { date: '2026-03-02', minutes: 600, utc: '2026-03-02T15:00:00.000Z' },
    });

    await page.getByRole('button', { name: 'Turn on calendar feed' }).click();
    const field = page.getByLabel('Your subscription link');
    await field.waitFor();
    const first = await field.inputValue();
    expect(first).toMatch(new RegExp(`^${stack.url}/calendar/[\\w-]+/[\\w-]+\\.ics$`));
    expect(await page.getByRole('link', { name: 'Add to Outlook / Apple Calendar' }).getAttribute('href')).toBe(first.replace(/^https:\/\//, 'webcal://'));
    const google = page.getByRole('link', { name: 'Add to Google Calendar' });
    expect(await google.getAttribute('href')).toContain(`/calendar/u/0/r?cid=${encodeURIComponent(first)}`);
    expect(await google.getAttribute('rel')).toContain('noreferrer');
    await page.getByText('How to add this to your calendar').click();
    await expectAccessible(page, 'the calendar feed link shown');
    await page
      .locator('#ns-feed')
      .locator('..')
      .screenshot({ path: join(results, 'notification-settings-feed.png') });

    const feed = await fetchFeed(first);
    expect(feed.status).toBe(200);
    expect(feed.type).toContain('text/calendar');
    expect(feed.body).toContain('BEGIN:VCALENDAR\r\n');
    expect(feed.body).toContain(`DTSTART;VALUE=DATE:${request1.due.replaceAll('-', '')}\r\n`);
    expect(feed.body).toContain('SUMMARY:Response due: REQ-2026-0201 — Pat Doe\r\n');

    await page.getByRole('button', { name: 'Replace this link' }).click();
    await expect.poll(() => field.inputValue()).not.toBe(first);
    const second = await field.inputValue();
    expect((await fetchFeed(first)).status).toBe(404);
    expect((await fetchFeed(second)).status).toBe(200);

    // coming back shows the feed as on, without the address
    await page.reload();
    await page.getByText('Your calendar feed is on').waitFor();
    expect(await page.getByLabel('Your subscription link').count()).toBe(0);
    await expectAccessible(page, 'the calendar feed on, link hidden');
    await page.getByRole('button', { name: 'Turn off calendar feed' }).click();
    await page.getByRole('button', { name: 'Turn on calendar feed' }).waitFor();
    expect((await fetchFeed(second)).status).toBe(404);
  });
});
