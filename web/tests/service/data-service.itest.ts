import { beforeAll, describe, expect, it, vi } from 'vitest';
import { friendlyError } from '../../kit/errors';
import { clientAs, configure, firstMessage, listAll, mintToken, outputs, publicClient, serviceUrl } from './harness';
import { insertRow } from './seed';

// fees belong to requests of their tenant
beforeAll(() => {
  for (const id of ['r-json', 'r-err', 'r-x', 'r-move']) insertRow(TENANT_A, 'Request', { id, status: 'intake' });
  insertRow(TENANT_B, 'Request', { id: 'r-b', status: 'intake' });
  // cover joins members, and an inventory entry a department, of the same tenant
  for (const userId of ['u1', 'u2', 'u3', 'd1', 'd2']) insertRow(TENANT_A, 'Membership', { userId, roles: ['rao'] });
  for (const userId of ['b1', 'b2']) insertRow(TENANT_B, 'Membership', { userId, roles: ['rao'] });
  insertRow(TENANT_A, 'Department', { id: 'records-dept', name: 'Records', slug: 'records' });
});

const TENANT_A = 'tenant-a';
const TENANT_B = 'tenant-b';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
let alice: any;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let bob: any;
// the administrators of the two agencies: settings, cover and the records inventory are theirs
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let admin: any;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let bobAdmin: any;

beforeAll(() => {
  // friendlyError writes every failure to the console; the assertions say enough
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  configure(mintToken(TENANT_A, 'alice', ['--groups', 'rao']));
  alice = clientAs();
  bob = clientAs(mintToken(TENANT_B, 'bob', ['--groups', 'rao']));
  admin = clientAs(mintToken(TENANT_A, 'ada', ['--roles', 'tenant-admin']));
  bobAdmin = clientAs(mintToken(TENANT_B, 'bea', ['--roles', 'tenant-admin']));
});

describe('outputs file', () => {
  it('points the client at this service with user-pool default and the API key', () => {
    expect(outputs.data.url).toBe(`${serviceUrl}/graphql`);
    expect(outputs.data.default_authorization_type).toBe('AMAZON_COGNITO_USER_POOLS');
    expect(outputs.data.api_key).toMatch(/^da2-/);
    expect(Object.keys((outputs.data.model_introspection as { models: object }).models)).toContain('Request');
  });
});

