// How keyboard and screen-reader users get through the built front end against a started
// service: the main road by keyboard alone, focus after each step, page titles, the sticky
// bars, the narrow menu, the sign-in refusal tied to its fields, and reflow at 320px.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { chooseAdminSection } from './adminRail';
import { uploadRequestFile } from './seedRows';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const PASSWORD = 'browser a11y password';
const results = join(web, 'test-results');

let stack: ServiceStack;
let url = '';
let browser: Browser;
/** The records the screens that show one open: the demo's appealed request, its requester, its appeal and a mailbox filed in it. */
const record: Record<string, string> = {};
let recordDisplayId = '';

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  stack = await startServiceStack({
    name: 'a11y',
    demo: { password: PASSWORD },
  });
  ({ url, browser } = stack);
  const token = stack.mintToken('demo', 'a11y-operator', ['tenant-admin']);
  const appeals = await stack.graphql<{ listAppeals: { items: { id: string; requestId: string }[] } }>(
    token,
    '{ listAppeals(limit: 10) { items { id requestId } } }',
  );
  const appeal = appeals.data?.listAppeals.items[0];
  if (appeal === undefined) throw new Error('the demo desk has no appeal');
  const request = await stack.graphql<{ getRequest: { requesterId: string; displayId: string } }>(
    token,
    'query ($id: ID!) { getRequest(id: $id) { requesterId displayId } }',
    { id: appeal.requestId },
  );
  const mailbox = await uploadRequestFile(
    stack,
    token,
    appeal.requestId,
    'clerk-export.mbox',
    'application/mbox',
    readFileSync(join(web, '../testdata/containers/two-messages.mbox')),
  );
  recordDisplayId = request.data?.getRequest.displayId ?? '';
  // what the widest tables show: a request's packages with every action, a file ready to
  // release, and a member still invited (two actions in one cell)
  stack.insertRow('FileNode', { requestId: appeal.requestId, name: 'use-of-force-findings.pdf', state: 'cleared' });
  stack.insertRow('ReleasePackage', {
    requestId: appeal.requestId,
    status: 'sent',
    fileCount: 1,
    deliveredTo: 'avery.patel@example.org',
    sentAt: new Date().toISOString(),
  });
  stack.insertRow('ReleasePackage', { requestId: appeal.requestId, status: 'assembled', fileCount: 1, deliveredTo: 'avery.patel@example.org' });
  stack.insertRow('Membership', {
    userId: 'invitee',
    displayName: 'Morgan Whitcombe-Alvarez',
    email: 'morgan.whitcombe-alvarez@demo.example',
    roles: ['reviewer', 'dept-responder'],
    status: 'invited',
  });
  Object.assign(record, { ':request': appeal.requestId, ':appeal': appeal.id, ':requester': request.data?.getRequest.requesterId ?? '', ':mailbox': mailbox });
  // the inbox lists the messages once the service has opened the export
  await vi.waitFor(
    async () => {
      const items = await stack.graphql<{ listFileNodes: { items: unknown[] } }>(
        token,
        'query ($p: ID!) { listFileNodes(filter: { parentFileId: { eq: $p } }, limit: 10) { items { id } } }',
        { p: mailbox },
      );
      expect(items.data?.listFileNodes.items.length).toBeGreaterThan(0);
    },
    { timeout: 60_000, interval: 200 },
  );
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

interface Focus {
  tag: string;
  text: string;
  /** laid out, inside the window, and the element on top at its centre */
  visible: boolean;
}

/** Where focus is, and whether a sighted keyboard user can see it there. */
const focusOf = (page: Page): Promise<Focus> =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (el === null || el === document.body) return { tag: 'body', text: '', visible: false };
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = Math.min(r.top + r.height / 2, (Math.max(r.top, 0) + Math.min(r.bottom, innerHeight)) / 2);
    const top = r.width > 0 && r.height > 0 && y >= 0 && y < innerHeight ? document.elementFromPoint(x, y) : null;
    const label = el.getAttribute('aria-label') ?? (el as HTMLInputElement).labels?.[0]?.textContent ?? el.textContent ?? '';
    return { tag: el.tagName.toLowerCase(), text: label.replace(/\s+/g, ' ').trim(), visible: top !== null && (top === el || el.contains(top)) };
  });

