// The rules the pages show about who may remove files, release, tag files, dismiss AI
// drafts and reach requester profiles, held by the running service for a caller who skips
// the page: each row is one caller, one operation, one outcome (with the refusal's text).
import { execFileSync } from 'node:child_process';
import { beforeAll, describe, expect, it } from 'vitest';
import { upsertRequester } from '../../data/directories';
import { bin, configure, dataDir, mintToken } from './harness';
import { graphqlAs, insertRow, roleToken, routedOrder, type GraphqlAnswer } from './seed';

const T = 'tenant-rights-rules';
const refused = 'Not Authorized to access';
// department ids are the service's row ids, unique across tenants
const POLICE = 'rules-police';

// a responder works for the police; the second one for a department nobody made
function tokenOf(role: string): string {
  if (role === 'ghost-responder') return mintToken(T, 'user-ghost', ['--roles', 'dept-responder', '--dept-scope', 'ghost']);
  return roleToken(T, role, POLICE);
}
const gql = (role: string, query: string, variables: Record<string, unknown> = {}) => graphqlAs(tokenOf(role), query, variables);
const messageOf = (answer: GraphqlAnswer) => answer.errors?.[0]?.message ?? '';

let request = '';
let otherRequest = '';
let policeOrder = '';
let policeRequester = '';
let otherRequester = '';

beforeAll(async () => {
  execFileSync(bin, ['tenant', 'add', '--data', dataDir, '--slug', T, '--name', 'Rules Town']);
  policeRequester = insertRow(T, 'Requester', { email: 'pat@example.org', displayName: 'Pat', requestCount: 1, notes: 'calls often' }).id;
  otherRequester = insertRow(T, 'Requester', { email: 'sam@example.org', displayName: 'Sam', requestCount: 1, notes: 'private' }).id;
  request = insertRow(T, 'Request', { status: 'routed', sourceText: 'Blotter', requesterId: policeRequester, clockEventsJson: '[]', appealed: false }).id;
  otherRequest = insertRow(T, 'Request', { status: 'routed', sourceText: 'Plows', requesterId: otherRequester, clockEventsJson: '[]', appealed: false }).id;
  policeOrder = (await routedOrder(T, request, POLICE, 'in_progress')).id;
  await routedOrder(T, otherRequest, 'rules-dpw');
});

const CREATE = `mutation ($r: ID!, $w: ID, $n: String!) { createFileNode(requestId: $r, workOrderId: $w, name: $n, contentType: "text/plain", size: 3) { id } }`;
const UPLOAD_URL = 'mutation ($f: ID!) { getFileUploadUrl(fileNodeId: $f) }';

/** A file the role uploads, into the police order or as an intake original; with its bytes when `stored`. */
async function uploadedBy(role: string, stored: boolean, intoOrder = role === 'dept-responder'): Promise<string> {
  const made = await gql(role, CREATE, { r: request, w: intoOrder ? policeOrder : null, n: `${role}.txt` });
  const id = (made.data?.['createFileNode'] as { id: string } | undefined)?.id;
  if (!id) throw new Error(`createFileNode: ${messageOf(made)}`);
  if (stored) {
    const address = await gql(role, UPLOAD_URL, { f: id });
    const { url } = JSON.parse(String(address.data?.['getFileUploadUrl'])) as { url: string };
    const put = await fetch(url, { method: 'PUT', headers: { 'Content-Type': 'text/plain' }, body: 'abc' });
    if (!put.ok) throw new Error(`upload: HTTP ${put.status}`);
  }
  return id;
}

const DISCARD = `mutation ($f: ID!) { transitionFileNode(fileId: $f, expectedState: "internal_pending_review", to: "discarded") }`;
const someoneElses = 'only a reviewer or your records officer can remove a file someone else uploaded';
const finished = 'only a reviewer or your records officer can remove a file whose upload finished';

describe('removing a file waiting for review', () => {
  it.each<[string, string, () => Promise<string>, string]>([
    ['dept-responder', 'its own failed upload', () => uploadedBy('dept-responder', false), ''],
    ['dept-responder', 'its own finished upload', () => uploadedBy('dept-responder', true), finished],
    ['dept-responder', "another uploader's file in its order", () => uploadedBy('rao', false, true), someoneElses],
    ['intake-clerk', 'its own failed upload', () => uploadedBy('intake-clerk', false), ''],
    ['intake-clerk', 'its own finished upload', () => uploadedBy('intake-clerk', true), finished],
    ['intake-clerk', "another uploader's file", () => uploadedBy('tenant-admin', false), someoneElses],
    ['supervisor', 'any file', () => uploadedBy('rao', false), refused],
    ['tenant-admin', "another uploader's file", () => uploadedBy('intake-clerk', false), someoneElses],
    ['auditor', 'any file', () => uploadedBy('rao', false), refused],
    ['reviewer', "another uploader's finished file", () => uploadedBy('intake-clerk', true), ''],
    ['rao', "another uploader's finished file", () => uploadedBy('dept-responder', true), ''],
  ])('%s: %s', async (role, _what, file, expected) => {
    const id = await file();
    const answer = await gql(role, DISCARD, { f: id });
    if (expected === '') expect(messageOf(answer)).toBe('');
    else expect(messageOf(answer)).toContain(expected);
    const row = await gql('rao', 'query ($id: ID!) { getFileNode(id: $id) { state } }', { id });
    expect((row.data?.['getFileNode'] as { state: string }).state).toBe(expected === '' ? 'discarded' : 'internal_pending_review');
  });
});

