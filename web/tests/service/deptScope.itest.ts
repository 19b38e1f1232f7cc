// A department responder reaches only its own departments' work orders, their files and
// what their requests keep, whatever the door: lists, gets, index queries, relations,
// subscriptions and the custom operations. Another department's responder is tried on
// every one and gets nothing.
import { beforeAll, describe, expect, it } from 'vitest';
import { Hub } from 'aws-amplify/utils';
import { WebSocket as NodeWebSocket } from 'undici';
import { clientAs, configure, mintToken } from './harness';
import { graphqlAs, insertRow, ownTenant, routedOrder, type GraphqlAnswer } from './seed';

(globalThis as { WebSocket?: unknown }).WebSocket ??= NodeWebSocket;

const T = ownTenant('tenant-scope', 'Scope Town');
const POLICE = 'scope-police';
const DPW = 'scope-dpw';
const PARKS = 'scope-parks';
const rao = mintToken(T, 'scope-rao', ['--roles', 'rao']);
const admin = mintToken(T, 'scope-admin', ['--roles', 'tenant-admin']);
const police = mintToken(T, 'scope-pd', ['--roles', 'dept-responder', '--dept-scope', POLICE]);
const dpw = mintToken(T, 'scope-dpw', ['--roles', 'dept-responder', '--dept-scope', DPW]);
const parks = mintToken(T, 'scope-parks', ['--roles', 'dept-responder', '--dept-scope', PARKS]);
const unscoped = mintToken(T, 'scope-any', ['--roles', 'dept-responder']);

let requestId = '';
let policeOrder = '';
let dpwOrder = '';
let policeFile = '';

const one = async (token: string, query: string, variables: Record<string, unknown> = {}) => graphqlAs(token, query, variables);
const setSiblingRule = (restricted: boolean) =>
  one(admin, 'mutation ($i: UpdateTenantInput!) { updateTenant(input: $i) { id } }', { i: { id: T, siblingReadRestricted: restricted } });

beforeAll(async () => {
  configure(rao);
  requestId = insertRow(T, 'Request', {
    displayId: 'REQ-2026-0777',
    status: 'intake',
    requesterId: 'scope-requester',
    sourceText: 'Crash reports',
    clockEventsJson: '[]',
  }).id;
  policeOrder = (await routedOrder(T, requestId, POLICE, 'in_progress')).id;
  dpwOrder = (await routedOrder(T, requestId, DPW)).id;
  // parks has an order of its own elsewhere, so it is a responder with real work
  const elsewhere = insertRow(T, 'Request', { displayId: 'REQ-2026-0778', status: 'intake', sourceText: 'Trail maps', clockEventsJson: '[]' }).id;
  await routedOrder(T, elsewhere, PARKS, 'in_progress');
  const created = await one(
    police,
    `mutation { createFileNode(requestId: "${requestId}", workOrderId: "${policeOrder}", name: "crash.pdf", size: 3) { id scanState } }`,
  );
  policeFile = (created.data?.['createFileNode'] as { id: string; scanState: string }).id;
  expect(created.data?.['createFileNode']).toMatchObject({ scanState: 'pending' });
  expect((await setSiblingRule(false)).errors).toBeUndefined();
});

type Attempt = [string, () => Promise<GraphqlAnswer>, (a: GraphqlAnswer) => unknown];

// reaching the order or its file: their ids in the answer's data, or a write that went through
const mentions = (a: GraphqlAnswer) => JSON.stringify(a.data ?? {}).includes(policeOrder) || JSON.stringify(a.data ?? {}).includes(policeFile);
const root = (key: string) => (a: GraphqlAnswer) => a.data?.[key] ?? null;

