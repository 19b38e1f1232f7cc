// The departments and export sections in Chromium against a started service: departments
// made, renamed and deleted (one with open work refused), an inventory entry with its
// keyword chips, an inventory brought in from a spreadsheet, and the full-tenant export
// downloaded and opened as a ZIP.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { unzipSync } from 'fflate';
import type { Dialog, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { csvRecords } from '../../intake/importTable';
import { buildXlsx } from '../support/xlsxWorkbook';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { chooseAdminSection } from './adminRail';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { routeToDepartment, seedRequest } from './seedRows';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const results = join(web, 'test-results');

let stack: ServiceStack;
let url = '';
let browser: Browser;
let page: Page;
let adminToken = '';
const crashes: string[] = [];

interface StoredDept {
  id: string;
  name: string;
  slug: string;
  intakeEmail: string | null;
}
interface StoredRecord {
  deptId: string;
  name: string;
  system: string | null;
  retention: string | null;
  keywords: string[];
}

async function stored(): Promise<{ depts: StoredDept[]; records: StoredRecord[] }> {
  const answer = await stack.graphql<{ listDepartments: { items: StoredDept[] }; listDeptRecords: { items: StoredRecord[] } }>(
    adminToken,
    '{ listDepartments(limit: 100) { items { id name slug intakeEmail } } listDeptRecords(limit: 100) { items { deptId name system retention keywords } } }',
  );
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
  return { depts: answer.data?.listDepartments.items ?? [], records: answer.data?.listDeptRecords.items ?? [] };
}

const deptTable = () => page.getByRole('table', { name: 'Departments' });
const deptRow = (name: string) =>
  deptTable()
    .locator('tbody tr')
    .filter({ has: page.getByRole('cell', { name, exact: true }) });
const pageError = () => page.getByRole('alert').filter({ hasText: 'Something went wrong' });
const notice = () => page.locator('.admin-section > .banner-ok');

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'departments',
    demo: { sampleRequests: false },
  });
  ({ url, browser } = stack);
  mkdirSync(results, { recursive: true });
  adminToken = stack.mintToken('demo', 'departments-test', ['tenant-admin']);
  // one request with open work at the police and one file on it, for the refusal and the export
  const request = seedRequest(stack, {
    displayId: 'REQ-2025-0101',
    status: 'routed',
    requesterName: '=Pat Doe',
    sourceText: 'Incident reports for Main Street, March 2025.',
    arrival: { date: '2025-03-04', minutes: 600, utc: '2025-03-04T15:00:00.000Z' },
  });
  await routeToDepartment(stack, stack.mintToken('demo', 'router', ['rao']), request.id, 'police', '2025-03-10');
  stack.insertRow('FileNode', { requestId: request.id, name: 'incident-0412.pdf', contentType: 'application/pdf', size: 5120, state: 'cleared' });

  page = await browser.context.newPage();
  page.setDefaultTimeout(60_000);
  page.on('pageerror', (e) => crashes.push(e.message));
  await signInThroughAuthenticator(page, `${url}/admin`, 'tenant-admin@demo.example', PASSWORD);
  await chooseAdminSection(page, 'Departments');
  await page.getByRole('heading', { name: 'Departments', exact: true }).waitFor();
  await deptRow('Village Clerk').waitFor();
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