/** Presses Tab (or Shift+Tab) until the focused element matches, at most `limit` times. */
async function tabTo(page: Page, matches: (f: Focus) => boolean, { back = false, limit = 60 } = {}): Promise<Focus> {
  const passed: string[] = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const f = await focusOf(page);
    passed.push(`${f.tag} "${f.text}"`);
    if (!f.visible) await page.screenshot({ path: join(results, 'a11y-focus-hidden.png') });
    expect(f.visible, `focus hidden on ${f.tag} "${f.text}", after ${passed.join(', ')}`).toBe(true);
    if (matches(f)) return f;
  }
  throw new Error('never reached the control by keyboard');
}

const named = (text: string) => (f: Focus) => f.text === text;
const title = (page: Page) => page.evaluate(() => document.title);

const pageWidth = (page: Page) => page.evaluate(() => document.documentElement.scrollWidth);

/**
 * The actions (and status pills) of the main region a reader reaches only by scrolling
 * sideways: past the window's edge, or past the shown part of a box that scrolls or clips.
 */
const outOfReach = (page: Page) =>
  page.evaluate(() => {
    const cut: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>('main :is(a[href], button, input, select, textarea, summary, .pill)')) {
      const r = el.getBoundingClientRect();
      // not laid out, or visually hidden
      if (r.width <= 1 || r.height <= 1) continue;
      let left = 0;
      let right = document.documentElement.clientWidth;
      for (let box = el.parentElement; box !== null && box !== document.body; box = box.parentElement) {
        if (getComputedStyle(box).overflowX === 'visible') continue;
        const b = box.getBoundingClientRect();
        left = Math.max(left, b.left);
        right = Math.min(right, b.right);
      }
      if (r.left < left - 1 || r.right > right + 1) {
        const name = el.getAttribute('aria-label') ?? el.textContent ?? '';
        cut.push(`${el.tagName.toLowerCase()} "${name.replace(/\s+/g, ' ').trim()}"`);
      }
    }
    return cut;
  });

/** How many rows the top bar's parts take, and the texts in it broken over two lines. */
const topBarRows = (page: Page) =>
  page.locator('.topbar-inner').evaluate((bar) => {
    const middles = [...bar.querySelectorAll(':scope > :not(nav), .topnav a')]
      .map((el) => el.getBoundingClientRect())
      .filter((r) => r.width > 0)
      .map((r) => r.top + r.height / 2);
    const rows = middles.sort((a, b) => a - b).filter((m, i, all) => i === 0 || m - (all[i - 1] ?? m) > 8).length;
    // a text on two lines has boxes at two heights (visually hidden texts aside)
    const broken: string[] = [];
    const walker = document.createTreeWalker(bar, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text !== null; text = walker.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(text);
      const shown = (text.parentElement?.getBoundingClientRect().width ?? 0) > 1;
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      if (shown && (text.textContent ?? '').trim() !== '' && lines > 1) broken.push(text.textContent ?? '');
    }
    return { rows, broken };
  });

