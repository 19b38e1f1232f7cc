// Letters from the request page against the real service: composed from the pack,
// sent to the outbox (and, in a second service, through a local SMTP sink), with the
// request's status moved as an answer moves it, and refusals of unsafe input.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Dialog, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { seedRequest } from './seedRows';
import { signInThroughAuthenticator } from './signIn';

const LETTERHEAD = JSON.stringify({ agencyName: 'Village of Demo', address: '1 Main St', footer: '' });

let seq = 300;
const seeded = (stack: ServiceStack, status: string) =>
  seedRequest(stack, {
    displayId: `REQ-2025-0${++seq}`,
    status,
    requesterName: 'Pat Doe',
    sourceText: 'All police logs for March.',
    arrival: { date: '2025-03-04', minutes: 600, utc: '2025-03-04T15:00:00.000Z' },
  });

async function startLetterStack(name: string, serveArgs: string[] = []): Promise<ServiceStack> {
  const stack = await startServiceStack({
    name,
    serveArgs,
    demo: true,
  });
  const admin = stack.mintToken('demo', 'letters-admin', ['tenant-admin']);
  const set = await stack.graphql(admin, 'mutation($input: UpdateTenantInput!) { updateTenant(input: $input) { id } }', {
    input: { id: 'demo', letterheadJson: LETTERHEAD },
  });
  expect(set.errors ?? []).toEqual([]);
  return stack;
}

const requestStatus = async (stack: ServiceStack, id: string) => {
  const token = stack.mintToken('demo', 'letters-reader', ['rao']);
  const got = await stack.graphql<{ getRequest: { status: string } }>(token, 'query($id: ID!) { getRequest(id: $id) { status } }', { id });
  return got.data?.getRequest.status;
};

/** Fills the composer of the letters card; fields by their input ids. */
async function compose(page: Page, kind: string, subject: string, values: Record<string, string>, exemptions: string[] = []) {
  const card = page.locator('#rd-letter');
  await card.getByLabel('Letter type').selectOption(kind);
  await card.getByLabel('Subject').fill(subject);
  for (const [field, value] of Object.entries(values)) await page.locator(`#rd-letter-mf-${field}`).fill(value);
  for (const e of exemptions) await card.getByLabel(e).check();
  await card.getByLabel('Send to (email)').fill('pat.doe@example.org');
}

// what the card fills itself: the request's values and the signed-in officer's name
const KNOWN_FIELDS = ['requester_name', 'request_id', 'received_date', 'request_summary', 'rao_name'];

/** The decoded text of a quoted-printable body. */
const unQuote = (qp: string) =>
  Buffer.from(
    qp.replace(/=\r\n/g, '').replace(/=([0-9A-F]{2})/g, (_, h: string) => String.fromCharCode(parseInt(h, 16))),
    'latin1',
  ).toString('utf8');

function splitMessage(raw: string) {
  const at = raw.indexOf('\r\n\r\n');
  return { headers: raw.slice(0, at), body: unQuote(raw.slice(at + 4)).replace(/\r\n/g, '\n') };
}

