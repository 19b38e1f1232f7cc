// The storage page in Chromium against a started service: the figures, the auto-delete
// schedule and the breakdowns worked out from seeded files, and the page kept from others.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { signedInPage, startServiceStack, web, type ServiceStack } from './serviceStack';

const GB = 1024 ** 3;
const results = join(web, 'test-results');

let stack: ServiceStack;
beforeAll(async () => {
  stack = await startServiceStack({
    name: 'storage',
    demo: true,
    // the closings below are long past their delete-after dates: only the pass at start,
    // before the agency's custody is set, may run while the schedule is read
    serveArgs: ['--sweep-seconds', '86400'],
  });
  const admin = stack.mintToken('demo', 'storage-admin', ['tenant-admin']);
  const set = await stack.graphql(admin, 'mutation ($i: UpdateTenantInput!) { updateTenant(input: $i) { id } }', {
    i: { id: 'demo', custodyMode: 'short', retentionDays: 'd60' },
  });
  expect(set.errors).toBeUndefined();
  const depts = await stack.graphql<{ listDepartments: { items: { id: string; slug: string }[] } }>(admin, '{ listDepartments { items { id slug } } }');
  const police = depts.data?.listDepartments.items.find((d) => d.slug === 'police')?.id ?? '';

  const bodycam = stack.insertRow('Request', { displayId: 'REQ-2026-0101', status: 'closed', closedAt: '2026-01-31T23:30:00.000Z', clockEventsJson: '[]' });
  const held = stack.insertRow('Request', { displayId: 'REQ-2026-0102', status: 'closed', closedAt: '2026-01-15T12:00:00.000Z', clockEventsJson: '[]' });
  const open = stack.insertRow('Request', { displayId: 'REQ-2026-0103', status: 'assembling', clockEventsJson: '[]' });
  const order = stack.insertRow('WorkOrder', { requestId: bodycam, deptId: police, status: 'returned' });
  stack.insertRow('FileNode', { requestId: bodycam, workOrderId: order, name: 'bodycam.mp4', size: 1.5 * GB, state: 'cleared' });
  stack.insertRow('FileNode', { requestId: held, name: 'memo.pdf', size: 0.25 * GB, state: 'withheld', legalHold: true });
  stack.insertRow('FileNode', { requestId: open, name: 'notes.docx', size: 0.25 * GB, state: 'internal_pending_review' });
  stack.insertRow('FileNode', { requestId: open, name: 'old.pdf', size: 5, state: 'cleared', purgedAt: '2026-02-01T00:00:00.000Z' });
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

// cell texts as written (the badges are drawn in capitals)
const rows = (page: Page, name: string) =>
  page
    .getByRole('table', { name })
    .locator('tbody tr')
    .evaluateAll((trs) => trs.map((tr) => [...(tr as HTMLTableRowElement).cells].map((c) => (c.textContent ?? '').trim())));

describe('storage page against the service', () => {
  it('shows the figures, the schedule and the breakdowns of the seeded files', async () => {
    const page = await signedInPage(stack, 'tenant-admin', '/storage');
    await page.getByText('Up to date').waitFor();

    const tiles = await page.getByRole('group', { name: 'Headline figures' }).innerText();
    expect(tiles).toMatch(/Active storage\s+2\.00 GB\s+3 files/);
    expect(tiles).toMatch(/Held for legal reasons[\s\S]*0\.25 GB\s+won't auto-delete/);
    expect(await page.locator('.st-tile-warn').count()).toBe(1);
    expect(await page.getByText('Closed requests auto-delete 60 days after closing. A legal hold pauses deletion.').count()).toBe(1);

    expect(await rows(page, 'Auto-delete schedule')).toEqual([
      ['REQ-2026-0102', '—', '1', '0.25 GB', 'Legal hold'],
      ['REQ-2026-0101', '2026-04-01', '1', '1.50 GB', 'Scheduled'],
    ]);
    expect(await rows(page, 'Storage by department')).toEqual([
      ['Police Department', '1', '1.50 GB', '75%'],
      ['(no department)', '2', '0.50 GB', '25%'],
    ]);
    expect((await rows(page, 'Storage by document status')).map((r) => r[0])).toEqual(['Cleared', expect.any(String), expect.any(String)]);
    expect((await rows(page, 'Storage by request')).map((r) => r[0])).toEqual(['REQ-2026-0101', 'REQ-2026-0102', 'REQ-2026-0103']);
    expect(await page.getByText('1 file (0.00 GB) already deleted').count()).toBe(1);

    await expectAccessible(page, 'the storage page with seeded files');
    await page.screenshot({ path: join(results, 'storage.png'), fullPage: true });
    await page.close();
  });
});