describe('keyboard and screen-reader use against the service', () => {
  it('walks the main road with the keyboard alone, focus visible and meaningful after each step', { timeout: 600_000 }, async () => {
    const page = await browser.context.newPage();
    page.setDefaultTimeout(60_000);
    // scrolling to the focused element at once, so where it lands can be checked after each key
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.goto(`${url}/dashboard`);
    await page.locator('[data-amplify-authenticator]').waitFor();
    expect(await title(page)).toBe('Sign in — Ledgrove Desktop');
    expect(await page.getByRole('main').getByRole('heading', { level: 1 }).textContent()).toBe('Sign in');

    // sign in: Tab to each field, type, Enter
    await tabTo(page, (f) => f.tag === 'input' && /^(email|username)/i.test(f.text));
    await page.keyboard.type('rao@demo.example');
    await tabTo(page, (f) => f.tag === 'input' && /^password/i.test(f.text));
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press('Enter');
    await page.locator('.shell-root .topbar').waitFor();
    await expect.poll(() => focusOf(page)).toEqual({ tag: 'h1', text: 'Today', visible: true });
    expect(await title(page)).toBe('Today — Ledgrove Desktop');
    // the quick guide opens the first time; Escape puts it away and focus stays on the page
    await page.keyboard.press('Escape');
    expect(await page.locator('.training-panel').count()).toBe(0);
    await expectAccessible(page, 'signed in');

    // new request: to the top bar's link, Enter
    await tabTo(page, named('New request'), { back: true });
    await page.keyboard.press('Enter');
    await expect.poll(() => focusOf(page)).toEqual({ tag: 'h1', text: 'New request', visible: true });
    expect(await title(page)).toBe('New request — Ledgrove Desktop');
    // Save is disabled: the reason sits beside it and describes it
    const save = page.getByRole('button', { name: 'Save & start the clock' });
    expect(await save.isDisabled()).toBe(true);
    const reason = await save.evaluate((b) => document.getElementById(b.getAttribute('aria-describedby') ?? '')?.textContent);
    expect(reason).toBe('Fill in “Requester name” and “What are they asking for?” to save this request.');
    await expectAccessible(page, 'the new-request page');

    await tabTo(page, (f) => f.text.startsWith('Requester name'));
    await page.keyboard.type('Pat Doe');
    await tabTo(page, (f) => f.text.startsWith('What are they asking for?'));
    await page.keyboard.type('All police logs for March.');
    expect(await save.getAttribute('aria-describedby')).toBeNull();
    await tabTo(page, named('Save & start the clock'));
    await page.keyboard.press('Enter');
    await page.waitForURL(/\/triage$/);
    await expect.poll(() => focusOf(page)).toEqual({ tag: 'h1', text: 'Route to departments', visible: true });
    // the save is said politely and shown on the page it moved on to
    const saved = page.getByRole('status').filter({ hasText: 'saved — the clock has started.' });
    expect(await saved.textContent()).toMatch(/^REQ-\d{4}-\d{4} saved — the clock has started\.$/);
    const displayId = ((await saved.textContent()) ?? '').split(' ')[0] ?? '';
    await expectAccessible(page, 'saved, on the triage page');

    // open it (by its address), then record an event
    const token = stack.mintToken('demo', 'a11y-operator', ['tenant-admin']);
    const listed = await stack.graphql<{ listRequests: { items: { id: string; displayId: string }[] } }>(
      token,
      '{ listRequests(limit: 10) { items { id displayId } } }',
    );
    const id = listed.data?.listRequests.items.find((r) => r.displayId === displayId)?.id ?? '';
    await page.goto(`${url}/requests/${id}`);
    await expect.poll(() => page.locator('.rd-header h1').textContent()).toBe(displayId);
    expect(await title(page)).toBe(`Request ${displayId} — Ledgrove Desktop`);
    await expectAccessible(page, 'the request page');

    await page.locator('.rd-header h1').focus();
    await tabTo(page, named('We acknowledged the request'), { limit: 120 });
    await page.keyboard.press('Space');
    // the form replaces the button: focus goes to its first field
    await expect.poll(() => focusOf(page).then((f) => f.text)).toBe('Event date * (required)');
    await tabTo(page, named('Save'));
    await page.keyboard.press('Enter');
    const done = page.locator('#main-content [role="status"]').filter({ hasText: 'Recorded: We acknowledged the request.' });
    await done.waitFor();
    expect(await focusOf(page)).toEqual({ tag: 'div', text: 'Recorded: We acknowledged the request. Every date was recalculated.', visible: true });
    await page.screenshot({ path: join(results, 'a11y-recorded.png') });
    await expectAccessible(page, 'an event recorded');
    await page.close();
  });

  it('keeps the top bar to one row at 1280px, and focused section links and scrolled-to controls clear of it', async () => {
    const page = await browser.context.newPage();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.goto(`${url}/dashboard`);
    await page.locator('.shell-root .topbar').waitFor();
    const id = stack.insertRow('Request', {
      displayId: 'REQ-2025-0900',
      status: 'routed',
      requesterName: 'Lee Roe',
      sourceText: 'Budget memos.',
      clockEventsJson: '[]',
    });
    await page.goto(`${url}/requests/${id}`);
    await page.locator('.rd-section-bar').waitFor();
    const topbar = await page.locator('.topbar').boundingBox();
    const rows = await topBarRows(page);
    expect(rows).toEqual({ rows: 1, broken: [] });
    expect(topbar?.height).toBeLessThan(80);

    await page.evaluate(() => window.scrollTo({ top: document.body.scrollHeight, behavior: 'instant' }));
    const link = page.getByRole('navigation', { name: 'Sections' }).getByRole('link').first();
    await link.focus();
    expect(await focusOf(page)).toMatchObject({ tag: 'a', visible: true });
    await page.screenshot({ path: join(results, 'a11y-section-bar.png') });

    // a control far above, focused from the bottom of the page, scrolls in below the top bar
    await page.getByRole('button', { name: 'Place legal hold' }).focus();
    const hold = await page.getByRole('button', { name: 'Place legal hold' }).boundingBox();
    expect(hold?.y ?? 0).toBeGreaterThanOrEqual(topbar?.height ?? 0);
    expect(await focusOf(page)).toMatchObject({ text: 'Place legal hold', visible: true });
    await page.close();
  });

  it.each([
    ['/dashboard', 'Today'],
    ['/intake', 'New request'],
    ['/settings/notifications', 'Notification settings'],
    ['/nowhere', 'Not found'],
  ])('names %s in the title and focuses its heading on arrival', async (path, name) => {
    const page = await browser.context.newPage();
    await page.goto(`${url}/log`);
    await page.locator('.shell-root .topbar').waitFor();
    await page.evaluate((p) => {
      history.pushState(null, '', p);
      dispatchEvent(new PopStateEvent('popstate'));
    }, path);
    await expect.poll(() => title(page)).toBe(`${name} — Ledgrove Desktop`);
    await expect.poll(() => focusOf(page)).toMatchObject({ tag: 'h1', text: name });
    await page.close();
  });

  it('closes the narrow menu on Escape and keeps focus when the toggle disappears', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 700, height: 900 });
    await page.goto(`${url}/dashboard`);
    const toggle = page.locator('.topnav-toggle');
    await toggle.waitFor();
    await toggle.focus();
    await page.keyboard.press('Enter');
    expect(await toggle.getAttribute('aria-expanded')).toBe('true');
    await tabTo(page, named('Intake'));
    await page.keyboard.press('Escape');
    expect(await toggle.getAttribute('aria-expanded')).toBe('false');
    expect(await focusOf(page)).toMatchObject({ text: 'Show navigation menu', visible: true });

    await page.setViewportSize({ width: 1280, height: 900 });
    await expect.poll(() => focusOf(page)).toMatchObject({ tag: 'a', text: 'Home', visible: true });
    await page.close();
  });

  /** What a screen shows only on a press or while something has focus, opened before its widest state is measured. */
  const revealed: Record<string, (page: Page) => Promise<number>> = {
    '/requests/:request': async (page) => {
      for (const name of ['Calculate a fee…', 'Add an external link', 'Record another appeal received…']) await page.getByRole('button', { name }).click();
      return pageWidth(page);
    },
    // each dot's tip shows while the dot has focus
    '/requests/:request/timeline': async (page) => {
      let widest = 0;
      for (const dot of await page.locator('.tl-dot').all()) {
        await dot.focus();
        widest = Math.max(widest, await pageWidth(page));
      }
      return widest;
    },
  };

  it.each([
    '/dashboard',
    '/settings/notifications',
    '/intake',
    '/import',
    '/triage',
    '/campaigns',
    '/respond',
    '/responses',
    '/review',
    '/release',
    '/appeals',
    '/compliance',
    '/board-packet',
    '/log',
    '/setup',
    '/admin',
    '/storage',
    '/requests/:request',
    '/requests/:request/timeline',
    '/requesters/:requester',
    '/appeals/:appeal',
    '/review/inbox/:mailbox',
  ])('reflows %s at 320px without sideways scrolling', async (path) => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 320, height: 640 });
    await page.goto(url + path.replace(/:\w+/g, (key) => record[key] ?? key));
    await page.locator('main h1').first().waitFor();
    // a screen showing a record names its request once it has loaded it
    if (path.includes(':')) await page.locator('main').getByText(recordDisplayId).first().waitFor();
    await page.waitForLoadState('networkidle');
    // every collapsed section open, so what it holds reflows too
    await page.evaluate(() => document.querySelectorAll('main details').forEach((d) => ((d as HTMLDetailsElement).open = true)));
    expect(await pageWidth(page)).toBeLessThanOrEqual(320);
    expect(await (revealed[path]?.(page) ?? 0)).toBeLessThanOrEqual(320);
    await page.screenshot({ path: join(results, `a11y-320${path.replace(/[/:]+/g, '-')}.png`), fullPage: true });
    await expectAccessible(page, `${path} at 320px`);
    await page.close();
  });
});