describe('departments against the service', () => {
  it('adds departments with unique keywords, renames one, and keeps one with open work', async () => {
    await chooseAdminSection(page, 'Departments');
    await expectAccessible(page, 'the departments table');

    const add = async (name: string) => {
      await page.getByLabel('New department name').fill(name);
      await page.getByRole('button', { name: 'Add department' }).click();
      await deptRow(name).waitFor();
    };
    await add('Police & Fire');
    expect(await deptRow('Police & Fire').locator('td').nth(1).textContent()).toBe('police-fire');
    // "clerk" is the Village Clerk's keyword already
    await add('Clerk');
    expect(await deptRow('Clerk').locator('td').nth(1).textContent()).toBe('clerk-2');
    expect(await page.getByLabel('New department name').inputValue()).toBe('');

    // a name of punctuation only has no keyword
    await page.getByLabel('New department name').fill('&&');
    await page.getByRole('button', { name: 'Add department' }).click();
    await pageError().filter({ hasText: 'name must contain letters or digits' }).waitFor();

    await deptRow('Clerk').getByRole('button', { name: 'Edit Clerk' }).click();
    await page.getByLabel('Intake email', { exact: true }).fill('records@demo');
    await page.getByRole('button', { name: 'Save' }).click();
    await pageError().filter({ hasText: 'intake email must be a valid email address (or left blank)' }).waitFor();
    await expectAccessible(page, 'a department in edit mode with a refused e-mail');
    await page.getByLabel('Department name', { exact: true }).fill('Records Office');
    await page.getByLabel('Intake email', { exact: true }).fill(' records@demo.example ');
    await page.getByRole('button', { name: 'Save' }).click();
    await deptRow('Records Office').waitFor();
    expect(await deptRow('Records Office').locator('td').nth(1).textContent()).toBe('records-office');
    expect((await stored()).depts.find((d) => d.name === 'Records Office')).toMatchObject({
      slug: 'records-office',
      intakeEmail: 'records@demo.example',
    });

    let asked = false;
    const noQuestion = (d: Dialog) => {
      asked = true;
      void d.dismiss();
    };
    page.once('dialog', noQuestion);
    await deptRow('Police Department').getByRole('button', { name: 'Delete Police Department' }).click();
    await pageError()
      .filter({
        hasText:
          '"Police Department" still has 1 open work order routed to it. Recall or reassign that work in the affected requests first, then delete the department.',
      })
      .waitFor();
    // said in the row under the department's own, and focused, not over the section
    const refusal = deptTable().locator('tr.dept-said-row').getByRole('alert');
    expect(await refusal.evaluate((el) => el.closest('tr')?.previousElementSibling?.getAttribute('data-dept'))).toBe('police');
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement)).toBe(true);
    await expectAccessible(page, 'a refused department deletion');
    page.off('dialog', noQuestion);
    expect(asked).toBe(false);
    expect((await stored()).depts.some((d) => d.slug === 'police')).toBe(true);
  });

  it('adds an inventory entry with keyword chips and deletes a department with its entries', async () => {
    await chooseAdminSection(page, 'Departments');
    const row = deptRow('Records Office');
    await row.getByRole('button', { name: /^View \(0\)/ }).click();
    const panel = page.getByRole('group', { name: 'What Records Office keeps' });
    await panel.getByText('Nothing listed yet — what does Records Office hold?').waitFor();
    await panel.getByLabel('Record type').fill('Board minutes');
    await panel.getByLabel('Where it lives').fill('Laserfiche');
    await panel.getByLabel("How long it's kept").fill('Permanent');
    const keyword = panel.getByLabel('Keywords', { exact: true });
    await keyword.fill(' Meetings ');
    await keyword.press('Enter');
    await keyword.fill('agendas');
    await keyword.press(',');
    await keyword.fill('MEETINGS');
    await panel.getByRole('button', { name: 'Add keyword' }).click();
    expect(await panel.getByRole('list', { name: 'Keywords to add' }).locator('li .mono').allTextContents()).toEqual(['meetings', 'agendas']);
    await panel.getByRole('button', { name: 'Remove keyword agendas' }).click();
    await expectAccessible(page, 'an inventory panel with a draft');
    await panel.screenshot({ path: join(results, 'departments-inventory.png') });
    // the keyword still being typed goes in too
    await keyword.fill('Votes');
    await panel.getByRole('button', { name: 'Add record' }).click();
    await panel.getByText('Board minutes · Laserfiche · Permanent · [meetings, votes]').waitFor();
    await row.getByRole('button', { name: /^Hide \(1\)/ }).waitFor();
    expect(await panel.getByLabel('Record type').inputValue()).toBe('');

    const office = (await stored()).depts.find((d) => d.name === 'Records Office');
    expect((await stored()).records.filter((r) => r.deptId === office?.id)).toEqual([
      { deptId: office?.id, name: 'Board minutes', system: 'Laserfiche', retention: 'Permanent', keywords: ['meetings', 'votes'] },
    ]);

    let question = '';
    page.once('dialog', (d) => {
      question = d.message();
      void d.accept();
    });
    await row.getByRole('button', { name: 'Delete Records Office' }).click();
    await notice().filter({ hasText: 'Deleted "Records Office".' }).waitFor();
    expect(question).toBe('Delete "Records Office"? Its 1 records-inventory entry will be removed too. This can\'t be undone.');
    await deptRow('Records Office').waitFor({ state: 'detached' });
    // the row and its button are gone: the result, brought into view, has focus rather than the page
    await expect
      .poll(() =>
        notice()
          .filter({ hasText: 'Deleted "Records Office".' })
          .evaluate((el) => el === document.activeElement && el.getBoundingClientRect().top >= 0),
      )
      .toBe(true);
    const after = await stored();
    expect(after.depts.some((d) => d.id === office?.id)).toBe(false);
    expect(after.records.some((r) => r.deptId === office?.id)).toBe(false);
  });

  it('brings an inventory in from a spreadsheet, naming the rows it cannot use', async () => {
    await chooseAdminSection(page, 'Departments');
    await page.getByRole('button', { name: 'Import from a spreadsheet' }).click();
    await page.getByRole('heading', { name: 'Import a records inventory from a spreadsheet' }).waitFor();
    const input = page.getByLabel('CSV or Excel (.xlsx) file');
    await input.setInputFiles({ name: 'records.XLS', mimeType: 'application/vnd.ms-excel', buffer: Buffer.from('old') });
    await page
      .getByRole('alert')
      .filter({ hasText: "We couldn't read that file" })
      .filter({ hasText: 'Legacy .xls files aren\'t supported. Open the file in Excel and choose "Save As"' })
      .waitFor();

    const csv = [
      'Dept,Record Series,Where it lives?,Retention,Tags,Department',
      ' department of   PUBLIC works ,Work orders,Cityworks,6 years,"Roads; potholes | roads",x',
      'clerk,Dog licenses,,,',
      'Parks,Permits,Paper,1 year,',
      ',,,,',
      ' ,  ,x,,',
    ].join('\r\n');
    await input.setInputFiles({ name: 'schedule.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await page.getByTestId('inventory-summary').filter({ hasText: '4 rows: 2 ready, 2 need fixing' }).waitFor();
    expect(await page.getByTestId('inventory-file').textContent()).toBe('schedule.csv · 4 data rows');
    expect(await page.getByTestId('inventory-targets').textContent()).toBe('Will be added to: department of   PUBLIC works (1), clerk (1)');
    // the second Department column is left for the user to map
    expect(await page.getByRole('combobox', { name: /^Department\b/ }).inputValue()).toBe('0');
    expect(await page.getByRole('combobox', { name: 'Keywords' }).inputValue()).toBe('4');
    const preview = page.getByRole('table', { name: 'Records inventory import preview' });
    const lines = await preview
      .locator('tbody tr')
      .evaluateAll((rows) => rows.map((r) => [...(r as HTMLTableRowElement).cells].map((c) => c.textContent).join(' | ')));
    expect(lines).toEqual([
      '2 | department of   PUBLIC works | Work orders | Cityworks | 6 years | roads, potholes | ready',
      '3 | clerk | Dog licenses | — | — | — | ready',
      `4 | Parks | Permits | Paper | 1 year | — | department "Parks" doesn't match any department you've added`,
      '6 | — | — | x | — | — | record type is required; department is required',
    ]);
    await expectAccessible(page, 'the inventory import preview');

    await page.getByRole('button', { name: 'Import 2 records' }).click();
    await page.getByTestId('inventory-result').filter({ hasText: '2 added, 0 failed.' }).waitFor();
    expect(await page.getByRole('button', { name: /^Import \d+ record/ }).isDisabled()).toBe(true);
    await page.screenshot({ path: join(results, 'departments-import.png'), fullPage: true });
    await expectAccessible(page, 'the finished inventory import');

    const { depts, records } = await stored();
    const idOf = (slug: string) => depts.find((d) => d.slug === slug)?.id;
    expect(records.filter((r) => r.deptId === idOf('dpw'))).toEqual([
      { deptId: idOf('dpw'), name: 'Work orders', system: 'Cityworks', retention: '6 years', keywords: ['roads', 'potholes'] },
    ]);
    expect(records.filter((r) => r.deptId === idOf('clerk'))).toEqual([
      { deptId: idOf('clerk'), name: 'Dog licenses', system: null, retention: null, keywords: [] },
    ]);
    await deptRow('Department of Public Works')
      .getByRole('button', { name: /^View \(1\)/ })
      .waitFor();

    // another file starts over; of a workbook only the chosen tab is read
    const workbook = buildXlsx([
      { name: 'Notes', rows: [] },
      {
        name: 'Schedule',
        rows: [
          ['Office', 'Title', 'Keep'],
          ['finance', 'Payroll registers', '6 years'],
        ],
      },
    ]);
    await input.setInputFiles({ name: 'schedule.xlsx', mimeType: 'application/octet-stream', buffer: Buffer.from(workbook) });
    await page.getByRole('alert').filter({ hasText: 'This file has more than one tab' }).waitFor();
    expect(await page.getByTestId('inventory-result').count()).toBe(0);
    const tabs = page.getByRole('combobox', { name: 'Which worksheet do you want to import?' });
    expect(await tabs.locator('option').allTextContents()).toEqual(['Notes (empty)', 'Schedule (1 row)']);
    expect(await tabs.locator('option').first().isDisabled()).toBe(true);
    await page.getByTestId('inventory-summary').filter({ hasText: '1 row: 1 ready' }).waitFor();
    await page.getByRole('button', { name: 'Import 1 record' }).click();
    await page.getByTestId('inventory-result').filter({ hasText: '1 added, 0 failed.' }).waitFor();
    const finance = (await stored()).depts.find((d) => d.slug === 'finance');
    expect((await stored()).records.filter((r) => r.deptId === finance?.id).map((r) => [r.name, r.retention])).toEqual([['Payroll registers', '6 years']]);
  });
});

