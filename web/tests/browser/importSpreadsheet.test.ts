// An intake clerk brings in a tracking sheet through the built front end against a started
// service: ten CSV rows (one with an inch mark in an unquoted cell) whose fourth cannot be
// created (it arrives in the future) become nine requests with their own references and
// the service-checked clocks; the same rows as an .xlsx workbook import the same into a
// second agency; a legacy .xls is refused.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { csvRecords } from '../../intake/importTable';
import { buildXlsx, type XlsxCell } from '../support/xlsxWorkbook';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator, signOutThroughUserMenu } from './signIn';

const CSV = readFileSync(join(import.meta.dirname, 'fixtures/import-requests.csv'));
const results = join(web, 'test-results');

let stack: ServiceStack;
let url = '';
let browser: Browser;

interface StoredRequest {
  displayId: string;
  requesterName: string;
  requesterId: string | null;
  sourceText: string;
  channel: string;
  arrivalAt: string;
  deemedReceiptDate: string | null;
  initialResponseDue: string | null;
  clockStateJson: string | null;
}

async function storedRequests(tenant: string): Promise<StoredRequest[]> {
  const token = stack.mintToken(tenant, `import-test-${tenant}`, ['tenant-admin']);
  const answer = await stack.graphql<{ listRequests: { items: StoredRequest[] } }>(
    token,
    `{ listRequests(limit: 100) { items { displayId requesterName requesterId sourceText channel arrivalAt deemedReceiptDate
       initialResponseDue clockStateJson } } }`,
  );
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
  return answer.data?.listRequests.items ?? [];
}

async function requesterCount(tenant: string): Promise<number> {
  const token = stack.mintToken(tenant, `import-test-${tenant}`, ['tenant-admin']);
  const answer = await stack.graphql<{ listRequesters: { items: unknown[] } }>(token, '{ listRequesters(limit: 100) { items { id } } }');
  return answer.data?.listRequesters.items.length ?? -1;
}

/** The fixture's rows as a workbook, its dates as date cells. */
function fixtureWorkbook(): Uint8Array {
  const dateColumn = 6;
  const rows: XlsxCell[][] = csvRecords(CSV.toString('utf8')).map((record, r) =>
    record.map((cell, c) => {
      if (r === 0 || c !== dateColumn) return cell;
      const iso = /^\d{4}-\d{2}-\d{2}$/.test(cell) ? cell : new Date(`${cell} UTC`).toISOString().slice(0, 10);
      return { date: (Date.parse(iso) - Date.UTC(1899, 11, 30)) / 86_400_000 };
    }),
  );
  return buildXlsx([
    { name: 'Notes', rows: [] },
    { name: 'Open requests', rows },
  ]);
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'import',
    demo: { sampleRequests: false },
    seed: (run, dataDir) => {
      run(['tenant', 'add', '--data', dataDir, '--slug', 'second', '--name', 'Town of Second']);
      run(['user', 'add', '--data', dataDir, '--tenant', 'second', '--email', 'clerk@second.example', '--roles', 'intake-clerk'], {
        LEDGROVE_PASSWORD: PASSWORD,
      });
    },
  });
  ({ url, browser } = stack);
  mkdirSync(results, { recursive: true });
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

async function chooseFile(page: Page, name: string, mimeType: string, buffer: Buffer) {
  await page.getByLabel('CSV or Excel (.xlsx) file').setInputFiles({ name, mimeType, buffer });
}

async function runImport(page: Page, ready: number) {
  await page
    .getByTestId('import-summary')
    .filter({ hasText: `10 rows: ${ready} ready` })
    .waitFor();
  await page.getByRole('button', { name: `Import ${ready} ${ready === 1 ? 'request' : 'requests'}` }).click();
  await page.getByRole('heading', { name: 'Import complete' }).waitFor({ timeout: 120_000 });
}

const KEPT = ['REQ-2024-0101', '23-117', 'REQ-2024-0150', 'OLD-0008', '24-0200'];
// the year's first number would read REQ-2024-0101, which row 2 keeps: numbering passes over it
const NEW = ['REQ-2024-0102', 'REQ-2024-0103', 'REQ-2024-0104', 'REQ-2024-0105'];

async function expectNineImported(page: Page, tenant: string) {
  // the row dated 2099 is held back in the preview, so nothing the service refuses is sent
  expect(await page.getByTestId('import-result').textContent()).toContain('9 imported, 0 failed.');
  expect(await page.getByRole('table', { name: 'Rows that failed to import' }).count()).toBe(0);
  // the run button stays off until another file or worksheet is chosen
  expect(await page.getByRole('button', { name: /^Import \d+ request/ }).isDisabled()).toBe(true);

  const stored = await storedRequests(tenant);
  expect(stored.map((r) => r.displayId).sort()).toEqual([...KEPT, ...NEW].sort());
  // no requester rows are written by an import, failed row or not
  expect(stored.every((r) => r.requesterId === null)).toBe(true);
  expect(await requesterCount(tenant)).toBe(0);
  const byName = new Map(stored.map((r) => [r.requesterName, r]));
  // 10:30 in New York in March is 14:30 UTC; the clock the service accepted is the engine's
  expect(byName.get('Dana Whitfield')).toMatchObject({
    displayId: 'REQ-2024-0101',
    arrivalAt: '2024-03-15T14:30:00.000Z',
    deemedReceiptDate: '2024-03-15',
    initialResponseDue: '2024-03-22',
  });
  expect(JSON.parse(byName.get('Dana Whitfield')?.clockStateJson ?? '{}')).toMatchObject({ clockState: 'running' });
  // a row without a time arrives at 09:00 in the tenant's zone
  expect(byName.get('Sam Ortiz')).toMatchObject({ displayId: 'REQ-2024-0102', arrivalAt: '2024-03-20T13:00:00.000Z', channel: 'phone' });
  expect(byName.get('Hudson Valley Gazette')).toMatchObject({ arrivalAt: '2024-03-18T18:00:00.000Z', channel: 'portal' });
  expect(byName.get('Mia Chen')?.channel).toBe('walk_in');
  // an inch mark in an unquoted cell is a character of the cell, not the start of a quoted section
  expect(byName.get('Tom Reyes')?.sourceText).toBe('Snow removal contracts for the 2022 season and the 12" plow blades bought.');
}