describe('model operations through the data client', () => {
  it('creates, reads, lists, updates and deletes', async () => {
    const created = await alice.models.CannedResponse.create({ title: 'Fee notice', body: 'Pay', category: 'fee', active: true });
    expect(created.errors).toBeUndefined();
    const id = created.data.id as string;
    expect(created.data.tenantId).toBe(TENANT_A);
    expect(created.data.createdAt).toMatch(/Z$/);

    const got = await alice.models.CannedResponse.get({ id });
    expect(got.data.title).toBe('Fee notice');

    const updated = await alice.models.CannedResponse.update({ id, title: 'Fee notice (rev.)' });
    expect(updated.data.title).toBe('Fee notice (rev.)');
    expect(updated.data.body).toBe('Pay');

    const listed = await alice.models.CannedResponse.list({ filter: { category: { eq: 'fee' } }, selectionSet: ['id', 'title'] });
    expect(listed.data.map((r: { id: string }) => r.id)).toContain(id);
    expect(Object.keys(listed.data[0]).sort()).toEqual(['id', 'title']);

    const deleted = await alice.models.CannedResponse.delete({ id });
    expect(deleted.data.id).toBe(id);
    expect((await alice.models.CannedResponse.get({ id })).data).toBeNull();
  });

  it('reads the one tenant row and saves one settings group', async () => {
    const tenants = await listAll<{ id: string }>((o) => alice.models.Tenant.list(o));
    expect(tenants.map((t: { id: string }) => t.id)).toEqual([TENANT_A]);
    const saved = await admin.models.Tenant.update({ id: TENANT_A, timezone: 'America/Chicago', closureDays: ['2025-12-26'] });
    expect(saved.data.timezone).toBe('America/Chicago');
    expect(saved.data.closureDays).toEqual(['2025-12-26']);
    // a calendar change answers how many open requests' dates moved with it
    expect(typeof saved.data.clockDatesMoved).toBe('number');
  });

  it('stores JSON fields given as text or structure and reads them as text', async () => {
    const asText = await alice.models.Fee.create({ requestId: 'r-json', amountCents: 250, status: 'pending', lineItemsJson: '[{"kind":"labor","cents":250}]' });
    const asValue = await alice.models.Fee.create({ requestId: 'r-json', amountCents: 250, status: 'pending', lineItemsJson: [{ kind: 'labor', cents: 250 }] });
    expect(asText.errors).toBeUndefined();
    expect(asValue.errors).toBeUndefined();
    expect(JSON.parse(asText.data.lineItemsJson)).toEqual(JSON.parse(asValue.data.lineItemsJson));
    expect(typeof asValue.data.lineItemsJson).toBe('string');
  });

  it('answers index queries by key and lazy-loads relations', async () => {
    const rid = insertRow(TENANT_A, 'Requester', { email: 'pat@example.org', displayName: 'Pat', requestCount: 1 }).id;
    const requester = await alice.models.Requester.get({ id: rid });
    // requests are made only by their own operations; these stand in for two that were
    for (const text of ['one', 'two'])
      insertRow(TENANT_A, 'Request', { status: 'intake', requesterId: rid, sourceText: text, clockEventsJson: '[]', appealed: false });
    insertRow(TENANT_A, 'Request', { status: 'intake', requesterId: 'someone-else', sourceText: 'three' });

    const byRequester = await alice.models.Request.listRequestsByRequester({ requesterId: rid });
    expect(byRequester.data.map((r: { sourceText: string }) => r.sourceText).sort()).toEqual(['one', 'two']);

    const related = await requester.data.requests();
    expect(related.data).toHaveLength(2);
    const back = await byRequester.data[0].requester();
    expect(back.data.email).toBe('pat@example.org');

    const fees = await alice.models.Fee.listFeesByRequest({ requestId: 'r-json' });
    expect(fees.data).toHaveLength(2);
  });

  it('combines filters with and/or', async () => {
    for (const [userId, designeeUserId] of [
      ['u1', 'd1'],
      ['u2', 'd1'],
      ['u3', 'd2'],
    ])
      await admin.models.CoverageRule.create({ userId, designeeUserId, fromDate: '2025-07-01', toDate: '2025-07-14' });
    const res = await alice.models.CoverageRule.list({
      filter: { and: [{ designeeUserId: { eq: 'd1' } }, { or: [{ userId: { eq: 'u2' } }, { userId: { eq: 'u3' } }] }] },
    });
    expect(res.data.map((r: { userId: string }) => r.userId)).toEqual(['u2']);
  });

  it('reads 1,200 rows in pages of 500', async () => {
    const ids = new Set<string>();
    for (let start = 0; start < 1200; start += 100) {
      const batch = await Promise.all(
        Array.from({ length: 100 }, (_, i) => admin.models.DeptRecord.create({ deptId: 'records-dept', name: `box ${start + i}`, keywords: ['box'] })),
      );
      for (const r of batch) ids.add(r.data.id);
    }
    const pages: number[] = [];
    const rows = await listAll<{ id: string }>(async (o) => {
      const res = await alice.models.DeptRecord.list({ ...o, filter: { deptId: { eq: 'records-dept' } } });
      pages.push(res.data.length);
      return res;
    });
    expect(pages).toEqual([500, 500, 200]);
    expect(new Set(rows.map((r: { id: string }) => r.id))).toEqual(ids);
    const one = rows[0] as { id: string };
    expect((await admin.models.DeptRecord.delete({ id: one.id })).data.id).toBe(one.id);
  });
});

describe('custom operations', () => {
  it('runs registered handlers and names the ones no area offers', async () => {
    const first = await alice.mutations.allocateDisplayId({ year: '2041' });
    const second = await alice.mutations.allocateDisplayId({ year: '2041' });
    expect([first.data, second.data]).toEqual([1, 2]);
    const theirs = await bob.mutations.allocateDisplayId({ year: '2041' });
    expect(theirs.data).toBe(1);
    // declared but in no area table: refused, and named
    const missing = await alice.mutations.setTenantLegalHold({ hold: true });
    expect(firstMessage(missing)).toContain('setTenantLegalHold');
  });
});

