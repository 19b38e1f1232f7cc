// The integrations and support-access pieces against the real service: sign-in settings
// saved and tested, the own-bucket steps, the custom web address taken through its DNS
// records (read from a records file, never the network), and support access turned on
// and off again.
import { appendFileSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chooseAdminSection } from './adminRail';
import { expectAccessible } from './axe';
import { signedInPage, startServiceStack, type ServiceStack } from './serviceStack';

const DIRECTORY = '11111111-2222-3333-4444-555555555555';
const APP = 'aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee';
const CUSTOM_HOST = 'records.demo-village.gov';

describe('the integrations section', () => {
  let stack: ServiceStack;
  let page: Page;
  const records = join(mkdtempSync(join(tmpdir(), 'ledgrove-dns-')), 'records');
  writeFileSync(records, '# the agency adds its records here as the test goes\n');

  beforeAll(async () => {
    stack = await startServiceStack({
      name: 'integrations',
      demo: true,
      serveArgs: ['--cloud-account-id', '123456789012', '--custom-domain-target', 'edge.ledgrove.test', '--dns-records', records],
      // the agency's own address reaches this service, as its CNAME would
      browserArgs: [`--host-resolver-rules=MAP ${CUSTOM_HOST} 127.0.0.1`],
    });
    page = await signedInPage(stack, 'tenant-admin', '/admin');
  }, 600_000);
  afterAll(async () => {
    await stack?.close();
  });

  const tenant = async () => {
    const admin = stack.mintToken('demo', 'integrations-reader', ['tenant-admin']);
    const got = await stack.graphql<{ getTenant: Record<string, string | null> }>(
      admin,
      'query { getTenant(id: "demo") { entraSsoJson entraConnectionStatus byoExternalId byoBucket customDomainStateJson viewAsConsentJson } }',
    );
    return got.data!.getTenant;
  };

  it('saves the sign-in settings, then tests the connection', async () => {
    await chooseAdminSection(page, 'Integrations');
    const sso = page.locator('section.integration-card', { has: page.getByRole('heading', { name: 'Microsoft 365 / Entra sign-in' }) });
    await sso.getByText('Not set up').waitFor();
    expect(await sso.getByRole('button', { name: 'Test connection' }).isDisabled()).toBe(true);
    await sso.getByLabel('Entra directory (tenant) ID').fill(DIRECTORY);
    await sso.getByLabel('Entra application (client) ID').fill(APP);
    await sso.getByLabel('Email domains routed to Microsoft sign-in').fill('demo.example, Demo.example county.gov');
    expect(await sso.getByText(`https://login.microsoftonline.com/${DIRECTORY}/v2.0`).count()).toBe(1);
    await sso.getByRole('button', { name: 'Save sign-in settings' }).click();
    await sso.getByText('Saved. The connection is now pending — run the connection test below to turn on sign-in.').waitFor();
    await sso.getByText('Waiting to test').waitFor();
    expect(JSON.parse((await tenant()).entraSsoJson!).emailDomains).toEqual(['demo.example', 'county.gov']);

    await sso.getByRole('button', { name: 'Test connection' }).click();
    await sso.getByText('Connection test run — refreshing status.').waitFor();
    await sso.getByText('Connected', { exact: true }).waitFor();
    await expectAccessible(page, 'sign-in settings saved and tested');
  });

  it('walks the own-bucket steps', async () => {
    await chooseAdminSection(page, 'Integrations');
    const byo = page.locator('section.integration-card', { has: page.getByRole('heading', { name: 'Your own storage (bring-your-own S3)' }) });
    await byo.getByText('Generate your unique ID above to fill in the trust policy.').waitFor();
    await byo.getByRole('button', { name: 'Begin storage setup' }).click();
    await byo.getByText("A unique ID has been generated. Add it to your AWS role's trust policy below.").waitFor();
    const externalId = (await tenant()).byoExternalId!;
    expect(await byo.getByText(externalId, { exact: true }).count()).toBe(1);
    expect(await byo.locator('pre').first().innerText()).toContain('"AWS": "arn:aws:iam::123456789012:root"');
    await byo.getByRole('button', { name: 'Generate a new ID' }).waitFor();

    expect(await byo.locator('pre').last().innerText()).toContain('arn:aws:s3:::<YOUR_BUCKET>/tenant/*');
    await byo.getByLabel('BYO-S3 bucket name').fill('demo-village-records');
    expect(await byo.locator('pre').last().innerText()).toContain('arn:aws:s3:::demo-village-records/tenant/*');
    await byo.getByLabel('BYO-S3 bucket region').fill('us-east-1');
    await byo.getByLabel('BYO-S3 cross-account role ARN').fill('arn:aws:iam::210987654321:role/LedgroveCustody');
    await byo.getByRole('button', { name: 'Save storage connection' }).click();
    await byo.getByText('Saved. Ledgrove will verify the connection — status will move to Connected once the check passes.').waitFor();
    // no cloud account is attached to the stand-in, so the check waits
    await byo.getByText('Waiting to verify').waitFor();
    expect((await tenant()).byoBucket).toBe('demo-village-records');

    await byo.getByRole('button', { name: 'Copy Your unique external ID' }).click();
    await byo.getByRole('button', { name: 'Copied Your unique external ID' }).waitFor();
    await expectAccessible(page, 'the own-bucket steps with a unique id and a saved bucket');
  });

  it('takes the custom web address from its first record to live', async () => {
    await chooseAdminSection(page, 'Integrations');
    const card = page.locator('section.integration-card', { has: page.getByRole('heading', { name: 'Your own web address & sending domain' }) });
    const host = card.getByLabel('Custom domain hostname');
    await host.fill('demo.gov');
    await card.getByText(/A bare domain \(yourtown\.gov\) can't be a CNAME/).waitFor();
    expect(await card.getByRole('button', { name: 'Set custom domain' }).isDisabled()).toBe(true);
    // a name no public server answers for is the service's refusal, shown in its own words
    await host.fill('records.town-hall.local');
    await card.getByRole('button', { name: 'Set custom domain' }).click();
    await page.getByText('Enter a valid subdomain hostname, e.g. records.yourtown.gov.').first().waitFor();
    await host.fill('Records.Demo-Village.GOV.');
    await card.getByRole('button', { name: 'Set custom domain' }).click();
    await card.getByText('Status: Add the serving CNAME at your DNS, then verify.').waitFor();
    await card.getByText('records.demo-village.gov\u00a0→\u00a0edge.ledgrove.test').waitFor();
    await card.getByRole('button', { name: 'Re-issue records' }).waitFor();
    await expectAccessible(page, 'a custom web address waiting for its CNAME');

    appendFileSync(records, 'records.demo-village.gov edge.ledgrove.test\n');
    await card.getByRole('button', { name: "I've added it — verify" }).click();
    await card.getByText('2. Add the security certificate records').waitFor();
    const [validation] = JSON.parse((await tenant()).customDomainStateJson!).validationRecords as { name: string; value: string }[];
    appendFileSync(records, `${validation!.name} ${validation!.value}\n`);
    await card.getByRole('button', { name: 'Check again' }).click();
    await card.getByText('Status: Live — your custom domain serves the portal over HTTPS.').waitFor();
    const live = card.getByRole('link', { name: 'https://records.demo-village.gov/' });
    expect(await live.getAttribute('rel')).toContain('noreferrer');
    expect(await card.getByText('1. Add this record').count()).toBe(0);
    await expectAccessible(page, 'a live custom web address');

    // the live address serves the agency's portal, its links kept short, and no staff sign-in
    const portal = await stack.browser.context.newPage();
    await portal.goto(`https://${CUSTOM_HOST}:${new URL(stack.url).port}/`);
    const sections = portal.getByRole('navigation', { name: 'Portal sections' });
    await sections.waitFor();
    expect(await portal.locator('.portal-view').getAttribute('data-portal-slug')).toBe('demo');
    expect(await sections.getByRole('link', { name: 'Submit a Request' }).getAttribute('href')).toBe('/');
    await portal.getByRole('button', { name: 'Submit request' }).waitFor();
    expect(await portal.getByRole('button', { name: 'Sign in', exact: true }).count()).toBe(0);
    await expectAccessible(portal, "the portal at the agency's own web address");
    await portal.close();
  });

  it('turns support access on for a while and off again', async () => {
    // the panel sits in the settings, after the review group's Save
    await chooseAdminSection(page, 'Settings');
    const tab = page.getByRole('tablist', { name: 'Settings sections' }).getByRole('tab', { name: 'Routing & review' });
    await tab.click();
    await expect.poll(() => tab.getAttribute('aria-selected')).toBe('true');
    const panel = page.locator('section.support-access', { has: page.getByRole('heading', { name: 'Let support view your account' }) });
    await panel.getByText('Current: Support access is OFF — no operator can view your desk.').waitFor();
    await panel.getByLabel('Grant for').selectOption({ label: '4 hours' });
    await panel.getByPlaceholder('support ticket (optional)').fill(' T-1234 ');
    await panel.getByRole('button', { name: 'Turn on support access' }).click();
    await panel.getByText('Support access is now on.').waitFor();
    await panel.getByText(/Support access GRANTED until .+ \(granted by tenant-admin@demo\.example\)\./).waitFor();
    const consent = JSON.parse((await tenant()).viewAsConsentJson!) as { expiresAt: string; ticketRef: string };
    expect(consent.ticketRef).toBe('T-1234');
    const hoursLeft = (Date.parse(consent.expiresAt) - Date.now()) / 3_600_000;
    expect(hoursLeft).toBeGreaterThan(3.9);
    expect(hoursLeft).toBeLessThanOrEqual(4);
    await expectAccessible(page, 'support access granted');
    await page.screenshot({ path: join(import.meta.dirname, '../../test-results/integrations.png'), fullPage: true });

    await panel.getByRole('button', { name: 'Turn off support access now' }).click();
    await panel.getByText('Support access is now off.').waitFor();
    await panel.getByText('Current: Support access is OFF — no operator can view your desk.').waitFor();
  });
});
