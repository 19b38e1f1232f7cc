// The watched-folder panel in a real browser against the started service: the shell's
// internals are played by the page (a folder of files, the watched-file events); hashing,
// the custody listing, the upload and the discard of a failed one are the real thing.
import { request } from 'node:https';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

let stack: ServiceStack;

const FAKE_SHELL = `(() => {
  const files = {};
  const callbacks = {};
  const listeners = [];
  let next = 1;
  window.__FRAME_INTERNALS__ = {
    metadata: { currentWindow: { label: 'main' } },
    invoke: async (cmd, args = {}) => {
      if (cmd === 'event:listen') { const id = next++; listeners.push({ id, event: args.event, handler: args.handler }); return id; }
      if (cmd === 'event:unlisten') { const at = listeners.findIndex((l) => l.id === args.eventId); if (at >= 0) listeners.splice(at, 1); return null; }
      if (cmd === 'shell_watched_folder') return '/scans';
      if (cmd === 'shell_watched_file_size') {
        if (!(args.path in files)) throw 'file not found';
        return atob(files[args.path]).length;
      }
      if (cmd === 'shell_read_watched_file') {
        if (!(args.path in files)) throw 'file not found';
        return { base64: files[args.path], contentType: args.path.endsWith('.pdf') ? 'application/pdf' : null };
      }
      return null;
    },
    transformCallback: (fn) => { const id = next++; callbacks[id] = fn; return id; },
    unregisterCallback: (id) => { delete callbacks[id]; },
  };
  window.__drop = (path, base64) => {
    files[path] = base64;
    for (const l of listeners) if (l.event === 'shell://watched-file') callbacks[l.handler]?.({ event: l.event, id: l.id, payload: path });
  };
  window.__rename = (from, to) => {
    const bytes = files[from];
    delete files[from];
    window.__drop(to, bytes);
  };
  window.__listening = () => listeners.some((l) => l.event === 'shell://watched-file');
})();`;

const drop = (page: Page, path: string, bytes: string) =>
  page.evaluate(([p, b]) => (window as unknown as { __drop: (p: string, b: string) => void }).__drop(p!, b!), [path, Buffer.from(bytes).toString('base64')]);

function download(url: string): Promise<string> {
  const ca = readFileSync(join(stack.dataDir, 'tls', 'ca.pem'));
  return new Promise((resolve, reject) => {
    request(url, { ca }, (res) => {
      let body = '';
      res
        .setEncoding('latin1')
        .on('data', (c: string) => (body += c))
        .on('end', () => resolve(body));
    })
      .on('error', reject)
      .end();
  });
}

async function filesOf(requestId: string): Promise<{ id: string; name: string; state: string; workOrderId: string }[]> {
  const token = stack.mintToken('demo', 'sam-supervisor', ['supervisor']);
  const answer = await stack.graphql<{ listFileNodes: { items: { id: string; name: string; state: string; workOrderId: string }[] } }>(
    token,
    'query L($f: ModelFileNodeFilterInput) { listFileNodes(filter: $f, limit: 500) { items { id name state workOrderId } } }',
    { f: { requestId: { eq: requestId } } },
  );
  return answer.data?.listFileNodes.items ?? [];
}

async function bytesOf(fileNodeId: string): Promise<string> {
  const token = stack.mintToken('demo', 'sam-supervisor', ['supervisor']);
  const answer = await stack.graphql<{ getFileRenderUrl: string }>(
    token,
    'mutation U($id: ID!) { getFileRenderUrl(fileNodeId: $id, renderKind: "download") }',
    { id: fileNodeId },
  );
  const issued = answer.data?.getFileRenderUrl;
  const url = (typeof issued === 'string' ? JSON.parse(issued) : issued) as { url: string };
  return download(url.url);
}

/** Signs in on a page of the shared browser, or goes on when an earlier test already did. */
async function openWorkspace(page: Page): Promise<void> {
  await page.goto(`${stack.url}/dashboard`);
  const form = page.locator('[data-amplify-authenticator]');
  const frame = page.locator('.shell-root .topbar');
  await form.or(frame).first().waitFor();
  if (await form.isVisible()) await signInThroughAuthenticator(page, `${stack.url}/dashboard`, 'rao@demo.example', PASSWORD);
  await page.waitForFunction(() => (window as unknown as { __listening: () => boolean }).__listening());
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'watched-folder',
    demo: true,
  });
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

const LONG_NAME = 'Pat Doe for the Hudson Valley Tenants and Neighbourhood Preservation Association';