describe('compact request rows', () => {
  it("pages through the tenant's own rows with the continuation the client sends back", async () => {
    const read = async (client: typeof alice) => {
      const ids: string[] = [];
      let nextToken: string | null = null;
      do {
        const answer: { data?: string; errors?: unknown[] } = await client.queries.listRequestRows({ limit: 2, nextToken });
        expect(answer.errors ?? []).toEqual([]);
        const page = JSON.parse(answer.data ?? '{}') as { items: { id: string }[]; nextToken: string | null };
        ids.push(...page.items.map((r) => r.id));
        nextToken = page.nextToken;
      } while (nextToken !== null);
      return ids;
    };
    const listed = await listAll<{ id: string }>((page) => alice.models.Request.list({ ...page, selectionSet: ['id'] }));
    expect(await read(alice)).toEqual(listed.map((r) => r.id));
    expect(await read(bob)).toEqual(['r-b']);
    // Today's rows are the open ones the client library reads through the same continuation
    const desk = await alice.queries.listDeskRows({ limit: 500 });
    expect(desk.errors ?? []).toEqual([]);
    expect(Array.isArray((JSON.parse(desk.data) as { items: unknown }).items)).toBe(true);
    const work = await alice.queries.listOpenWorkByDepartment({});
    expect(work.errors ?? []).toEqual([]);
    expect(Array.isArray(JSON.parse(work.data))).toBe(true);
    // the queues' rows and the storage sums, as the client library sends them
    for (const rows of [await alice.queries.listTriageRows({ limit: 500 }), await alice.queries.listReleaseQueueRows({ limit: 500 })]) {
      expect(rows.errors ?? []).toEqual([]);
      expect(Array.isArray((JSON.parse(rows.data) as { items: unknown }).items)).toBe(true);
    }
    const storage = await alice.queries.getStorageUsage({});
    expect(storage.errors ?? []).toEqual([]);
    expect(typeof (JSON.parse(storage.data) as { totalBytes: unknown }).totalBytes).toBe('number');
  });
});