describe('every action in reach at the desktop window, at 200% zoom and at 320px', () => {
  beforeAll(async () => {
    // the administrator sees every section and every setting
    const page = await browser.context.newPage();
    await page.goto(`${url}/`);
    await page.evaluate(() => localStorage.clear());
    await signInThroughAuthenticator(page, `${url}/dashboard`, 'tenant-admin@demo.example', PASSWORD);
    await page.close();
  });

  const screens: Record<string, { path: string; open?: (page: Page) => Promise<void> }> = {
    // with an extra type's row, whose field and Remove button share the line
    'the settings with the file-preview list': { path: '/admin', open: (page) => page.getByRole('button', { name: 'Add a file type' }).click() },
    'Users & roles': { path: '/admin', open: (page) => chooseAdminSection(page, 'Users & roles') },
    'the release queue': { path: '/release' },
    "a request's release packages": { path: '/requests/:request' },
    'the annual report': { path: '/board-packet' },
    'the request log': { path: '/log' },
    Today: { path: '/dashboard' },
    triage: { path: '/triage' },
    'the response library': { path: '/responses' },
    'an appeal': { path: '/appeals/:appeal' },
  };

  it.each([1280, 720, 320].flatMap((width) => Object.keys(screens).map((name) => [name, width] as const)))(
    'reaches every action of %s at %ipx without scrolling sideways',
    async (name, width) => {
      const screen = screens[name];
      if (screen === undefined) throw new Error(name);
      const page = await browser.context.newPage();
      await page.setViewportSize({ width, height: 900 });
      await page.goto(url + screen.path.replace(/:\w+/g, (key) => record[key] ?? key));
      await page.locator('main h1').first().waitFor();
      if (screen.path.includes(':')) await page.locator('main').getByText(recordDisplayId).first().waitFor();
      await page.waitForLoadState('networkidle');
      await screen.open?.(page);
      await page.evaluate(() => document.querySelectorAll('main details').forEach((d) => ((d as HTMLDetailsElement).open = true)));
      await page.screenshot({ path: join(results, `a11y-reach-${width}-${name.replace(/\W+/g, '-')}.png`), fullPage: true });
      expect(await pageWidth(page)).toBeLessThanOrEqual(width);
      expect(await outOfReach(page)).toEqual([]);
      if (width === 1280) expect(await topBarRows(page)).toEqual({ rows: 1, broken: [] });
      await expectAccessible(page, `${name} at ${width}px`);
      await page.close();
    },
  );
});