describe('spreadsheet import against the service', () => {
  it('imports a CSV row by row, holds back the row dated in the future, then marks the same file as already imported', { timeout: 600_000 }, async () => {
    const page = await browser.context.newPage();
    page.setDefaultTimeout(60_000);
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));

    await signInThroughAuthenticator(page, `${url}/import`, 'intake-clerk@demo.example', PASSWORD);
    await page.getByRole('heading', { name: 'Bring in requests from a spreadsheet' }).waitFor();
    await expectAccessible(page, 'the empty import page');

    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Download example CSV' }).click();
    expect((await download).suggestedFilename()).toBe('ledgrove-import-template.csv');

    await chooseFile(page, 'requests.XLS', 'application/vnd.ms-excel', Buffer.from('not a workbook'));
    await page.getByText('Legacy .xls files aren\'t supported. Open the file in Excel and choose "Save As"').waitFor();
    expect(await page.getByRole('button', { name: /^Import / }).count()).toBe(0);

    await chooseFile(page, 'open-requests.csv', 'text/csv', CSV);
    await page.getByText('open-requests.csv').waitFor();
    expect(await page.getByTestId('import-file').textContent()).toContain('· 10 data rows');
    await page.getByText('Some rows had no arrival time').waitFor();
    const preview = page.getByRole('table', { name: 'Import preview' });
    expect(await preview.locator('tr[data-row="4"]').textContent()).toContain('ready · time assumed');
    expect(await preview.locator('tr[data-row="5"]').textContent()).toContain('arrival date 2099-06-01 is in the future');
    await expectAccessible(page, 'a read CSV in the preview');
    await page.screenshot({ path: join(results, 'import-preview.png'), fullPage: true });

    await runImport(page, 9);
    await expectAccessible(page, 'the finished import');
    await page.screenshot({ path: join(results, 'import-done.png'), fullPage: true });
    await expectNineImported(page, 'demo');

    // the same file again: every created row is on file now, the future one still needs fixing
    await chooseFile(page, 'open-requests.csv', 'text/csv', CSV);
    await page.getByTestId('import-summary').filter({ hasText: '10 rows: 0 ready, 9 already imported, 1 needs fixing' }).waitFor();
    expect(await preview.locator('tr[data-row="2"]').textContent()).toContain('already exists — will be skipped');

    // a problem row is fixed in place
    const broken = CSV.toString('utf8').replace('2024-04-10,12:00 pm', '2024-04-31,12:00 pm').replace('Jo March', 'Jo Marsh');
    await chooseFile(page, 'broken.csv', 'text/csv', Buffer.from(broken));
    await page.getByText('broken.csv').waitFor();
    expect(await preview.locator('tr[data-row="11"]').textContent()).toContain('arrival date "2024-04-31" is not a recognized date');
    const fix = page.getByRole('group', { name: 'Fix row 11' });
    await fix.getByLabel('Arrival date').fill('2024-04-30');
    expect(await preview.locator('tr[data-row="11"]').textContent()).toContain('fixed · ready');
    expect(await fix.textContent()).toContain('edited');
    await expectAccessible(page, 'a fixed row');
    await page.locator('tr[data-row="11"]').scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(results, 'import-fix.png') });
    expect(crashes).toEqual([]);
    await signOutThroughUserMenu(page);
    await page.close();
  });

  it('imports the same rows from an .xlsx workbook, choosing the tab that has them', { timeout: 600_000 }, async () => {
    const page = await browser.context.newPage();
    page.setDefaultTimeout(60_000);
    await signInThroughAuthenticator(page, `${url}/import`, 'clerk@second.example', PASSWORD);
    await page.getByRole('heading', { name: 'Bring in requests from a spreadsheet' }).waitFor();

    await chooseFile(page, 'open-requests.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', Buffer.from(fixtureWorkbook()));
    await page.getByText('This file has more than one tab').waitFor();
    const tabs = page.getByLabel('Which worksheet do you want to import?');
    expect(await tabs.locator('option').allTextContents()).toEqual(['Notes (empty)', 'Open requests (10 rows)']);
    expect(await tabs.inputValue()).toBe('1');
    await expectAccessible(page, 'a workbook with two tabs');
    await page.screenshot({ path: join(results, 'import-workbook.png') });

    await runImport(page, 9);
    await expectNineImported(page, 'second');
    await page.close();
  });
});