describe('the watched-folder panel', () => {
  it('offers new files, uploads into a work order in progress, and knows content already in custody', async () => {
    // a long requester name makes a long choice: the panel keeps it inside
    const requestId = stack.insertRow('Request', { displayId: 'REQ-2026-0101', status: 'routed', requesterName: LONG_NAME, sourceText: '' });
    const workOrderId = stack.insertRow('WorkOrder', { requestId, deptId: 'records-dept', sequence: 1, status: 'in_progress' });
    const otherRequest = stack.insertRow('Request', { displayId: 'REQ-2026-0102', status: 'routed', requesterName: 'Lee' });
    stack.insertRow('WorkOrder', { requestId: otherRequest, deptId: 'records-dept', sequence: 1, status: 'acknowledged' });

    const page = await stack.browser.context.newPage();
    await page.addInitScript(FAKE_SHELL);
    await openWorkspace(page);

    await drop(page, '/scans/Scan 001.pdf', '%PDF-1.7 scan one');
    const panel = page.getByRole('region', { name: 'Watched folder auto-ingest' });
    await panel.getByText('Watching /scans').waitFor();
    const picker = panel.getByRole('combobox', { name: 'Attach Scan 001.pdf to request' });
    await picker.waitFor({ timeout: 60_000 });
    // only the work order in progress is offered
    expect(await picker.locator('option').allTextContents()).toEqual(['Choose a request…', `REQ-2026-0101 — ${LONG_NAME}`]);
    await expectAccessible(page, 'a new file in the panel');

    await picker.selectOption({ label: `REQ-2026-0101 — ${LONG_NAME}` });
    const fits = () =>
      panel.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const select = el.querySelector('select')?.getBoundingClientRect();
        return el.scrollWidth <= el.clientWidth && select !== undefined && select.right <= box.right && box.left >= 0;
      });
    expect(await fits()).toBe(true);
    // the toggle is a tab in a strip of its own on the window's edge: beside the page's
    // content and below the top bar, at the narrowest window and a wide one
    const size = page.viewportSize();
    for (const width of [1024, 1440]) {
      await page.setViewportSize({ width, height: 800 });
      const clear = await page.evaluate(() => {
        const tab = document.querySelector('.wf-toggle')!.getBoundingClientRect();
        const main = document.querySelector('.page')!;
        const contentRight = main.getBoundingClientRect().right - parseFloat(getComputedStyle(main).paddingRight);
        const bar = document.querySelector('.topbar')!.getBoundingClientRect();
        return tab.width > 0 && tab.left >= contentRight && tab.top >= bar.bottom;
      });
      expect(clear, `at ${width} wide`).toBe(true);
    }
    if (size) await page.setViewportSize(size);
    await panel.getByRole('button', { name: 'Upload selected' }).click();
    await panel.getByText('Uploaded').waitFor();
    const [stored] = await filesOf(requestId);
    expect(stored).toMatchObject({ name: 'Scan 001.pdf', state: 'internal_pending_review', workOrderId });
    expect(await bytesOf(stored!.id)).toBe('%PDF-1.7 scan one');

    // the same content under another name is already in custody
    await drop(page, '/scans/Scan 001 (copy).pdf', '%PDF-1.7 scan one');
    const duplicate = panel.getByText('Already uploaded — skipped');
    await duplicate.waitFor({ timeout: 60_000 });
    expect(await duplicate.getAttribute('title')).toBe("Already uploaded — this file's contents are already in custody.");
    // a file offered under its temporary name and renamed later is offered once, under the new name
    await drop(page, '/scans/~scan002.tmp', '%PDF-1.7 scan two');
    await panel.getByRole('combobox', { name: 'Attach ~scan002.tmp to request' }).waitFor({ timeout: 60_000 });
    await page.evaluate(() => (window as unknown as { __rename: (a: string, b: string) => void }).__rename('/scans/~scan002.tmp', '/scans/Scan 002.pdf'));
    await panel.getByRole('combobox', { name: 'Attach Scan 002.pdf to request' }).waitFor({ timeout: 60_000 });
    expect(await panel.locator('.wf-name').allTextContents()).toEqual(['Scan 001.pdf', 'Scan 001 (copy).pdf', 'Scan 002.pdf']);
    await expectAccessible(page, 'an uploaded file and a duplicate');
    await page.screenshot({ path: join(import.meta.dirname, '../../test-results/watched-folder-panel.png') });
    await page.close();
  });

  it('discards the record of a failed upload, so the same file is offered again', async () => {
    const requestId = stack.insertRow('Request', { displayId: 'REQ-2026-0201', status: 'routed', requesterName: 'Kim' });
    stack.insertRow('WorkOrder', { requestId, deptId: 'records-dept', sequence: 1, status: 'in_progress' });
    const page = await stack.browser.context.newPage();
    await page.addInitScript(FAKE_SHELL);
    // object storage refuses the first PUT
    let refused = 0;
    await page.route('**/objects/**', (route) =>
      route.request().method() === 'PUT' && refused++ === 0 ? route.fulfill({ status: 403, body: '' }) : route.continue(),
    );
    await openWorkspace(page);
    const panel = page.getByRole('region', { name: 'Watched folder auto-ingest' });

    await drop(page, '/scans/refused.pdf', '%PDF-1.7 refused once');
    await panel.getByRole('combobox', { name: 'Attach refused.pdf to request' }).selectOption({ label: 'REQ-2026-0201 — Kim' }, { timeout: 60_000 });
    await panel.getByRole('button', { name: 'Upload selected' }).click();
    const failed = panel.getByText('Failed');
    await failed.waitFor();
    expect(await failed.getAttribute('title')).toBe('upload failed: HTTP 403');
    // the Upload button is disabled once nothing is left to send: the batch's result, in the panel, has focus
    const said = panel.getByRole('status').filter({ hasText: '1 file not stored — see its row.' });
    await expect.poll(() => said.evaluate((el) => el === document.activeElement)).toBe(true);
    expect((await filesOf(requestId)).map((f) => f.state)).toEqual(['discarded']);
    await expectAccessible(page, 'a failed upload');

    await panel.getByRole('button', { name: 'Clear finished' }).click();
    await drop(page, '/scans/refused again.pdf', '%PDF-1.7 refused once');
    const retry = panel.getByRole('combobox', { name: 'Attach refused again.pdf to request' });
    await retry.selectOption({ label: 'REQ-2026-0201 — Kim' }, { timeout: 60_000 });
    await panel.getByRole('button', { name: 'Upload selected' }).click();
    await panel.getByText('Uploaded').waitFor();
    const stored = (await filesOf(requestId)).find((f) => f.state !== 'discarded');
    expect(await bytesOf(stored!.id)).toBe('%PDF-1.7 refused once');
    await page.close();
  });
});