describe('letters through the outbox', () => {
  let stack: ServiceStack;
  let page: Page;

  beforeAll(async () => {
    stack = await startLetterStack('letters-outbox');
  }, 600_000);
  afterAll(async () => {
    await stack?.close();
  });

  const outbox = () => join(stack.dataDir, 'outbox');
  const emls = () =>
    readdirSync(outbox())
      .filter((f) => f.endsWith('.eml'))
      .sort();

  it('composes and sends an acknowledgment; the outbox has the merged text and the status stays', async () => {
    const { id, displayId } = seeded(stack, 'routed');
    page = await stack.browser.context.newPage();
    await signInThroughAuthenticator(page, `${stack.url}/requests/${id}#rd-letter`, 'rao@demo.example', PASSWORD);
    const card = page.locator('#rd-letter');
    await card.getByText('Draft wording').waitFor();
    // ready only when everything is filled in; the card says what is missing
    expect(await card.getByRole('button', { name: 'Send letter' }).isDisabled()).toBe(true);
    await expectAccessible(page, 'the letters card before anything is typed');

    // only what the desk does not know is asked for, under labels that read as words
    for (const f of KNOWN_FIELDS) expect(await card.locator(`#rd-letter-mf-${f}`).count(), f).toBe(0);
    expect(await card.getByLabel('Expected answer date').count()).toBe(1);
    // the subject starts from the letter and the reference; a field still to fill is a marked blank in the preview
    expect(await card.getByLabel('Subject').inputValue()).toBe(`Acknowledgment of FOIL request — ${displayId}`);
    expect(await card.locator('pre').innerText()).toContain('on or about [Expected answer date (YYYY-MM-DD) — to fill in].');
    expect(await card.locator('pre').innerText()).not.toContain('{{');
    await compose(page, 'acknowledgment', `Your request ${displayId}`, {});
    expect(await card.innerText()).toContain('Fill in: Expected answer date');
    const promised = new Date(Date.now() + 10 * 86_400_000).toISOString().slice(0, 10);
    const promisedInWords = new Intl.DateTimeFormat('en-US', { year: 'numeric', month: 'long', day: 'numeric', timeZone: 'UTC' }).format(
      new Date(`${promised}T00:00:00Z`),
    );
    await page.getByLabel('Expected answer date').fill(promised);
    expect(await card.innerText()).toContain(`the acknowledgment is recorded on the clock with the answer due ${promisedInWords}.`);
    // a letter typed and not sent: leaving the page asks first, and staying keeps it
    const asked: string[] = [];
    page.once('dialog', (d) => {
      asked.push(d.message());
      void d.dismiss();
    });
    const requestsLink = page.getByRole('navigation', { name: 'Primary' }).getByRole('link', { name: 'Requests', exact: true });
    await requestsLink.click();
    await expect.poll(() => asked).toEqual(['This letter has not been sent. Leave this page and discard it?']);
    expect(await page.getByLabel('Expected answer date').inputValue()).toBe(promised);
    const preview = await card.locator('pre').innerText();
    expect(preview).toContain('Your request seeks: All police logs for March.');
    expect(preview).toContain('Dear Pat Doe');
    expect(preview).toContain('received by this agency on March 4, 2025');
    expect(preview).toContain(displayId);
    // the signed-in records officer's own name signs the letter
    expect(preview).toContain('Dana Whitfield\nRecords Access Officer\nVillage of Demo');
    // the service's refusal shows under the button that sent it, in view and focused
    const recipient = card.getByLabel('Send to (email)');
    await recipient.fill('pat.doe@example.org, b@example.org');
    await card.getByRole('button', { name: 'Send letter' }).click();
    const refusal = card.getByRole('alert').filter({ hasText: 'We could not send the letter' });
    await expect.poll(() => refusal.innerText()).toContain('recipientEmail must be one email address');
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement && el.getBoundingClientRect().top < innerHeight)).toBe(true);
    await expectAccessible(page, 'a refused letter');
    await recipient.fill('pat.doe@example.org');
    expect(await refusal.count()).toBe(0);
    await card.getByRole('button', { name: 'Send letter' }).click();
    await card.getByText('Letter sent').waitFor();
    expect(await card.innerText()).toContain('The letter was sent to pat.doe@example.org and recorded on this request.');
    await expectAccessible(page, 'a sent acknowledgment');
    // sent, nothing is left to lose: the page is left without a question
    const unexpected = (d: Dialog) => {
      asked.push(d.message());
      void d.dismiss();
    };
    page.on('dialog', unexpected);
    await requestsLink.click();
    await page.waitForURL('**/log');
    page.off('dialog', unexpected);
    expect(asked).toHaveLength(1);

    // the outbox also holds the demo desk's own mail (its sample letters, deadline notices): this letter's is the one with its subject
    const files = emls().filter((f) => readFileSync(join(outbox(), f), 'utf8').includes(`Subject: Your request ${displayId}`));
    expect(files).toHaveLength(1);
    const { headers, body } = splitMessage(readFileSync(join(outbox(), files[0] ?? ''), 'utf8'));
    expect(headers).toContain(`Subject: Your request ${displayId}`);
    expect(headers).toContain('To: "Pat Doe" <pat.doe@example.org>');
    expect(headers).toContain('From: "Village of Demo" <');
    expect(headers).toContain('Content-Type: text/plain; charset=UTF-8');
    expect(body).toContain(`assigned reference number ${displayId}.`);
    expect(body).toContain(`on or about ${promisedInWords}.`);
    expect(body).not.toContain('{{');
    // the acknowledgment is on the clock with the date it promised, and the status stays
    expect(await requestStatus(stack, id)).toBe('routed');
    const token = stack.mintToken('demo', 'letters-reader', ['rao']);
    const read = await stack.graphql<{ getRequest: { clockEventsJson: string } }>(token, 'query($id: ID!) { getRequest(id: $id) { clockEventsJson } }', { id });
    const acknowledged = (JSON.parse(read.data?.getRequest.clockEventsJson ?? '[]') as { type: string; approximateDate?: string }[]).filter(
      (e) => e.type === 'acknowledgment',
    );
    expect(acknowledged.map((e) => e.approximateDate)).toEqual([promised]);
  });

  it('sends a denial citing two exemptions in the order ticked, and the request is responded', async () => {
    const { id } = seeded(stack, 'assembling');
    // a ground of the agency's own, with its letter wording, is cited like the pack's
    stack.insertRow('Exemption', {
      label: 'Local records ordinance',
      citation: 'Village Code §12-4',
      letterParagraph: 'The material is exempt under Village Code 12-4.',
      active: true,
    });
    await page.goto(`${stack.url}/requests/${id}#rd-letter`);
    const card = page.locator('#rd-letter');
    await compose(page, 'denial', 'Determination on your request', {}, [
      'POL §87(2)(g) — Inter-/intra-agency materials (non-final, non-statistical)',
      'POL §87(2)(b); §89(2) — Unwarranted invasion of personal privacy',
      'Village Code §12-4 — Local records ordinance',
    ]);
    // the agency's one appeals officer and the letterhead's address are filled, not asked for
    for (const f of ['appeals_officer_name', 'appeals_officer_address'])
      await expect.poll(() => card.locator(`#rd-letter-mf-${f}`).count(), { message: f }).toBe(0);
    await card.screenshot({ path: join(web, 'test-results', 'letters-denial.png') });
    await card.getByRole('button', { name: 'Send letter' }).click();
    await card.getByText('Letter sent').waitFor();
    await expect.poll(() => page.locator('.rd-summary').innerText()).toContain('Responded');
    expect(await requestStatus(stack, id)).toBe('responded');
    // the denial is on the clock as the service recorded it, citing what the letter cites
    const recorded = page.locator('#rd-events tbody tr');
    await expect.poll(() => recorded.allInnerTexts()).toEqual([expect.stringMatching(/Request denied\s+POL §87\(2\)\(b\); §89\(2\); POL §87\(2\)\(g\)$/)]);
    await expectAccessible(page, 'a sent denial');

    const newest = emls().find((f) => readFileSync(join(outbox(), f), 'utf8').includes('Subject: Determination on your request'));
    const { body } = splitMessage(readFileSync(join(outbox(), newest ?? ''), 'utf8'));
    const g = body.indexOf('§87(2)(g). Any statistical');
    const b = body.indexOf('§87(2)(b) and §89(2).');
    expect(g).toBeGreaterThan(0);
    expect(b).toBeGreaterThan(g);
    expect(body.indexOf('The material is exempt under Village Code 12-4.')).toBeGreaterThan(b);
    expect(body).toContain('within thirty (30) days to Grace Osei, 1 Main St.');
    await page.close();
  });

  it('refuses unsafe or unfilled letters and callers who may not send them', async () => {
    const { id } = seeded(stack, 'routed');
    const rao = stack.mintToken('demo', 'letters-rao', ['rao']);
    const appeals = stack.mintToken('demo', 'letters-appeals', ['appeals-officer']);
    const send = (token: string, args: Record<string, unknown>) =>
      stack.graphql(
        token,
        'mutation($kind: String!, $subject: String!, $body: String!, $channel: String!, $recipientEmail: String, $recipientName: String, $requestId: ID) { sendLetter(kind: $kind, subject: $subject, body: $body, channel: $channel, recipientEmail: $recipientEmail, recipientName: $recipientName, requestId: $requestId) }',
        { kind: 'acknowledgment', subject: 'S', body: 'Dear Pat,\n\nText.', channel: 'email', recipientEmail: 'pat@example.org', requestId: id, ...args },
      );
    const cases: [string, string, Record<string, unknown>, string][] = [
      ['a header in the subject', rao, { subject: 'Hi\r\nBcc: x@example.org' }, 'subject may not contain a line break'],
      ['a header in the name', rao, { recipientName: 'Pat\nBcc: x@example.org' }, 'recipientName may not contain a line break'],
      ['two addresses', rao, { recipientEmail: 'a@example.org, b@example.org' }, 'recipientEmail must be one email address'],
      ['an address with a line break', rao, { recipientEmail: 'a@example.org\r\nRCPT TO:<b@example.org>' }, 'recipientEmail must be one email address'],
      ['no address', rao, { recipientEmail: null }, 'recipientEmail must be one email address'],
      ['an unfilled field', rao, { body: 'Dear {{ requester_name }},' }, 'unfilled field: {{requester_name}}'],
      ['control characters', rao, { body: 'Dear Pat\u0007' }, 'the letter must be plain text'],
      ['an unknown kind', rao, { kind: 'memo' }, "unknown letter kind 'memo'"],
      ['another channel', rao, { channel: 'fax' }, 'letters are sent by email only'],
      ['an appeals officer with a denial', appeals, { kind: 'denial' }, 'Not Authorized'],
      ['another tenant’s request', rao, { requestId: 'no-such-request' }, 'not found'],
    ];
    const before = readdirSync(join(stack.dataDir, 'outbox')).length;
    for (const [what, token, args, message] of cases) {
      const answer = await send(token, args);
      expect(answer.errors?.[0]?.message, what).toContain(message);
    }
    expect(readdirSync(join(stack.dataDir, 'outbox')).length).toBe(before);
    // a determination answers an appeal, to the requester on record and nowhere else
    const answered = seedRequest(stack, {
      displayId: `REQ-2025-0${++seq}`,
      status: 'responded',
      requesterName: 'Pat Doe',
      requesterEmail: 'pat@example.org',
      sourceText: 'All police logs for April.',
      arrival: { date: '2025-04-01', minutes: 600, utc: '2025-04-01T14:00:00.000Z' },
    }).id;
    const noAppeal = await send(appeals, { kind: 'appeal-determination', requestId: answered });
    expect(noAppeal.errors?.[0]?.message).toContain('an appeal determination answers an appeal: this request has none');
    stack.insertRow('Appeal', { requestId: answered, contested: 'denial', receivedAt: '2025-05-01', status: 'received' });
    const elsewhere = await send(appeals, { kind: 'appeal-determination', requestId: answered, recipientEmail: 'someone@elsewhere.example' });
    expect(elsewhere.errors?.[0]?.message).toContain("an appeal determination goes to the requester's address on the request");
    expect(readdirSync(join(stack.dataDir, 'outbox')).length).toBe(before);
    const determination = await send(appeals, { kind: 'appeal-determination', requestId: answered });
    expect(JSON.parse(String((determination.data as { sendLetter?: string } | undefined)?.sendLetter))).toMatchObject({ state: 'sent' });
  });
});