function attempts(token: string): Attempt[] {
  const q =
    (query: string, variables: Record<string, unknown> = {}) =>
    () =>
      one(token, query, variables);
  return [
    ['listWorkOrders', q('{ listWorkOrders(limit: 1000) { items { id } } }'), mentions],
    ['getWorkOrder', q(`{ getWorkOrder(id: "${policeOrder}") { id recordsProvidedAttestation } }`), mentions],
    ['listFileNodes', q('{ listFileNodes(limit: 1000) { items { id } } }'), mentions],
    ['listFileNodes filtered by the order', q(`{ listFileNodes(filter: { workOrderId: { eq: "${policeOrder}" } }) { items { id } } }`), mentions],
    ['getFileNode', q(`{ getFileNode(id: "${policeFile}") { id } }`), mentions],
    ['getFileNode by its order', q(`{ listFileNodes(limit: 1000) { items { workOrder { id } } } }`), mentions],
    ['the order and files through the request', q(`{ getRequest(id: "${requestId}") { workOrders { items { id files { items { id } } } } } }`), mentions],
    ['index query by requester', q('{ listRequestsByRequester(requesterId: "scope-requester") { items { workOrders { items { id } } } } }'), mentions],
    ['the audit trail of the request', q(`{ listEventsByRequest(requestId: "${requestId}") { items { workOrderId fileNodeId } } }`), mentions],
    ['the audit trail', q('{ listEvents(limit: 1000) { items { workOrderId fileNodeId } } }'), mentions],
    [
      'transitionWorkOrder',
      q(
        `mutation { transitionWorkOrder(workOrderId: "${policeOrder}", expectedStatus: "in_progress", to: "returned", noResponsiveRecords: true, whereSearchedAttestation: "x") }`,
      ),
      root('transitionWorkOrder'),
    ],
    [
      'createFileNode into the order',
      q(`mutation { createFileNode(requestId: "${requestId}", workOrderId: "${policeOrder}", name: "x.pdf", size: 1) { id } }`),
      root('createFileNode'),
    ],
    ['getFileUploadUrl', q(`mutation { getFileUploadUrl(fileNodeId: "${policeFile}") }`), root('getFileUploadUrl')],
    ['getFileRenderUrl', q(`mutation { getFileRenderUrl(fileNodeId: "${policeFile}", renderKind: "download") }`), root('getFileRenderUrl')],
    ['setFileNodeFlags', q(`mutation { setFileNodeFlags(fileId: "${policeFile}", piiReview: true) }`), root('setFileNodeFlags')],
    [
      'transitionFileNode',
      q(`mutation { transitionFileNode(fileId: "${policeFile}", expectedState: "internal_pending_review", to: "discarded") }`),
      root('transitionFileNode'),
    ],
    [
      'linkExternalEvidence',
      q(`mutation { linkExternalEvidence(requestId: "${requestId}", provider: "other", deepLink: "https://example.org/x", label: "x") }`),
      root('linkExternalEvidence'),
    ],
    [
      'updateWorkOrder',
      q('mutation ($i: UpdateWorkOrderInput!) { updateWorkOrder(input: $i) { id } }', { i: { id: policeOrder, status: 'returned' } }),
      root('updateWorkOrder'),
    ],
  ];
}

