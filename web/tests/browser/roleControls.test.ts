// Every role signs in to the demo desk, visits each screen its menu offers (and a request at
// each stage, its appeal, a requester), and every write control it is shown must be one the
// service accepts from that role. Each control maps to the operation it calls; who may call
// that operation is read from the service's own table of rights (`ledgrove-service rights`),
// the one the service enforces, so a page offering a role what the service refuses fails here.
// Every role also opens the intake, import, routing, review and release pages by address, which
// say they are read-only to a role the service refuses their work; the read-only roles are shown
// no write anywhere but their own settings and the supervisor's legal hold.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RoleId } from '../../data/models.generated';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { chooseAdminSection } from './adminRail';
import { expectAccessible } from './axe';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator, signOutThroughUserMenu } from './signIn';

// the demo agency has one user per role, `<role>@demo.example`
const ROLES: readonly RoleId[] = ['tenant-admin', 'rao', 'intake-clerk', 'reviewer', 'dept-responder', 'appeals-officer', 'supervisor', 'auditor'];

/**
 * Each control a page shows, by its role and accessible name, and the operation it calls
 * (`null`: it only reads, moves about or changes the page). A control no row matches fails
 * the test, so a new one is placed here before it can slip by.
 */
const CONTROLS: readonly [RegExp, string | null][] = [
  // the page itself: guides, tips, sections, sorting, filters, printing, downloads
  [/^button "(Got it|Skip the quick guide|Help \/ quick guide)"$/, null],
  [/^button "(About|What|Why|How|Which) /, null],
  [/^button "(Mine|All|● Overdue|● Due soon)\b/, null],
  [/^button "(Status|Deadline|Received)( [↕▲▼])?"$/, null],
  [/^button ".* — \d{4}-\d\d-\d\d"$/, null],
  [/^button "View \(\d+\) what /, null],
  [/^button "(Print|Download) /, null],
  [/^button "(Copy text|← Back|Cancel|Close)"$/, null],
  // the top bar's user menu, named by the signed-in address
  [/^button "[^"@ ]+@[^" ]+"$/, null],
  // a department ticked in a form (routing, a hand-off) is a field of the form its button sends
  [/^checkbox "(Department of Public Works|Finance Office|Police Department|Village Clerk)"$/, null],
  [/^combobox "(Status|Department|Deadline|Period|Year|Category|Sort by|Show)\b/, null],
  // intake
  [/^button "(Import from a file|Save & start the clock)/, 'submitRequest'],
  [/^button "CSV or Excel/, 'importRequest'],
  [/^combobox "(How was it received|Requester type)/, 'submitRequest'],
  // notification settings: the user's own
  [/^button "Save settings"$/, 'updateMyNotificationPrefs'],
  [/^button "Send test reminder"$/, 'sendTestReminder'],
  [/^button "Turn (on|off) calendar feed"$/, 'setCalendarFeed'],
  [/^checkbox "(Email reminders and updates|Desktop pop-up notifications|Daily morning digest|Turn on quiet hours)"$/, 'updateMyNotificationPrefs'],
  // triage and the responder's workspace
  [/^button "(Route REQ-|Send to \d+ departments?")/, 'routeRequest'],
  [/^button "(Acknowledge|This isn't for my department|We don't have these records)"$/, 'transitionWorkOrder'],
  [/^button "Attach records — /, 'createFileNode'],
  // the request page
  [/^button "Lawsuit \/ court record packet"$/, null],
  [/^button "(Place|Lift) legal hold"$/, 'setRequestLegalHold'],
  [/^button "(Calculate a fee…|Record fee)"$/, 'createFee'],
  [/^button "Add an external link"$/, 'linkExternalEvidence'],
  [/^(combobox "Letter type"|button "Send letter")$/, 'sendLetter'],
  [/^(button "Record (another )?appeal received…"|button "Record appeal"|combobox "Contests \(required\)")$/, 'createAppeal'],
  [/^button "(We acknowledged the request|We extended the deadline|Records released|Request denied|Requester withdrew)/, 'recordClockEvent'],
  [/^button "Save notes"$/, 'updateRequester'],
  // review
  [/^button "(OK to release|Keep private — don't release|Black out parts first|Send back to review)"$/, 'transitionFileNode'],
  [/^button "Black out (\(email\)|in another program)"$/, 'createRedactedArtifact'],
  [/^button "(PII|Legal|May be exempt)"$/, 'setFileNodeFlags'],
  [/^button "Re-check for viruses"$/, 'rescanFile'],
  [/^button "Preview"$/, 'getFileRenderUrl'],
  [/^button "Search"$/, 'searchRequestFiles'],
  [/^button "(Date received|Department|Name|Request)( [↑↓])?"$/, null],
  [/^checkbox "Select .* for bulk actions"$/, null],
  // release
  [/^button "(Assemble…|Assemble release \(\d+\))"$/, 'assembleReleasePackage'],
  [/^checkbox ".* ● OK to release"$/, 'assembleReleasePackage'],
  [/^combobox "Fee line \(optional\)"$/, 'assembleReleasePackage'],
  [/^button "Mark sent"$/, 'markReleaseSent'],
  [/^button "(Publish to|Remove from) reading room"$/, 'publishToLibrary'],
  [/^button "Send to requester"$/, 'sendReleaseLink'],
  [/^button "Download link"$/, 'getReleaseDownloadUrl'],
  // the appeals page
  [/^(button "Make a decision…?"|combobox "Your decision \(required\)")$/, 'updateAppeal'],
  [/^button "(Mark as sent|Undo \/ mark not sent)"$/, 'updateAppeal'],
  // the response library
  [/^button "(Make an editable copy|Add to my library)"$/, 'createCannedResponse'],
  // administration (the admin's own screens)
  [
    /^button "(Settings|Users & roles|Departments|Devices|Integrations|Coverage|Turnover|Exports & log|Law updates|Request form|Routing & review|Reminders & escalation|Fees|Letterhead & portal|Calendar)"$/,
    null,
  ],
  [/^button "(Add a question|Add a file type|Save)"$/, 'updateTenant'],
  [/^combobox "Add from a template"$/, 'updateTenant'],
  [/^button "(Import from a spreadsheet|Add department)"$/, 'submitDepartment'],
  [/^button "Edit /, 'updateDepartment'],
  [/^button "Delete /, 'deleteDepartment'],
  [/^button "(●|✓)?Departments"$/, null],
  [/^button "(Mark done|Done — next step →)"$/, 'updateTenant'],
  [/^button "(Invite a user|Hand off)"$/, 'inviteUser'],
  [/^combobox "Person leaving"$/, 'inviteUser'],
  [/^(button "Deactivate"|checkbox "Email notifications")$/, 'setMembership'],
  [/^button "Rename"$/, 'renameDevice'],
  [/^button "Sign out"$/, 'revokeDevice'],
  [/^(button "Add coverage"|combobox "(Away|Covered by)")$/, 'createCoverageRule'],
  [/^button "Save sign-in settings"$/, 'setEntraSso'],
  [/^button "Test connection"$/, 'testEntraConnection'],
  [/^button "Begin storage setup"$/, 'provisionByoExternalId'],
  [/^button "Save storage connection"$/, 'setByoCustody'],
  [/^button "Set custom domain"$/, 'requestCustomDomain'],
  [/^button "(Copy |Export everything)/, null],
];

interface Rights {
  [operation: string]: { staff: boolean; roles: string[] };
}

// what a read-only role may still be offered: its own settings, and the supervisor's hold
const OWN_SETTINGS = ['updateMyNotificationPrefs', 'sendTestReminder', 'setCalendarFeed'];
const READ_ONLY_WRITES: Partial<Record<RoleId, readonly string[]>> = {
  supervisor: [...OWN_SETTINGS, 'setRequestLegalHold'],
  auditor: OWN_SETTINGS,
};

// pages any role may open by address, and the write that is their work: a role the service
// refuses it is told the page is read-only, and one it accepts is not
const BY_ADDRESS: Readonly<Record<string, string>> = {
  '/intake': 'submitRequest',
  '/import': 'importRequest',
  '/triage': 'routeRequest',
  '/review': 'createRedactedArtifact',
  '/release': 'assembleReleasePackage',
};

interface Offered {
  role: RoleId;
  screen: string;
  control: string;
}

let stack: ServiceStack;
let page: Page;
let rights: Rights;
// the GraphQL and page reads in flight: a screen is read once none is
let inFlight = 0;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'role-controls',
    demo: true,
  });
  rights = JSON.parse(stack.run(['rights', '--data', stack.dataDir])) as Rights;
  page = await stack.browser.context.newPage();
  page.on('request', () => (inFlight += 1));
  page.on('requestfinished', () => (inFlight -= 1));
  page.on('requestfailed', () => (inFlight -= 1));
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

/** Waits until no read is in flight across two painted frames: the screen shows what it loaded. */
async function settled(): Promise<void> {
  await expect
    .poll(async () => {
      if (inFlight > 0) return false;
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      return inFlight === 0;
    })
    .toBe(true);
}

/** Opens a path inside the running app, as a link would, without loading the app again. */
async function open(path: string): Promise<void> {
  await page.evaluate((to) => {
    window.history.pushState(null, '', to);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);
  await page.waitForURL((url) => url.pathname === path);
  await settled();
}

// form fields are offered by the button that saves them; checkboxes and lists may save at once
const CONTROL_LINE = /^\s*- (button|switch|checkbox|combobox)(?: "((?:[^"\\]|\\.)*)")?(.*)$/;

/**
 * The controls the window shows (the top bar's with the page's), as `role "name"`, disabled
 * ones too: most wait only for their form to be filled in, and a role the service refuses
 * gets none, not a grey one.
 */
async function shownControls(): Promise<string[]> {
  const tree = await page.locator('body').ariaSnapshot();
  return tree
    .split('\n')
    .map((line) => CONTROL_LINE.exec(line))
    .filter((m): m is RegExpExecArray => m !== null)
    .map((m) => `${m[1]} "${m[2] ?? ''}"${(m[3] ?? '').includes('[disabled]') ? ' [disabled]' : ''}`);
}

// the buttons that only open a form or dialog: what they open is looked at too
const OPENER = /^button "(.*…|Route REQ-.*)"$/;

function operationOf(control: string): string | null | undefined {
  return CONTROLS.find(([pattern]) => pattern.test(control))?.[1];
}

function accepts(role: RoleId, operation: string): boolean {
  const rule = rights[operation];
  if (rule === undefined) throw new Error(`the service has no operation ${operation}`);
  return rule.staff && (rule.roles.length === 0 || rule.roles.includes(role));
}

interface Seeded {
  requests: { id: string; requesterId: string }[];
  appealId: string;
}

/**
 * The demo's requests in their order (new, routed, assembling, responded, appealed), with
 * what the review and release screens act on added: files of the assembling request waiting
 * for review, cleared, sent for black-out and withheld by someone else; a release of the
 * responded one made and one sent; a department's share of the routed one under way.
 */
async function seeded(): Promise<Seeded> {
  const token = stack.mintToken('demo', 'role-controls-reader', ['rao']);
  const got = await stack.graphql<{
    listRequests: { items: { id: string; displayId: string; requesterId: string }[] };
    listAppeals: { items: { id: string }[] };
    listWorkOrders: { items: { deptId: string }[] };
  }>(
    token,
    '{ listRequests(limit: 50) { items { id displayId requesterId } } listAppeals(limit: 5) { items { id } } listWorkOrders(limit: 1) { items { deptId } } }',
  );
  const requests = [...(got.data?.listRequests.items ?? [])].sort((a, b) => a.displayId.localeCompare(b.displayId));
  const assembling = requests[2]?.id;
  const responded = requests[3]?.id;
  stack.insertRow('FileNode', {
    requestId: assembling,
    name: 'minutes.txt',
    contentType: 'text/plain',
    size: 3,
    state: 'internal_pending_review',
    scanState: 'clean',
  });
  stack.insertRow('FileNode', { requestId: assembling, name: 'agenda.txt', contentType: 'text/plain', size: 3, state: 'cleared', scanState: 'clean' });
  stack.insertRow('FileNode', {
    requestId: assembling,
    name: 'roster.txt',
    contentType: 'text/plain',
    size: 3,
    state: 'needs_redaction',
    scanState: 'clean',
    decidedBy: 'user:someone-else',
  });
  stack.insertRow('FileNode', {
    requestId: assembling,
    name: 'memo.txt',
    contentType: 'text/plain',
    size: 3,
    state: 'withheld',
    scanState: 'clean',
    exemptions: ['87(2)(g)'],
    decidedBy: 'user:someone-else',
  });
  stack.insertRow('WorkOrder', { requestId: requests[1]?.id, deptId: got.data?.listWorkOrders.items[0]?.deptId, sequence: 2, status: 'in_progress' });
  stack.insertRow('ReleasePackage', { requestId: responded, status: 'assembled', fileCount: 1 });
  stack.insertRow('ReleasePackage', {
    requestId: responded,
    status: 'sent',
    fileCount: 1,
    deliveredTo: 'riley.chen@example.org',
    sentAt: '2026-12-01T15:00:00Z',
  });
  return { requests, appealId: got.data?.listAppeals.items[0]?.id ?? '' };
}

describe('every role on every screen it is offered', () => {
  it('is shown only the writes the service accepts from it', async () => {
    const { requests, appealId } = await seeded();
    expect(requests).toHaveLength(5);
    const refused: Offered[] = [];
    const unknown: Offered[] = [];
    const readOnlyWrites: Offered[] = [];
    const newRequestOffered: Record<string, boolean> = {};
    const readOnlyNotice: Offered[] = [];
    // a screen is checked for accessibility once for each set of writes it offers: the same
    // screen seen by a role offered other writes is laid out otherwise
    const checkedLooks = new Set<string>();
    const check = async (role: RoleId, screen: string) => {
      const shown = await shownControls();
      const operations = new Set<string>();
      for (const control of shown.map((c) => c.replace(/ \[disabled\]$/, ''))) {
        const operation = operationOf(control);
        if (operation === undefined) unknown.push({ role, screen, control });
        else if (operation !== null && !accepts(role, operation)) refused.push({ role, screen, control: `${control} → ${operation}` });
        const keeps = READ_ONLY_WRITES[role];
        if (operation && keeps !== undefined && !keeps.includes(operation)) readOnlyWrites.push({ role, screen, control: `${control} → ${operation}` });
        if (operation) operations.add(operation);
      }
      const look = `${screen.replace(/[0-9a-f-]{36}/g, 'ID')} ${[...operations].sort().join()}`;
      if (!checkedLooks.has(look)) {
        checkedLooks.add(look);
        await expectAccessible(page, `${screen} for ${role}`);
      }
      return shown;
    };
    for (const role of ROLES) {
      await signInThroughAuthenticator(page, `${stack.url}/dashboard`, `${role}@demo.example`, PASSWORD);
      await settled();
      const guide = page.getByRole('button', { name: 'Got it' });
      if (await guide.isVisible()) await guide.click();
      const menu = await page.locator('#primary-nav a').evaluateAll((links) => links.map((a) => new URL((a as HTMLAnchorElement).href).pathname));
      // a role with one screen (the responder's, the appeals officer's) has no menu: that screen is all it sees
      const screens = menu.length === 0 ? [new URL(page.url()).pathname] : [...menu, '/settings/notifications'];
      // the top bar's New request is a link, offered to who may log a request
      newRequestOffered[role] = (await page.locator('a.topbar-cta', { hasText: 'New request' }).count()) > 0;
      // pages off the menu still open by address: what they show is what the role may do
      screens.push(...Object.keys(BY_ADDRESS).filter((path) => !screens.includes(path)));
      if (menu.length > 0) {
        const first = requests[0];
        screens.push(
          ...requests.map((r) => `/requests/${r.id}`),
          `/requests/${first?.id ?? ''}/timeline`,
          `/requesters/${first?.requesterId ?? ''}`,
          `/appeals/${appealId}`,
        );
      }
      for (let i = 0; i < screens.length; i += 1) {
        const screen = screens[i] ?? '';
        await open(screen);
        // a section's own sub-pages are on its menu too
        const sub = await page.locator('nav.subnav a').evaluateAll((links) => links.map((a) => new URL((a as HTMLAnchorElement).href).pathname));
        for (const s of sub) if (!screens.includes(s)) screens.splice(i + 1, 0, s);
        const shown = await check(role, screen);
        // a one-screen role is shown its own screen at every address, which the checks above cover
        const work = menu.length > 0 ? BY_ADDRESS[screen] : undefined;
        if (work !== undefined) {
          // the note waits for the role's rights, which are read without a call: wait for it where it belongs
          const note = page.getByRole('note').filter({ hasText: 'Read-only' });
          const says = accepts(role, work)
            ? (await note.count()) > 0
            : await note
                .first()
                .waitFor({ timeout: 30_000 })
                .then(
                  () => true,
                  () => false,
                );
          if (says === accepts(role, work)) readOnlyNotice.push({ role, screen, control: says ? 'says read-only' : 'says nothing' });
        }
        for (const opener of shown.filter((c) => OPENER.test(c))) {
          const name = OPENER.exec(opener)?.[1] ?? '';
          await page.locator('main').first().getByRole('button', { name, exact: true }).first().click();
          await settled();
          await check(role, `${screen} · ${name}`);
          // a dialog closes on Escape; a form opened in the page stays, which hides nothing the next opener needs
          await page.keyboard.press('Escape');
        }
        // the administration page keeps its sections behind its own rail
        const rail = screen === '/admin' ? await page.locator('nav.admin-rail').getByRole('button').allInnerTexts() : [];
        for (const section of rail.slice(1)) {
          await chooseAdminSection(page, section.trim());
          await settled();
          await check(role, `${screen} · ${section.trim()}`);
        }
      }
      await signOutThroughUserMenu(page);
    }
    expect(
      [...new Set(unknown.map((u) => `${u.control} @${u.screen.replace(/[0-9a-f-]{36}/g, 'ID')} ${u.role}`))].sort(),
      'controls with no operation in the table',
    ).toEqual([]);
    expect(refused, 'controls shown to a role the service refuses').toEqual([]);
    expect(readOnlyWrites, 'writes shown to a read-only role').toEqual([]);
    expect(readOnlyNotice, 'a page opened by address that does not say whether the role may work there').toEqual([]);
    expect(newRequestOffered).toEqual(Object.fromEntries(ROLES.map((role) => [role, accepts(role, 'submitRequest')])));
    // eight roles over every screen each is offered: longer than one screen's hang guard
  }, 600_000);
});
