// Triage in Chromium against a started service: a records officer routes a logged request to two
// departments with what each should return; with AI routing on, a request matching one
// department's inventory is routed automatically and undone, and a below-gate guess is
// accepted from the suggestions list. A supervisor reads the queue and is offered nothing to
// send. Two clients routing at once make one order.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { tenantBusinessCalendar } from '../../data/tenantCache';
import { internalDueDate } from '../../deadlines/calendar';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { FAKE_SHELL, shellCalls, startAcks } from './fakeShell';
import { seedRequest } from './seedRows';
import type { Browser } from './chromium';
import { signedInPage, startServiceStack, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

let stack: ServiceStack;
// a second profile, for a user signed in beside the records officer
let responderBrowser: Browser | undefined;
let supervisorBrowser: Browser | undefined;
let adminBrowser: Browser | undefined;
let operator = '';
const depts = new Map<string, string>();

interface OrderRow {
  id: string;
  deptId: string;
  sequence: number;
  status: string;
  internalDue: string | null;
  returnSpecJson: string | null;
  returnSpecInstructions: string | null;
}

let seq = 200;
const seedLogged = (sourceText: string, requester: { requesterName?: string; channel?: string } = {}) =>
  seedRequest(stack, {
    displayId: `REQ-2026-0${++seq}`,
    status: 'intake',
    sourceText,
    ...requester,
    arrival: { date: '2026-11-02', minutes: 615, utc: '2026-11-02T15:15:00.000Z' },
  });

async function query<T>(text: string, variables: Record<string, unknown> = {}): Promise<T> {
  const answer = await stack.graphql<T>(operator, text, variables);
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
  return answer.data as T;
}

const ordersOf = async (requestId: string) =>
  (
    await query<{ listWorkOrders: { items: (OrderRow & { requestId: string })[] } }>(
      '{ listWorkOrders(limit: 500) { items { id requestId deptId sequence status internalDue returnSpecJson returnSpecInstructions } } }',
    )
  ).listWorkOrders.items.filter((w) => w.requestId === requestId);

const statusOf = async (requestId: string) =>
  (await query<{ getRequest: { status: string } }>('query ($id: ID!) { getRequest(id: $id) { status } }', { id: requestId })).getRequest.status;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'triage',
    demo: true,
    seed: (run, dataDir) => {
      run(['tenant', 'ai', '--data', dataDir, '--tenant', 'demo', '--enable', 'routing']);
    },
  });
  operator = stack.mintToken('demo', 'triage-operator', ['tenant-admin']);
  const listed = await query<{ listDepartments: { items: { id: string; slug: string }[] } }>('{ listDepartments(limit: 50) { items { id slug } } }');
  for (const d of listed.listDepartments.items) depts.set(d.slug, d.id);
  const record = (slug: string, name: string, keywords: string[]) => stack.insertRow('DeptRecord', { deptId: depts.get(slug), name, keywords });
  record('police', 'Incident reports', ['arrest', 'pd']);
  record('dpw', 'Road maps', ['paving']);
}, 600_000);

afterAll(async () => {
  await responderBrowser?.close();
  await supervisorBrowser?.close();
  await adminBrowser?.close();
  await stack?.close();
});

let page: Page | undefined;
async function triageAsRouter(): Promise<Page> {
  if (page === undefined) {
    page = await signedInPage(stack, 'rao', '/triage');
  } else {
    await page.goto(`${stack.url}/triage`);
  }
  await page.getByRole('heading', { name: 'Route to departments' }).waitFor();
  return page;
}