describe("another department's responder", () => {
  it.each([
    ['with no order on the request', () => parks, false],
    ['with its own order on the same request, siblings hidden', () => dpw, true],
  ])('%s reaches nothing of the police order or its file', async (_who, token, restricted) => {
    await setSiblingRule(restricted);
    const table: { attempt: string; reached: boolean; answer: string }[] = [];
    try {
      for (const [name, run, reached] of attempts(token())) {
        const answer = await run();
        table.push({ attempt: name, reached: Boolean(reached(answer)), answer: answer.errors?.[0]?.message ?? 'no error' });
      }
    } finally {
      await setSiblingRule(false);
    }
    expect(table).toHaveLength(18);
    expect(table.filter((t) => t.reached)).toEqual([]);
    // and the police order and file are as they were
    const order = await one(rao, `{ getWorkOrder(id: "${policeOrder}") { status } getFileNode(id: "${policeFile}") { state piiReview } }`);
    expect(order.data).toEqual({ getWorkOrder: { status: 'in_progress' }, getFileNode: { state: 'internal_pending_review', piiReview: null } });
  });

  it("sees a sibling order's department and status only while the agency allows it", async () => {
    const ask = () => one(dpw, `{ getWorkOrder(id: "${policeOrder}") { id deptId status internalDue recordsProvidedAttestation files { items { id } } } }`);
    expect((await ask()).data?.['getWorkOrder']).toEqual({
      id: policeOrder,
      deptId: POLICE,
      status: 'in_progress',
      internalDue: null,
      recordsProvidedAttestation: null,
      files: { items: [] },
    });
    await setSiblingRule(true);
    try {
      expect((await ask()).data?.['getWorkOrder']).toBeNull();
      const mine = (await one(dpw, '{ listWorkOrders(limit: 1000) { items { id } } }')).data?.['listWorkOrders'] as { items: { id: string }[] };
      expect(mine.items.map((o) => o.id)).toEqual([dpwOrder]);
      expect((await one(dpw, `{ getRequest(id: "${requestId}") { id } }`)).data?.['getRequest']).toEqual({ id: requestId });
    } finally {
      await setSiblingRule(false);
    }
    expect((await one(parks, `{ getRequest(id: "${requestId}") { id } }`)).data?.['getRequest']).toBeNull();
  });

  it('is refused the model subscriptions and hears no desk event of the police order', async () => {
    const acks: string[] = [];
    const stop = Hub.listen('api', ({ payload }) => {
      if (payload.event === 'Subscription ack') acks.push('ack');
    });
    const refusals: unknown[] = [];
    // the models publish no subscriptions of their own: a document asking for one is refused
    const subs = ['onCreateWorkOrder', 'onCreateFileNode'].map((field) =>
      clientAs(parks)
        .graphql({ query: `subscription { ${field} { id } }` })
        .subscribe({ next: () => refusals.push('delivered'), error: (e: unknown) => refusals.push(e) }),
    );
    const heard: { workOrderId?: string | null }[] = [];
    const officer: { payloadJson?: unknown; workOrderId?: string | null }[] = [];
    const feeds = [
      clientAs(parks)
        .models.DeskEvent.onCreate()
        .subscribe({ next: (e: (typeof heard)[number]) => heard.push(e) }),
      clientAs(rao)
        .models.DeskEvent.onCreate()
        .subscribe({ next: (e: (typeof officer)[number]) => officer.push(e) }),
    ];
    try {
      const end = Date.now() + 60_000;
      while ((acks.length < 2 || refusals.length < 2) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
      expect(refusals).toHaveLength(2);
      expect(refusals.filter((r) => r === 'delivered')).toEqual([]);
      const moved = await one(
        police,
        `mutation { transitionWorkOrder(workOrderId: "${policeOrder}", expectedStatus: "in_progress", to: "returned", recordsProvidedAttestation: "All of them") }`,
      );
      expect(moved.errors).toBeUndefined();
      while (officer.length === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
      await new Promise((r) => setTimeout(r, 500));
      // the records officer hears of the return; the other department hears nothing of it
      expect(officer.map((e) => [e.workOrderId, JSON.parse(String(e.payloadJson)).to])).toEqual([[policeOrder, 'returned']]);
      expect(heard.filter((e) => e.workOrderId === policeOrder)).toEqual([]);
    } finally {
      [...subs, ...feeds].forEach((s) => s.unsubscribe());
      stop();
    }
  });
});

// Everything a request keeps beyond its orders and files: the requester, its letters (one
// naming only the appeal it answers), the appeal and its guest link, fees and release
// packages, and the AI's letter draft. On a request routed to the police alone, with sibling departments hidden, each
// door is tried by both other departments, the police and the records officer.
describe("a police-only request's requester, letters, appeals, fees and release packages", () => {
  let request = '';
  const kept: Record<'requester' | 'letter' | 'appealLetter' | 'appeal' | 'link' | 'fee' | 'release' | 'draft', string> = {
    requester: '',
    letter: '',
    appealLetter: '',
    appeal: '',
    link: '',
    fee: '',
    release: '',
    draft: '',
  };

  beforeAll(async () => {
    kept.requester = insertRow(T, 'Requester', { email: 'lee@example.org', displayName: 'Lee', requestCount: 1, notes: 'calls at night' }).id;
    request = insertRow(T, 'Request', {
      displayId: 'REQ-2026-0779',
      status: 'intake',
      requesterId: kept.requester,
      sourceText: 'Dashcam video',
      clockEventsJson: '[]',
    }).id;
    await routedOrder(T, request, POLICE, 'in_progress');
    kept.appeal = insertRow(T, 'Appeal', {
      requestId: request,
      receivedAt: '2026-02-02',
      appellant: 'Lee',
      basisText: 'the dashcam was withheld',
      status: 'received',
    }).id;
    kept.letter = insertRow(T, 'Letter', {
      requestId: request,
      kind: 'acknowledgment',
      subject: 'Your request',
      body: 'Dear Lee',
      recipientEmail: 'lee@example.org',
    }).id;
    kept.appealLetter = insertRow(T, 'Letter', {
      appealId: kept.appeal,
      kind: 'appeal-determination',
      body: 'The appeal is granted',
      recipientEmail: 'lee@example.org',
    }).id;
    kept.link = insertRow(T, 'MagicLinkSession', { appealId: kept.appeal, email: 'lee@example.org', status: 'active' }).id;
    kept.fee = insertRow(T, 'Fee', { requestId: request, amountCents: 250, status: 'estimated' }).id;
    kept.draft = insertRow(T, 'Suggestion', {
      kind: 'letter-draft',
      state: 'open',
      targetKind: 'request',
      targetId: request,
      requestId: request,
      contentJson: '{"v":1}',
    }).id;
    kept.release = insertRow(T, 'ReleasePackage', { requestId: request, status: 'assembled', fileCount: 1, deliveredTo: 'lee@example.org' }).id;
  });

  // what a door answers, by the kept rows it shows (and a write that went through)
  const shows = (keys: (keyof typeof kept)[]) => (a: GraphqlAnswer) => {
    const data = JSON.stringify(a.data ?? {});
    return keys.filter((k) => data.includes(kept[k])).join(' ');
  };
  const doors = (): [string, string, Record<string, unknown>, (keyof typeof kept)[]][] => [
    ['listLetters', '{ listLetters(limit: 1000) { items { id body recipientEmail } } }', {}, ['letter', 'appealLetter']],
    ['listLetters filtered by the request', 'query ($r: ID!) { listLetters(filter: { requestId: { eq: $r } }) { items { id } } }', { r: request }, ['letter']],
    [
      'getLetter',
      'query ($a: ID!, $b: ID!) { a: getLetter(id: $a) { id body } b: getLetter(id: $b) { id body } }',
      { a: kept.letter, b: kept.appealLetter },
      ['letter', 'appealLetter'],
    ],
    ['listAppeals', '{ listAppeals(limit: 1000) { items { id basisText } } }', {}, ['appeal']],
    ['getAppeal with its guest link', 'query ($id: ID!) { getAppeal(id: $id) { id basisText magicLink { id } } }', { id: kept.appeal }, ['appeal', 'link']],
    [
      'the appeals through the request',
      'query ($id: ID!) { getRequest(id: $id) { appeals { items { id } } requester { id notes } } }',
      { id: request },
      ['appeal', 'requester'],
    ],
    ['the appeal through its guest link', '{ listMagicLinkSessions(limit: 1000) { items { id appeal { id basisText } } } }', {}, ['link', 'appeal']],
    ['getMagicLinkSession', 'query ($id: ID!) { getMagicLinkSession(id: $id) { id email } }', { id: kept.link }, ['link']],
    ['listFees', '{ listFees(limit: 1000) { items { id amountCents } } }', {}, ['fee']],
    ['getFee', 'query ($id: ID!) { getFee(id: $id) { id } }', { id: kept.fee }, ['fee']],
    ['listFeesByRequest', 'query ($r: ID!) { listFeesByRequest(requestId: $r) { items { id } } }', { r: request }, ['fee']],
    ['listFeesByTenant', `{ listFeesByTenant(tenantId: "${T}") { items { id } } }`, {}, ['fee']],
    ['listReleasePackages', '{ listReleasePackages(limit: 1000) { items { id deliveredTo } } }', {}, ['release']],
    ['getReleasePackage', 'query ($id: ID!) { getReleasePackage(id: $id) { id } }', { id: kept.release }, ['release']],
    ['listReleasesByRequest', 'query ($r: ID!) { listReleasesByRequest(requestId: $r) { items { id } } }', { r: request }, ['release']],
    ['listSuggestions (the letter draft)', '{ listSuggestions(limit: 1000) { items { id contentJson } } }', {}, ['draft']],
    ['listRequesters', '{ listRequesters(limit: 1000) { items { id email notes } } }', {}, ['requester']],
    ['getRequester', 'query ($id: ID!) { getRequester(id: $id) { id notes } }', { id: kept.requester }, ['requester']],
    [
      'updateRequester',
      'mutation ($i: UpdateRequesterInput!) { updateRequester(input: $i) { id } }',
      { i: { id: kept.requester, notes: 'calls at night' } },
      ['requester'],
    ],
  ];

  it.each([
    ['a sibling department (public works)', () => dpw, false],
    ['a department with work elsewhere (parks)', () => parks, false],
    ['the police', () => police, true],
    ['the records officer', () => rao, true],
  ])('%s', async (_who, token, reads) => {
    await setSiblingRule(true);
    const table: [string, string][] = [];
    try {
      for (const [door, query, variables, keys] of doors()) table.push([door, shows(keys)(await one(token(), query, variables))]);
    } finally {
      await setSiblingRule(false);
    }
    expect(table).toEqual(doors().map(([door, , , keys]) => [door, reads ? keys.join(' ') : '']));
  });
});

describe('the department itself', () => {
  it('reads its order, the file and the request, and a responder with no scope reads every department', async () => {
    const own = await one(
      police,
      `{ getWorkOrder(id: "${policeOrder}") { id recordsProvidedAttestation } getFileNode(id: "${policeFile}") { id } getRequest(id: "${requestId}") { id } }`,
    );
    expect(own.data).toEqual({
      getWorkOrder: { id: policeOrder, recordsProvidedAttestation: 'All of them' },
      getFileNode: { id: policeFile },
      getRequest: { id: requestId },
    });
    const any = await one(unscoped, `{ getWorkOrder(id: "${dpwOrder}") { id } getFileNode(id: "${policeFile}") { id } }`);
    expect(any.data).toEqual({ getWorkOrder: { id: dpwOrder }, getFileNode: { id: policeFile } });
  });
});