describe('release operations follow the release queue (records officers, reviewers, administrators)', () => {
  const ASSEMBLE = 'mutation ($r: ID!, $f: [ID!]!) { assembleReleasePackage(requestId: $r, fileIds: $f) }';
  const SENT = 'mutation ($id: ID!) { markReleaseSent(releaseId: $id) }';
  const clearedFile = () => insertRow(T, 'FileNode', { requestId: request, name: 'out.pdf', state: 'cleared', scanState: 'clean' }).id;

  it.each<[string, string]>([
    ['reviewer', ''],
    ['rao', ''],
    ['tenant-admin', ''],
    ['supervisor', refused],
    ['intake-clerk', refused],
    ['dept-responder', refused],
    ['appeals-officer', refused],
    ['auditor', refused],
  ])('%s: assemble and mark sent', async (role, expected) => {
    const assembled = await gql(role, ASSEMBLE, { r: request, f: [clearedFile()] });
    if (expected !== '') {
      expect(messageOf(assembled)).toContain(expected);
      return;
    }
    expect(messageOf(assembled)).toBe('');
    const { id } = JSON.parse(String(assembled.data?.['assembleReleasePackage'])) as { id: string };
    expect(messageOf(await gql(role, SENT, { id }))).toBe('');
  });

  it('a refused caller reaches none of the package operations', async () => {
    const assembled = await gql('reviewer', ASSEMBLE, { r: request, f: [clearedFile()] });
    const { id } = JSON.parse(String(assembled.data?.['assembleReleasePackage'])) as { id: string };
    for (const query of [
      SENT,
      'mutation ($id: ID!) { sendReleaseLink(op: "issue", releaseId: $id, email: "pat@example.org") }',
      'mutation ($id: ID!) { getReleaseDownloadUrl(releaseId: $id) }',
      'mutation ($id: ID!) { publishToLibrary(releaseId: $id, publish: true) }',
    ])
      expect(messageOf(await gql('supervisor', query, { id }))).toContain(refused);
  });
});

describe('review tags and AI drafts', () => {
  const FLAGS = 'mutation ($f: ID!) { setFileNodeFlags(fileId: $f, piiReview: true) }';
  const DISMISS = 'mutation ($s: ID!) { decideSuggestion(suggestionId: $s, decision: "dismissed") }';
  const file = (state: string) => () => insertRow(T, 'FileNode', { requestId: otherRequest, name: 'memo.pdf', state }).id;
  const letterDraft = () =>
    insertRow(T, 'Suggestion', { kind: 'letter-draft', state: 'open', targetKind: 'request', targetId: request, requestId: request, contentJson: '{"v":1}' })
      .id;

  it.each<[string, string, string, () => string, string]>([
    ['reviewer', 'tags a file waiting for review', FLAGS, file('internal_pending_review'), ''],
    ['reviewer', 'tags a decided file', FLAGS, file('cleared'), 'flags change only while the file is waiting for review'],
    ['auditor', 'tags a file', FLAGS, file('internal_pending_review'), refused],
    ['dept-responder', "tags another department's file", FLAGS, file('internal_pending_review'), refused],
    ['dept-responder', 'dismisses a letter draft', DISMISS, letterDraft, ''],
    ['rao', 'dismisses a letter draft', DISMISS, letterDraft, ''],
    ['intake-clerk', 'dismisses a letter draft', DISMISS, letterDraft, refused],
    ['tenant-admin', 'dismisses a letter draft', DISMISS, letterDraft, refused],
    ['reviewer', 'dismisses a letter draft', DISMISS, letterDraft, refused],
  ])('%s %s', async (role, _what, query, target, expected) => {
    const id = target();
    const answer = await gql(role, query, { f: id, s: id });
    if (expected === '') expect(messageOf(answer)).toBe('');
    else expect(messageOf(answer)).toContain(expected);
  });
});