describe('the full-tenant export', () => {
  it('downloads a ZIP of the guide and the three sheets', async () => {
    await chooseAdminSection(page, 'Exports & log');
    await page.getByRole('heading', { name: 'Exports & log' }).scrollIntoViewIfNeeded();
    await expectAccessible(page, 'the exports card');
    const [download] = await Promise.all([
      page.waitForEvent('download', { timeout: 60_000 }),
      page.getByRole('button', { name: 'Export everything (ZIP)' }).click(),
    ]);
    const name = download.suggestedFilename();
    expect(name).toMatch(/^ledgrove-tenant-export-\d{4}-\d{2}-\d{2}\.zip$/);
    const file = join(results, name);
    await download.saveAs(file);
    const base = name.replace(/\.zip$/, '');
    const entries = unzipSync(readFileSync(file));
    expect(Object.keys(entries)).toEqual(['README.txt', `${base}-records.csv`, `${base}-files.csv`, `${base}-audit.csv`]);
    const text = (entry: string) => new TextDecoder().decode(entries[entry]);
    expect(text('README.txt').split('\n')[1]).toBe('Tenant: Village of Demo');
    expect(text('README.txt')).toContain('records.csv — 1 request: the full request log.');

    const records = csvRecords(text(`${base}-records.csv`));
    expect(records).toHaveLength(2);
    expect(records[1]).toEqual(
      expect.arrayContaining(['REQ-2025-0101', 'Sent to departments', "'=Pat Doe", '2025-03-04', '2025-03-04T15:00:00.000Z', 'Police Department']),
    );
    const files = csvRecords(text(`${base}-files.csv`));
    expect(files[1]?.slice(0, 5)).toEqual(['REQ-2025-0101', 'incident-0412.pdf', 'application/pdf', '5120', 'Cleared']);
    const audit = csvRecords(text(`${base}-audit.csv`));
    const types = audit.slice(1).map((r) => r[1]);
    expect(types).toEqual(expect.arrayContaining(['workorder.routed', 'department.created', 'department.updated', 'department.deleted']));
    // oldest first
    const times = audit.slice(1).map((r) => r[0] ?? '');
    expect([...times].sort()).toEqual(times);

    await notice()
      .filter({ hasText: `Exported 1 request, 1 file manifest entry, and ${audit.length - 1} audit events.` })
      .waitFor();
    expect(crashes).toEqual([]);
  });
});