const freePort = () =>
  new Promise<number>((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const address = s.address();
      s.close(() => resolve(typeof address === 'object' && address !== null ? address.port : 0));
    });
  });

describe('letters through an SMTP relay', () => {
  let stack: ServiceStack;
  let sink: ChildProcess | undefined;
  let port = 0;
  const sinkRoot = mkdtempSync(join(tmpdir(), 'ledgrove-smtp-sink-'));
  // the sink makes its Maildir (new/, cur/, tmp/) only when the folder is not there yet
  const maildir = join(sinkRoot, 'maildir');

  beforeAll(async () => {
    port = await freePort();
    stack = await startLetterStack('letters-smtp', ['--smtp', `smtp://127.0.0.1:${port}`, '--mail-from', 'records@demo.example']);
  }, 600_000);
  afterAll(async () => {
    sink?.kill('SIGTERM');
    await stack?.close();
    rmSync(sinkRoot, { recursive: true, force: true });
  });

  const startSink = async () => {
    // Debian's own Python, which has the aiosmtpd package
    sink = spawn('/usr/bin/python3', ['-m', 'aiosmtpd', '-n', '-l', `127.0.0.1:${port}`, '-c', 'aiosmtpd.handlers.Mailbox', maildir], { stdio: 'ignore' });
    // ready when it accepts a connection
    await expect
      .poll(
        () =>
          new Promise<boolean>((resolve) => {
            const s = connect(port, '127.0.0.1');
            s.once('connect', () => (s.end(), resolve(true)));
            s.once('error', () => resolve(false));
          }),
        { timeout: 60_000 },
      )
      .toBe(true);
  };

  it('keeps a letter the relay could not take as saved-not-delivered, then sends it again through the sink', async () => {
    const { id } = seeded(stack, 'assembling');
    const page = await stack.browser.context.newPage();
    await signInThroughAuthenticator(page, `${stack.url}/requests/${id}#rd-letter`, 'rao@demo.example', PASSWORD);
    const card = page.locator('#rd-letter');
    await compose(page, 'grant', 'Records for your request', {
      delivery_method: 'by secure link',
      fee_statement: 'There is no fee.',
    });
    // no relay listening yet: saved, not delivered, and the request did not move
    await card.getByRole('button', { name: 'Send letter' }).click();
    await card.getByText('Letter saved, not yet delivered').waitFor();
    expect(await card.innerText()).toMatch(/not set up for your agency yet\. \(the mail relay did not take the letter: .+\)/);
    await expectAccessible(page, 'a letter saved but not delivered');
    expect(await requestStatus(stack, id)).toBe('assembling');

    await startSink();
    await card.getByRole('button', { name: 'Send letter' }).click();
    await card.getByText('Letter sent').waitFor();
    expect(await requestStatus(stack, id)).toBe('responded');
    const delivered = readdirSync(join(maildir, 'new'));
    expect(delivered).toHaveLength(1);
    const { headers, body } = splitMessage(readFileSync(join(maildir, 'new', delivered[0] ?? ''), 'utf8').replace(/\r?\n/g, '\r\n'));
    expect(headers).toContain('Subject: Records for your request');
    expect(headers).toContain('From: "Village of Demo" <records@demo.example>');
    expect(body).toContain('The responsive records are provided by secure link. There is no fee.');

    // both attempts are on the record: the failed one stays failed
    const token = stack.mintToken('demo', 'letters-reader', ['rao']);
    const letters = await stack.graphql<{ listLetters: { items: { deliveryState: string; requestId: string }[] } }>(
      token,
      '{ listLetters { items { deliveryState requestId } } }',
    );
    expect(
      letters.data?.listLetters.items
        .filter((l) => l.requestId === id)
        .map((l) => l.deliveryState)
        .sort(),
    ).toEqual(['failed', 'sent']);
    await page.close();
  });
});