describe('requester profiles', () => {
  const LIST = '{ listRequesters { items { id email notes } } }';
  const GET = 'query ($id: ID!) { getRequester(id: $id) { id email notes } }';
  const NOTES = 'mutation ($i: UpdateRequesterInput!) { updateRequester(input: $i) { id } }';
  const listed = async (role: string) => ((await gql(role, LIST)).data?.['listRequesters'] as { items: { id: string }[] }).items.map((r) => r.id);

  it('a department responder reads only the requesters of its departments’ requests', async () => {
    expect(await listed('dept-responder')).toEqual([policeRequester]);
    expect(await listed('ghost-responder')).toEqual([]);
    expect((await gql('dept-responder', GET, { id: otherRequester })).data?.['getRequester']).toBeNull();
    expect((await gql('dept-responder', GET, { id: policeRequester })).data?.['getRequester']).toMatchObject({ email: 'pat@example.org' });
    expect(await listed('intake-clerk')).toEqual(expect.arrayContaining([policeRequester, otherRequester]));
  });

  it.each<[string, string, () => Record<string, unknown>, string]>([
    ['dept-responder', "notes on another department's requester", () => ({ id: otherRequester, notes: 'overwritten' }), 'not found'],
    ['ghost-responder', 'notes on any requester', () => ({ id: policeRequester, notes: 'overwritten' }), 'not found'],
    [
      'intake-clerk',
      'the request count',
      () => ({ id: otherRequester, requestCount: 9 }),
      'field requestCount of Requester is changed only through its own operation',
    ],
    ['auditor', 'notes', () => ({ id: otherRequester, notes: 'x' }), refused],
    ['dept-responder', "notes on its department's requester", () => ({ id: policeRequester, notes: 'prefers mail' }), ''],
  ])('%s: %s', async (role, _what, input, expected) => {
    const answer = await gql(role, NOTES, { i: input() });
    if (expected === '') expect(messageOf(answer)).toBe('');
    else expect(messageOf(answer)).toContain(expected);
  });

  it('keeps the refused notes and records the note edit without its text', async () => {
    const other = (await gql('rao', GET, { id: otherRequester })).data?.['getRequester'] as { notes: string };
    expect(other.notes).toBe('private');
    const events = await gql('rao', `{ listEventsByTenant(tenantId: "${T}") { items { type actor payloadJson } } }`);
    const edits = (events.data?.['listEventsByTenant'] as { items: { type: string; actor: string; payloadJson: string }[] }).items.filter(
      (e) => e.type === 'requester.notes-updated',
    );
    expect(edits.map((e) => [e.actor, JSON.parse(e.payloadJson)])).toEqual([['user:user-dept-responder', { requesterId: policeRequester }]]);
  });

  it.each<[string, string, string]>([
    ['intake-clerk', 'createRequester', 'mutation { createRequester(input: {email: "x@example.org", displayName: "X"}) { id } }'],
    ['dept-responder', 'upsertRequester', 'mutation { upsertRequester(email: "x@example.org", displayName: "X") { id } }'],
    ['reviewer', 'upsertRequester', 'mutation { upsertRequester(email: "x@example.org", displayName: "X") { id } }'],
  ])('%s may not make a requester through %s', async (role, _op, query) => {
    expect(messageOf(await gql(role, query))).toContain(refused);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['no address', { email: '  ', displayName: 'X' }, 'an e-mail address is needed to keep a requester profile'],
    ['a malformed address', { email: 'not-an-address', displayName: 'X' }, 'email is not an e-mail address'],
    ['an unknown type', { email: 'x@example.org', displayName: 'X', requesterType: 'alien' }, "requesterType 'alien' is not a requester type"],
    ['a local arrival', { email: 'x@example.org', displayName: 'X', arrivalAt: '2025-03-01T10:00:00-05:00' }, 'ending in Z'],
  ])('upsertRequester refuses %s', async (_what, args, expected) => {
    const answer = await gql(
      'intake-clerk',
      'mutation ($e: String!, $n: String!, $t: String, $a: AWSDateTime) { upsertRequester(email: $e, displayName: $n, requesterType: $t, arrivalAt: $a) { id } }',
      { e: args['email'], n: args['displayName'], t: args['requesterType'] ?? null, a: args['arrivalAt'] ?? null },
    );
    expect(messageOf(answer)).toContain(expected);
  });
});

describe('two clerks saving the same requester at once', () => {
  it('make one profile, keyed on the lower-cased address, that counts both requests', async () => {
    configure(tokenOf('intake-clerk'));
    const saves = await Promise.all([
      upsertRequester({ tenantId: T, email: 'Lee@Example.org', displayName: 'Lee', requesterType: 'media', arrivalAt: '2025-03-03T15:00:00.000Z' }),
      upsertRequester({ tenantId: T, email: ' lee@example.ORG ', displayName: 'Lee K.', arrivalAt: '2025-03-04T15:00:00.000Z' }),
    ]);
    expect(saves[0]).toBeTruthy();
    expect(saves[1]).toBe(saves[0]);
    const rows = await gql('rao', '{ listRequesters(filter: {email: {eq: "lee@example.org"}}) { items { id requestCount lastRequestAt } } }');
    expect((rows.data?.['listRequesters'] as { items: unknown[] }).items).toEqual([
      { id: saves[0], requestCount: 2, lastRequestAt: '2025-03-04T15:00:00.000Z' },
    ]);
  });
});
