// The corrected release after an overturned appeal, end to end in Chromium against a
// started service: a request answered with a blacked-out copy that hides too much, an
// appeal decided "Release some" on the appeals page (the requester's status page saying, in
// each portal language, that a corrected release is being prepared), the reopened original blacked out
// again in the review queue (its copy never offered as-is for release meanwhile), the
// corrected release assembled and sent from the request page, and the requester
// downloading the corrected copy from the status page, checked on its pixels.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { instantToZonedTime } from '../../deadlines/timeZones';
import { portalText, type PortalLocale } from '../../portal/portalStrings';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { drag } from './boxDrag';
import { seedRequest, storeFileBytes, uploadRequestFile } from './seedRows';
import { startServiceStack, until, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const ZONE = 'America/New_York';
const results = join(web, 'test-results');
const displayId = 'REQ-2026-0555';
const EMAIL = 'lee@example.org';

let stack: ServiceStack;
let operator = '';
let requestId = '';
let originalId = '';
let firstCopyId = '';
let firstReleaseId = '';
let appealId = '';

/** One Letter page: the witness's name on the first line, the officer's badge on the second. */
function twoLinePdf(first: string, second: string): Buffer {
  const stream = `BT /F1 24 Tf 72 700 Td (${first}) Tj ET\nBT /F1 24 Tf 72 640 Td (${second}) Tj ET`;
  return Buffer.from(
    '%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n' +
      '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj\n' +
      `4 0 obj << /Length ${stream.length} >> stream\n${stream}\nendstream endobj\n` +
      '5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n',
    'latin1',
  );
}

async function query<T>(text: string, variables: Record<string, unknown> = {}): Promise<T> {
  const answer = await stack.graphql<T>(operator, text, variables);
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
  return answer.data as T;
}

interface FileRow {
  id: string;
  name: string;
  state: string;
  scanState: string | null;
  pairedRedactedId: string | null;
  pairedOriginalId: string | null;
  reopenedByAppealId: string | null;
}
const files = async () =>
  (
    await query<{ listFileNodes: { items: FileRow[] } }>(
      'query ($r: ID!) { listFileNodes(filter: { requestId: { eq: $r } }, limit: 500) { items { id name state scanState pairedRedactedId pairedOriginalId reopenedByAppealId } } }',
      { r: requestId },
    )
  ).listFileNodes.items;
const fileRow = async (id: string) => (await files()).find((f) => f.id === id);

/** A page rendered at 72 dpi as RGB: one pixel a point. */
function renderPage(pdf: string): { width: number; height: number; at: (x: number, y: number) => number[] } {
  const ppm = execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', pdf], { maxBuffer: 64 << 20 });
  const header = ppm.toString('latin1', 0, 40).split(/\s+/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const start = ppm.indexOf('255\n') + 4;
  return { width, height, at: (x, y) => Array.from(ppm.subarray(start + (y * width + x) * 3, start + (y * width + x) * 3 + 3)) };
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'appeal-corrected-release',
    demo: true,
  });
  mkdirSync(results, { recursive: true });
  operator = stack.mintToken('demo', 'correction-operator', ['tenant-admin', 'reviewer', 'rao']);
  const today = instantToZonedTime(new Date().toISOString(), ZONE).date;
  ({ id: requestId } = seedRequest(stack, {
    displayId,
    status: 'responded',
    requesterName: 'Lee Park',
    requesterEmail: EMAIL,
    sourceText: 'The incident report of the October 4 stop.',
    arrival: { date: today, minutes: 600, utc: new Date().toISOString() },
  }));

  // the first answer: the report blacked out in full, both lines
  originalId = await uploadRequestFile(stack, operator, requestId, 'report.pdf', 'application/pdf', twoLinePdf('Witness: Jo Sample', 'Officer badge 5521'));
  await until(async () => (await fileRow(originalId))?.scanState === 'clean', 'the virus check');
  await query('mutation ($f: ID!) { transitionFileNode(fileId: $f, expectedState: "internal_pending_review", to: "needs_redaction") }', { f: originalId });
  const copyBody = twoLinePdf('Witness: XXXXXXXXX', 'Officer badge XXXX');
  firstCopyId = (
    await query<{ createRedactedArtifact: { id: string } }>(
      'mutation ($o: ID!, $h: String!, $s: Int!) { createRedactedArtifact(originalId: $o, contentHash: $h, size: $s, name: "report (redacted).pdf", contentType: "application/pdf") { id } }',
      { o: originalId, h: createHash('sha256').update(copyBody).digest('hex'), s: copyBody.length },
    )
  ).createRedactedArtifact.id;
  await storeFileBytes(stack, operator, firstCopyId, 'application/pdf', copyBody);
  await until(async () => {
    const row = await fileRow(firstCopyId);
    return row?.state === 'redacted' && row.scanState === 'clean';
  }, 'the blacked-out copy');
  firstReleaseId = (
    JSON.parse(
      (
        await query<{ assembleReleasePackage: string }>('mutation ($r: ID!, $f: [ID!]!) { assembleReleasePackage(requestId: $r, fileIds: $f) }', {
          r: requestId,
          f: [firstCopyId],
        })
      ).assembleReleasePackage,
    ) as { id: string }
  ).id;
  await query('mutation ($id: ID!) { markReleaseSent(releaseId: $id) }', { id: firstReleaseId });
  appealId = stack.insertRow('Appeal', { requestId, contested: 'denial', receivedAt: today, status: 'received', basisText: 'The badge number is public.' });
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

describe('the corrected release after an overturned appeal', () => {
  it('reopens the copy and its original, blacks the original out again, and sends the corrected copy the requester downloads', async () => {
    const page = await stack.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 1000 });
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));
    await signInThroughAuthenticator(page, `${stack.url}/appeals/${appealId}`, 'rao@demo.example', PASSWORD);

    // the appeals officer releases some of what was kept back
    const card = page.locator(`#appeal-${appealId}`);
    await card.getByRole('button', { name: 'Make a decision…' }).click();
    await card.getByRole('combobox', { name: /^Your decision/ }).selectOption({ label: 'Release some' });
    await card.getByLabel('Explain your decision (required by law)').fill('The officer’s badge number is public; the witness stays private.');
    await card.getByRole('button', { name: 'Make a decision', exact: true }).click();
    await card.getByRole('link', { name: 'Open the request to finish the corrected release' }).waitFor();
    expect(
      (await files())
        .filter((f) => f.reopenedByAppealId === appealId)
        .map((f) => [f.id, f.state])
        .sort(),
    ).toEqual(
      [
        [originalId, 'internal_pending_review'],
        [firstCopyId, 'internal_pending_review'],
      ].sort(),
    );

    // meanwhile the requester, already told the records were ready, hears that a corrected
    // release is being prepared, in every portal language; fetching nothing counts no download
    const requester = await stack.browser.context.newPage();
    for (const locale of ['en', 'en-simple', 'es'] as PortalLocale[]) {
      await requester.goto(`${stack.url}/p/demo/status?id=${encodeURIComponent(displayId)}&lang=${locale}`);
      await requester.getByLabel(portalText(locale, 'status.email.label')).fill(EMAIL);
      await requester.getByRole('button', { name: portalText(locale, 'status.submit'), exact: true }).click();
      await requester.getByRole('button', { name: portalText(locale, 'status.release.button') }).click();
      await requester.getByText(portalText(locale, 'status.release.correcting')).waitFor();
      expect(await requester.getByText(portalText(locale, 'status.release.none')).count()).toBe(0);
      await expectAccessible(requester, `the status page while a corrected release is prepared (${locale})`);
    }
    await requester.close();
    const firstRelease = await query<{ getReleasePackage: { status: string; downloadCount: number | null } }>(
      'query ($id: ID!) { getReleasePackage(id: $id) { status downloadCount } }',
      { id: firstReleaseId },
    );
    expect(firstRelease.getReleasePackage).toMatchObject({ status: 'sent' });
    expect(firstRelease.getReleasePackage.downloadCount ?? 0).toBe(0);

    // both come back to the review queue; the original is never offered as-is while its copy stands
    await page.goto(`${stack.url}/review`);
    const original = page.getByRole('article', { name: 'report.pdf', exact: true });
    const copy = page.getByRole('article', { name: 'report (redacted).pdf' });
    await original.waitFor();
    await copy.getByRole('button', { name: 'Keep this blacked-out copy' }).waitFor();
    expect(await original.getByRole('button', { name: 'OK to release', exact: true }).isDisabled()).toBe(true);
    await original.getByText('the original is never released while its copy stands').first().waitFor();
    await expectAccessible(page, 'the review queue with a reopened copy and its original');
    await page.screenshot({ path: join(results, 'appeal-re-review.png'), fullPage: true });

    await original.getByRole('button', { name: 'Black out again' }).click();
    await copy.waitFor({ state: 'detached' });
    const awaiting = page
      .locator('section', { has: page.getByRole('heading', { name: 'Waiting to be blacked out' }) })
      .getByRole('article', { name: 'report.pdf' });
    await awaiting.getByRole('button', { name: 'Black out (document)' }).click();
    const dialog = page.getByRole('dialog', { name: 'Black out: report.pdf' });
    const sheet = dialog.locator('.box-editor-page').first();
    await sheet.waitFor();
    // the witness line only (it runs 72..96 points from the top of the 792-point page)
    await drag(page, sheet, [0.05, 0.08], [0.95, 0.14]);
    await dialog.getByRole('button', { name: 'Save blacked-out copy' }).click();
    await dialog.waitFor({ state: 'detached' });

    const after = await files();
    const corrected = after.find((f) => f.pairedOriginalId === originalId && f.state === 'redacted');
    expect(corrected).toBeDefined();
    expect(corrected?.reopenedByAppealId).toBe(appealId);
    expect(after.find((f) => f.id === firstCopyId)?.state).toBe('discarded');
    expect(after.find((f) => f.id === originalId)).toMatchObject({ state: 'locked_internal', pairedRedactedId: corrected?.id });
    await expect.poll(async () => (await fileRow(corrected!.id))?.scanState, { interval: 100 }).toBe('clean');

    // the corrected release, from the request page the appeal links to
    await page.goto(`${stack.url}/requests/${requestId}#rd-release`);
    const panel = page.locator('#rd-release');
    const offered = panel.getByRole('group', { name: 'Select files for a new release package' });
    await offered.waitFor();
    expect(await offered.locator('.rl-file-name').allInnerTexts()).toEqual(['report (redacted).pdf']);
    await offered.getByRole('checkbox', { name: 'report (redacted).pdf' }).check();
    await panel.getByRole('button', { name: 'Assemble release (1)' }).click();
    await panel.locator('tbody tr', { hasText: 'Prepared' }).waitFor();
    const assembled = (
      await query<{ listEvents: { items: { type: string; payloadJson: string }[] } }>('{ listEvents(limit: 1000) { items { type payloadJson } } }')
    ).listEvents.items
      .filter((e) => e.type === 'release.assembled')
      .map((e) => JSON.parse(e.payloadJson) as { releaseId: string; correctingAppealId?: string; correctedReleaseOf?: string });
    expect(assembled).toHaveLength(2);
    expect(assembled.find((e) => e.releaseId !== firstReleaseId)).toMatchObject({ correctingAppealId: appealId, correctedReleaseOf: firstReleaseId });

    // the row by its package: once sent it no longer reads "Prepared"
    const preparedId = await panel.locator('tbody tr', { hasText: 'Prepared' }).getAttribute('data-release-id');
    const prepared = panel.locator(`tbody tr[data-release-id="${preparedId}"]`);
    await prepared.getByRole('button', { name: 'Send to requester' }).click();
    await prepared.getByRole('button', { name: 'Send', exact: true }).click();
    await prepared.getByText('The records were delivered to the requester.').waitFor();
    expect(crashes).toEqual([]);
    await page.close();

    // the requester downloads the corrected copy: the witness boxed out, the badge readable again
    const visitor = await stack.browser.context.newPage();
    await visitor.goto(`${stack.url}/p/demo/status?id=${encodeURIComponent(displayId)}`);
    await visitor.getByLabel('The email you used').fill(EMAIL);
    await visitor.getByRole('button', { name: 'Check status' }).click();
    await visitor.getByRole('button', { name: 'Check for your records' }).click();
    await visitor.getByRole('heading', { level: 4, name: 'Your records are ready' }).waitFor();
    const links = await visitor.getByRole('link', { name: /report/ }).allInnerTexts();
    expect(links).toEqual(['report (redacted).pdf']);
    const [download] = await Promise.all([visitor.waitForEvent('download'), visitor.getByRole('link', { name: 'report (redacted).pdf' }).click()]);
    const saved = join(results, 'corrected-release.pdf');
    await download.saveAs(saved);
    expect(readFileSync(saved).subarray(0, 5).toString('latin1')).toBe('%PDF-');
    const shown = renderPage(saved);
    const scale = shown.width / 612;
    // the released page grows by the stamp's band above the record; the record's lines sit below it
    const band = shown.height / scale - 792;
    expect(band).toBeGreaterThan(10);
    const region = (x0: number, y0: number, x1: number, y1: number) => {
      const out: number[][] = [];
      for (let y = Math.round((y0 + band) * scale); y < Math.round((y1 + band) * scale); y += 1)
        for (let x = Math.round(x0 * scale); x < Math.round(x1 * scale); x += 1) out.push(shown.at(x, y));
      return out;
    };
    const dark = (p: number[]) => p.every((c) => c < 60);
    // the witness line is one black box
    expect(region(80, 76, 300, 94).every(dark)).toBe(true);
    // the badge line shows its text: dark strokes on white, not a box
    const badge = region(72, 134, 300, 156);
    expect(badge.some(dark)).toBe(true);
    expect(badge.filter((p) => p.every((c) => c > 200)).length).toBeGreaterThan(badge.length / 2);
    await visitor.close();
  });
});