describe('error texts land in the front end classes', () => {
  it('maps a stale write, a missing row and a refusal', async () => {
    const fee = await alice.models.Fee.create({ requestId: 'r-err', amountCents: 100, status: 'pending' });
    const stale = await alice
      .graphql({
        query: 'mutation ($i: UpdateFeeInput!, $c: ModelFeeConditionInput) { updateFee(input: $i, condition: $c) { id } }',
        variables: { i: { id: fee.data.id, status: 'paid', paidAt: '2025-03-05' }, c: { status: { eq: 'demanded' } } },
      })
      .catch((e: unknown) => e);
    expect(friendlyError(stale)).toMatch(/changed by someone else/);
    const missing = await alice.models.Fee.update({ id: 'no-such-fee', status: 'paid' });
    expect(friendlyError(missing)).toMatch(/couldn't find that item/);
    const refused = await publicClient().models.Fee.list();
    expect(friendlyError(refused)).toMatch(/don't have permission/);
  });
});

describe('API key', () => {
  it('opens the public operations only', async () => {
    const pub = publicClient();
    const tenants = await pub.models.Tenant.list();
    expect(firstMessage(tenants)).toContain('Not Authorized');
    const staff = await pub.mutations.allocateDisplayId({ year: '2041' });
    expect(firstMessage(staff)).toContain('Not Authorized');
    const guest = await pub.mutations.magicLinkGuest({ op: 'getAppeal', token: 't', deviceSecret: 'd' });
    // the key reaches the outside reviewer's door, which then refuses the made-up session
    expect(firstMessage(guest)).toBe('this review session is not valid or has ended');
  });
});

describe('tenant isolation', () => {
  // rows of tenant B that a user of tenant A tries to reach
  let theirFee = '';
  let theirRule = '';
  let theirPageToken = '';

  beforeAll(async () => {
    theirFee = (await bob.models.Fee.create({ requestId: 'r-b', amountCents: 999, status: 'pending' })).data.id;
    theirRule = (await bobAdmin.models.CoverageRule.create({ userId: 'b1', designeeUserId: 'b2', fromDate: '2025-01-01', toDate: '2025-01-02' })).data.id;
    await bob.models.Fee.create({ requestId: 'r-b', amountCents: 998, status: 'pending' });
    theirPageToken = (await bob.models.Fee.list({ limit: 1 })).nextToken;
  });

  const attempts: [
    string,
    () => Promise<{ data: unknown; errors?: { message?: string }[] }>,
    (r: { data: unknown; errors?: { message?: string }[] }) => void,
  ][] = [
    ['get by a guessed id', () => alice.models.Fee.get({ id: theirFee }), (r) => expect(r.data).toBeNull()],
    ['list everything', () => alice.models.Fee.list({ filter: { amountCents: { ge: 998 } } }), (r) => expect(r.data).toEqual([])],
    ['list with a forged tenantId filter', () => alice.models.Fee.list({ filter: { tenantId: { eq: TENANT_B } } }), (r) => expect(r.data).toEqual([])],
    ['index by request key', () => alice.models.Fee.listFeesByRequest({ requestId: 'r-b' }), (r) => expect(r.data).toEqual([])],
    ['index by forged tenant key', () => alice.models.Fee.listFeesByTenant({ tenantId: TENANT_B }), (r) => expect(firstMessage(r)).toContain('Not Authorized')],
    [
      'activity index by forged tenant key',
      () => alice.models.Event.listEventsByTenant({ tenantId: TENANT_B }),
      (r) => expect(firstMessage(r)).toContain('Not Authorized'),
    ],
    ['update a guessed id', () => alice.models.Fee.update({ id: theirFee, status: 'paid' }), (r) => expect(firstMessage(r)).toContain('not found')],
    ['delete a guessed id', () => admin.models.CoverageRule.delete({ id: theirRule }), (r) => expect(firstMessage(r)).toContain('not found')],
    [
      'create with a forged tenantId',
      () => alice.models.Fee.create({ requestId: 'r-x', amountCents: 1, status: 'pending', tenantId: TENANT_B }),
      (r) => expect(firstMessage(r)).toContain('Not Authorized'),
    ],
    [
      'update moving a row to the other tenant',
      async () => {
        const mine = await alice.models.Fee.create({ requestId: 'r-move', amountCents: 5, status: 'pending' });
        return alice.models.Fee.update({ id: mine.data.id, status: 'waived', tenantId: TENANT_B });
      },
      (r) => expect(firstMessage(r)).toContain('Not Authorized'),
    ],
    [
      'replay the other tenant nextToken',
      () => alice.models.Fee.list({ limit: 1, nextToken: theirPageToken }),
      (r) => expect(firstMessage(r)).toContain('Invalid nextToken'),
    ],
    ['read the other tenant record', () => alice.models.Tenant.get({ id: TENANT_B }), (r) => expect(r.data).toBeNull()],
  ];

  it.each(attempts)('a tenant A user cannot %s', async (_name, attempt, check) => {
    check(await attempt());
  });

  it('leaves tenant B rows as they were', async () => {
    const fee = await bob.models.Fee.get({ id: theirFee });
    expect(fee.data.amountCents).toBe(999);
    expect((await bob.models.CoverageRule.get({ id: theirRule })).data.userId).toBe('b1');
  });

  it('refuses forged and expired tokens', async () => {
    const expired = clientAs(mintToken(TENANT_A, 'alice', ['--issued-at', String(Math.floor(Date.now() / 1000) - 7200)]));
    const res = await expired.models.Fee.list().catch((e: unknown) => e);
    expect(friendlyError(res)).toMatch(/session has expired/);
    const [h, p, s] = mintToken(TENANT_A, 'alice').split('.');
    const claims = JSON.parse(Buffer.from(p ?? '', 'base64url').toString());
    claims['custom:tenantId'] = TENANT_B;
    const forged = clientAs(`${h}.${Buffer.from(JSON.stringify(claims)).toString('base64url')}.${s}`);
    const refused = await forged.models.Fee.list().catch((e: unknown) => e);
    expect(friendlyError(refused)).toMatch(/don't have permission|session has expired/);
  });
});