describe('a refused sign-in', () => {
  it('marks the fields invalid, ties them to the refusal and puts focus on the first', async () => {
    // signed out: the session the tests above shared lives in this profile's storage
    const page = await browser.context.newPage();
    await page.goto(`${url}/`);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    const form = page.locator('[data-amplify-authenticator]');
    await form.getByRole('textbox', { name: /^email/i }).fill('rao@demo.example');
    await form.getByLabel('Password', { exact: true }).fill('not the password');
    await form.getByLabel('Password', { exact: true }).press('Enter');
    const alert = form.getByRole('alert');
    await expect.poll(() => alert.textContent()).toContain('Incorrect username or password');
    const email = form.getByRole('textbox', { name: /^email/i });
    await expect.poll(() => email.getAttribute('aria-invalid')).toBe('true');
    const alertId = await alert.getAttribute('id');
    expect(await email.getAttribute('aria-describedby')).toContain(alertId);
    expect(await form.getByLabel('Password', { exact: true }).getAttribute('aria-invalid')).toBe('true');
    await expect.poll(() => focusOf(page)).toMatchObject({ tag: 'input', visible: true });
    expect((await focusOf(page)).text).toMatch(/^email/i);
    await expectAccessible(page, 'a refused sign-in');
    await page.close();
  });
});