describe('triage against the service', () => {
  it('routes a logged request to two departments with what each should return', async () => {
    // a walk-in: the requester is named on the request, with no e-mail and no profile
    const { id, displayId, due } = seedLogged('Dear clerk,\n\nCopies of all 911 call records for Elm St in October.\n\nThank you', {
      requesterName: 'Pat Walker',
      channel: 'walk_in',
    });
    // a police responder at their desk, in the desktop shell: the routing reaches them
    responderBrowser ??= await stack.anotherBrowser();
    const responder = await responderBrowser.context.newPage();
    await responder.addInitScript(FAKE_SHELL);
    await signInThroughAuthenticator(responder, `${stack.url}/dashboard`, 'dept-responder@demo.example', PASSWORD);
    await expect.poll(() => startAcks(responder), { timeout: 60_000 }).toBeGreaterThan(0);
    const p = await triageAsRouter();
    const walkInButton = p.getByRole('button', { name: `Route ${displayId}, Pat Walker` });
    const queueRow = p.locator('tbody tr', { has: walkInButton });
    expect(await queueRow.locator('td').nth(1).textContent()).toBe('Pat Walker');
    await walkInButton.click();
    await p.getByRole('heading', { name: `Route ${displayId}` }).waitFor();
    await expectAccessible(p, 'a chosen request');

    await p.getByRole('checkbox', { name: 'Police Department' }).check();
    await p.getByRole('checkbox', { name: 'Department of Public Works' }).check();
    const police = p.getByRole('group', { name: 'What to return — Police Department' });
    await police.getByLabel('Instructions').fill('  Dispatch logs only. ');
    await police.getByLabel('Types of records').fill('maps, logs, maps');
    await expectAccessible(p, 'two departments ticked with a return form');
    // set out like the other forms: the request in its paragraphs, a plain list, no drawn fieldset box
    expect(await p.getByLabel('The request as received').locator('p').allInnerTexts()).toEqual([
      'Dear clerk,',
      'Copies of all 911 call records for Elm St in October.',
      'Thank you',
    ]);
    const look = await p.evaluate(() => {
      const list = document.querySelector('.triage-departments');
      const set = document.querySelector('.triage-return-form');
      return list && set ? [getComputedStyle(list).listStyleType, getComputedStyle(set).borderTopStyle] : [];
    });
    expect(look).toEqual(['none', 'none']);
    await p.screenshot({ path: join(import.meta.dirname, '../../test-results/triage-route-form.png'), fullPage: true });

    await p.getByRole('button', { name: 'Send to 2 departments' }).click();
    const dialog = p.getByRole('dialog', { name: `Confirm routing for ${displayId}` });
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain('This will create 2 work orders for the departments below.');
    await expectAccessible(p, 'the confirmation');
    await dialog.getByRole('button', { name: 'Confirm routing' }).click();
    // a routed request stays in the queue until the departments take their orders up
    await expect.poll(() => p.getByRole('heading', { name: `Route ${displayId}` }).count()).toBe(0);
    // the routing is said politely, and focus lands on that message, not on the page
    // the panel has gone: the result shows over the queue the request stands in
    const sent = p
      .locator('section[aria-labelledby="triage-queue-title"]')
      .getByRole('status')
      .filter({ hasText: `Sent ${displayId} to ` });
    await sent.waitFor();
    await expect.poll(() => sent.evaluate((el) => el === document.activeElement)).toBe(true);
    await expect.poll(() => queueRow.locator('td').nth(2).textContent()).toBe('Sent to departments');
    expect(await queueRow.locator('td').nth(3).textContent()).toBe('0 of 2');

    const internalDue = internalDueDate(tenantBusinessCalendar(null), due);
    const orders = await ordersOf(id);
    expect(orders.map((o) => [o.deptId, o.sequence, o.status, o.internalDue]).sort()).toEqual(
      [
        [depts.get('dpw'), 1, 'routed', internalDue],
        [depts.get('police'), 1, 'routed', internalDue],
      ].sort(),
    );
    const policeOrder = orders.find((o) => o.deptId === depts.get('police'));
    expect(policeOrder?.returnSpecInstructions).toBe('Dispatch logs only.');
    expect(JSON.parse(policeOrder?.returnSpecJson ?? '{}')).toEqual({ instructions: 'Dispatch logs only.', recordTypes: ['maps', 'logs'] });
    expect(orders.find((o) => o.deptId === depts.get('dpw'))?.returnSpecJson).toBeNull();
    expect(await statusOf(id)).toBe('routed');
    // one toast for the police order; the public works order is not theirs
    await expect
      .poll(async () => (await shellCalls(responder, 'shell_notify')).map((c) => c.args['title']), { timeout: 60_000 })
      .toEqual(['Work order routed to you']);
    await responder.close();

    await expectAccessible(p, 'routed, the queue reloaded');
  });

  it('routes automatically and undoes it within the window', async () => {
    const { id, displayId } = seedLogged('All incident reports about the arrest at 4 Oak Ave.');
    const p = await triageAsRouter();
    await p.getByRole('button', { name: `Route ${displayId}, —` }).click();
    await p.getByRole('button', { name: 'Suggest departments for me' }).click();
    const notice = p.locator('.banner', { hasText: 'automatically' });
    await expect.poll(() => notice.innerText()).toContain('Sent to 1 department automatically.');
    await expectAccessible(p, 'the automatic routing notice');
    expect((await ordersOf(id)).map((o) => [o.deptId, o.status])).toEqual([[depts.get('police'), 'routed']]);
    expect(await statusOf(id)).toBe('routed');

    await notice.getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => notice.count()).toBe(0);
    expect((await ordersOf(id)).map((o) => o.status)).toEqual(['recalled']);
    expect(await statusOf(id)).toBe('intake');
    await expectAccessible(p, 'undone, back in the queue');
  });

  it('leaves a below-gate guess as a suggestion that "Accept & send" routes', async () => {
    const { id, displayId } = seedLogged('The paving schedule for Main Street next spring.');
    const p = await triageAsRouter();
    await p.getByRole('button', { name: `Route ${displayId}, —` }).click();
    await p.getByRole('button', { name: 'Suggest departments for me' }).click();
    const list = p.getByRole('region', { name: 'AI routing suggestions awaiting your review' });
    const item = list.locator('li', { hasText: displayId });
    await item.waitFor();
    expect(await item.textContent()).toContain('50% confidence');
    await expectAccessible(p, 'a less-certain suggestion');
    expect(await ordersOf(id)).toEqual([]);

    await item.getByRole('button', { name: 'Accept & send to Department of Public Works' }).click();
    await expect.poll(() => item.count()).toBe(0);
    // said where the suggestion was: over the suggestions left, or over the queue when none are
    const accepted = p.getByRole('status').filter({ hasText: `Sent ${displayId} to Department of Public Works.` });
    await accepted.waitFor();
    await expect
      .poll(() =>
        accepted.evaluate((el) => {
          const section = el.closest('section');
          const where = section?.getAttribute('aria-labelledby') ?? section?.getAttribute('aria-label');
          return el === document.activeElement && ['triage-queue-title', 'AI routing suggestions awaiting your review'].includes(where ?? '');
        }),
      )
      .toBe(true);
    expect((await ordersOf(id)).map((o) => [o.deptId, o.status])).toEqual([[depts.get('dpw'), 'routed']]);
    expect(await statusOf(id)).toBe('routed');
    await expectAccessible(p, 'the suggestion accepted');
  });

  it('a supervisor may look but not route: the queue shows, read-only, with nothing to send', async () => {
    const { displayId } = seedLogged('Parking ticket records for 2025.', { requesterName: 'Sam Lot', channel: 'phone' });
    // a profile of their own: the other one is signed in as the responder
    supervisorBrowser = await stack.anotherBrowser();
    const p = await supervisorBrowser.context.newPage();
    await signInThroughAuthenticator(p, `${stack.url}/triage`, 'supervisor@demo.example', PASSWORD);
    const queue = p.getByRole('table', { name: /Requests awaiting triage/ });
    await queue.getByText(displayId, { exact: true }).waitFor();
    await p.getByText('You can see what waits for routing; records officers and administrators send requests to departments.').waitFor();
    expect(await p.getByRole('button', { name: /^(Route |Send to |Accept |Modify before sending)/ }).count()).toBe(0);
    await queue.getByText(displayId, { exact: true }).click();
    expect(await p.locator('section[aria-labelledby="triage-route-title"]').count()).toBe(0);
    await expectAccessible(p, 'the routing queue read by a supervisor');
    await p.close();
  });

  it('two officers routing one request from open panels: the second is told what it sent and what was sent already', async () => {
    const { id, displayId } = seedLogged('Payroll and permit records for 2025.', { requesterName: 'Ida Both' });
    const rao = await triageAsRouter();
    adminBrowser = await stack.anotherBrowser();
    const admin = await adminBrowser.context.newPage();
    await signInThroughAuthenticator(admin, `${stack.url}/triage`, 'tenant-admin@demo.example', PASSWORD);
    for (const p of [rao, admin]) {
      await p.getByRole('button', { name: `Route ${displayId}, Ida Both` }).click();
      await p.getByRole('heading', { name: `Route ${displayId}` }).waitFor();
    }
    await rao.getByRole('checkbox', { name: 'Village Clerk' }).check();
    await admin.getByRole('checkbox', { name: 'Finance Office' }).check();
    await admin.getByRole('checkbox', { name: 'Village Clerk' }).check();

    const confirm = async (p: Page, count: string) => {
      await p.getByRole('button', { name: `Send to ${count}` }).click();
      await p
        .getByRole('dialog', { name: `Confirm routing for ${displayId}` })
        .getByRole('button', { name: 'Confirm routing' })
        .click();
    };
    await confirm(rao, '1 department');
    await rao
      .getByRole('status')
      .filter({ hasText: `Sent ${displayId} to Village Clerk.` })
      .waitFor();
    await confirm(admin, '2 departments');
    await admin
      .getByRole('status')
      .filter({ hasText: `Sent ${displayId} to Finance Office; Village Clerk had already been sent it by another user.` })
      .waitFor();
    expect(await admin.getByRole('alert').count()).toBe(0);
    // one order per department, and the request moved once
    expect((await ordersOf(id)).map((o) => o.deptId).sort()).toEqual([depts.get('clerk'), depts.get('finance')].sort());
    expect(await statusOf(id)).toBe('routed');
    await expectAccessible(admin, 'a routing beside another user’s');
    await admin.close();
  });

  it('two clients routing the same department at once make one work order', async () => {
    const { id } = seedLogged('Budget records.');
    const route = 'mutation ($r: ID!, $d: ID!) { routeRequest(requestId: $r, deptId: $d, sequence: 1, internalDue: "2026-11-05") }';
    const routers = ['router-a', 'router-b'].map((sub) => stack.mintToken('demo', sub, ['rao']));
    const answers = await Promise.all(routers.map((t) => stack.graphql(t, route, { r: id, d: depts.get('finance') })));
    expect(answers.filter((a) => !a.errors?.length)).toHaveLength(1);
    expect(answers.flatMap((a) => a.errors ?? []).map((e) => e.message)).toEqual([
      `ConditionalCheckFailed: department ${depts.get('finance')} already has an active work order on this request`,
    ]);
    expect(await ordersOf(id)).toHaveLength(1);
  });
});
