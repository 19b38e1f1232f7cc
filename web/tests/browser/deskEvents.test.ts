// Live desk events end to end: the built front end, signed in on a page that carries a
// stand-in for the shell's internals, subscribes to the started service's realtime
// socket; what other users and the deadline sweep do reaches it as toasts, tray counts
// and glances through the bridge, and stops at sign-out.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { FAKE_SHELL, shellCalls, startAcks } from './fakeShell';
import { routeToDepartment } from './seedRows';
import { signInThroughAuthenticator, signOutThroughUserMenu } from './signIn';

let stack: ServiceStack;
let url = '';
let browser: Browser;

// The sweep notes each cause once it has written (and published) its desk event.
const sweptCauses = (requestId: string) =>
  Number(
    execFileSync('sqlite3', [join(stack.dataDir, 'ledgrove.db'), `SELECT count(*) FROM desk_event_causes WHERE cause LIKE '%|${requestId}|%'`], {
      encoding: 'utf8',
    }).trim(),
  );

const lastTray = async (page: Page) => (await shellCalls(page, 'shell_set_tray')).at(-1)?.args;
const lastGlance = async (page: Page) => {
  const json = (await shellCalls(page, 'shell_show_glance')).at(-1)?.args['snapshotJson'];
  return typeof json === 'string' ? (JSON.parse(json) as { counts: Record<string, number> }) : undefined;
};

// Another user of the agency, acting through the data service directly.
async function transitionAsAdministrator(workOrderId: string, from: string, to: string): Promise<void> {
  const token = stack.mintToken('demo', 'ada-admin', ['tenant-admin']);
  const body = await stack.graphql(
    token,
    'mutation T($w: ID!, $e: String!, $t: String!) { transitionWorkOrder(workOrderId: $w, expectedStatus: $e, to: $t) }',
    { w: workOrderId, e: from, t: to },
  );
  expect(body.errors).toBeUndefined();
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'desk-events',
    demo: { sampleRequests: false },
    // a sweep every second, so a deadline that passes during the test is noticed quickly
    serveArgs: ['--sweep-seconds', '1'],
  });
  ({ url, browser } = stack);
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

describe('desk events on the desktop', () => {
  it('turns another user’s work and a passing deadline into one toast each kind allows, moves the tray, and stops at sign-out', async () => {
    const requestId = stack.insertRow('Request', { displayId: 'REQ-2026-0101', status: 'routed', requesterName: 'Pat', substantiveResponseDue: '2099-01-10' });
    const workOrderId = await routeToDepartment(stack, stack.mintToken('demo', 'dee-clerk', ['rao']), requestId, 'police', '2099-01-05');

    const page = await browser.context.newPage();
    await page.addInitScript(FAKE_SHELL);
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));
    const received: string[] = [];
    const sent: string[] = [];
    const sockets = { opened: 0, closed: 0 };
    page.on('websocket', (ws) => {
      sockets.opened++;
      ws.on('close', () => sockets.closed++);
      ws.on('framereceived', (f) => received.push(String(f.payload)));
      ws.on('framesent', (f) => sent.push(String(f.payload)));
    });

    await signInThroughAuthenticator(page, `${url}/dashboard`, 'rao@demo.example', PASSWORD);
    // the roll-up arrives: one request on track, nothing overdue
    await expect.poll(async () => (await lastGlance(page))?.counts, { timeout: 60_000 }).toEqual({ ok: 1, warn: 0, over: 0 });
    await expect.poll(() => startAcks(page), { timeout: 60_000 }).toBeGreaterThan(0);
    expect(await shellCalls(page, 'shell_notify')).toEqual([]);
    await expectAccessible(page, 'the desktop workspace');

    // another user moves the work order: the event reaches the page; only a routing would toast
    await transitionAsAdministrator(workOrderId, 'routed', 'acknowledged');
    await expect.poll(() => received.filter((f) => f.includes('workorder.transitioned')).length).toBe(1);

    // a request whose deadline has passed is found by the sweep: one toast, the tray moves
    const lateId = stack.insertRow('Request', { displayId: 'REQ-2026-0102', status: 'routed', requesterName: 'Lee', substantiveResponseDue: '2026-01-05' });
    await expect.poll(async () => (await shellCalls(page, 'shell_notify')).length, { timeout: 60_000 }).toBe(1);
    const [toast] = await shellCalls(page, 'shell_notify');
    expect(toast?.args).toEqual({ title: 'Deadline overdue', body: `A statutory deadline is OVERDUE (request ${lateId})`, deepLink: `/requests/${lateId}` });
    await expect.poll(() => lastTray(page)).toEqual({ count: 1, tooltip: 'Ledgrove — 1 overdue' });
    expect((await lastGlance(page))?.counts).toEqual({ ok: 1, warn: 0, over: 1 });
    // later sweeps find the same cause and stay quiet: by the time a newer cause toasts,
    // the sweeps in between have run
    const laterId = stack.insertRow('Request', { displayId: 'REQ-2026-0104', status: 'routed', requesterName: 'Ash', substantiveResponseDue: '2026-01-04' });
    await expect.poll(async () => (await shellCalls(page, 'shell_notify')).length, { timeout: 60_000 }).toBe(2);
    expect((await shellCalls(page, 'shell_notify')).map((c) => c.args['deepLink'])).toEqual([`/requests/${lateId}`, `/requests/${laterId}`]);

    // signed out on the same page: the tray empties and nothing more arrives
    await signOutThroughUserMenu(page);
    await expect.poll(() => lastTray(page)).toEqual({ count: 0, tooltip: 'Ledgrove — all deadlines on track' });
    // the page itself ends its subscription, not only the service refusing the ended session
    await expect.poll(() => sent.filter((f) => f.includes('"type":"stop"')).length).toBeGreaterThan(0);
    // with no subscription left the page closes its socket, so nothing can reach it there
    await expect.poll(() => sockets.closed, { timeout: 60_000 }).toBe(sockets.opened);
    const framesAtSignOut = received.length;
    const socketsAtSignOut = sockets.opened;
    const quietId = stack.insertRow('Request', { displayId: 'REQ-2026-0103', status: 'routed', requesterName: 'Kim', substantiveResponseDue: '2026-01-06' });
    // the sweep has sent its event out, and the page opened no socket to hear it
    await expect.poll(() => sweptCauses(quietId), { timeout: 60_000 }).toBe(1);
    expect(sockets.opened).toBe(socketsAtSignOut);
    expect(await shellCalls(page, 'shell_notify')).toHaveLength(2);
    expect(received.slice(framesAtSignOut).filter((f) => f.includes('"data"'))).toEqual([]);
    expect(crashes).toEqual([]);
    await page.close();
  });
});
