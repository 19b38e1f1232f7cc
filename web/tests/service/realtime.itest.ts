// The realtime socket with the real client: desk events reach the signed-in users of
// their tenant whom they concern, once, and a refused token gets no socket.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Hub } from 'aws-amplify/utils';
import { WebSocket as NodeWebSocket } from 'undici';
import { clientAs, configure, firstMessage, mintToken, serviceUrl } from './harness';
import { insertRow, ownTenant } from './seed';

// Node 20 has no global WebSocket; the client library looks for one.
(globalThis as { WebSocket?: unknown }).WebSocket ??= NodeWebSocket;

type DeskEventRecord = {
  type: string;
  requestId?: string | null;
  workOrderId?: string | null;
  deepLink?: string | null;
  payloadJson?: unknown;
  actor?: string | null;
};

// a tenant of its own: the desk events other files raise reach none of these sockets
const T = ownTenant('tenant-realtime');
const rao = mintToken(T, 'rao-ann', ['--roles', 'rao']);
const responder = mintToken(T, 'resp-bo', ['--roles', 'dept-responder', '--dept-scope', 'police']);
const otherDept = mintToken(T, 'resp-cy', ['--roles', 'dept-responder', '--dept-scope', 'dpw']);
const foreignRao = mintToken('tenant-b', 'rao-eve', ['--roles', 'rao']);

const acks: string[] = [];
const socketStates: string[] = [];
Hub.listen('api', ({ payload }) => {
  if (payload.event === 'Subscription ack') acks.push(String((payload.data as { id?: string } | undefined)?.id ?? ''));
  if (payload.event === 'ConnectionStateChange') socketStates.push(String((payload.data as { connectionState?: string } | undefined)?.connectionState));
});

async function until(check: () => boolean, ms = 60_000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 50));
  }
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
function watch(client: any) {
  const seen: DeskEventRecord[] = [];
  const errors: unknown[] = [];
  const sub = client.models.DeskEvent.onCreate().subscribe({
    next: (e: DeskEventRecord) => seen.push(e),
    error: (e: unknown) => errors.push(e),
  });
  return { seen, errors, end: () => sub.unsubscribe() };
}

let requestId = '';
let workOrderId = '';

beforeAll(() => {
  configure(rao);
  requestId = insertRow(T, 'Request', { displayId: 'REQ-2026-0101', status: 'routed', requesterName: 'Pat' }).id;
  workOrderId = insertRow(T, 'WorkOrder', { requestId, deptId: 'police', sequence: 1, status: 'routed' }).id;
});

// A row the watching rao hears, moved by the police responder. All subscriptions share
// one socket and the service writes a row's messages before the next row's, so once this
// one arrives, anything the moves before it were going to deliver has arrived too.
async function fence(sequence: number): Promise<string> {
  const id = insertRow(T, 'WorkOrder', { requestId, deptId: 'police', sequence, status: 'routed' }).id;
  const res = await clientAs(responder).mutations.transitionWorkOrder({ workOrderId: id, expectedStatus: 'routed', to: 'acknowledged' });
  expect(firstMessage(res)).toBe('');
  return id;
}

describe('desk events over the realtime socket', () => {
  const feeds: ReturnType<typeof watch>[] = [];
  afterAll(() => feeds.forEach((f) => f.end()));

  it('delivers a work-order transition once to its tenant, never to the actor or another tenant', async () => {
    const before = acks.length;
    const ann = watch(clientAs());
    const bo = watch(clientAs(responder));
    const cy = watch(clientAs(otherDept));
    const eve = watch(clientAs(foreignRao));
    feeds.push(ann, bo, cy, eve);
    await until(() => acks.length >= before + 4);

    const res = await clientAs(responder).mutations.transitionWorkOrder({ workOrderId, expectedStatus: 'routed', to: 'acknowledged' });
    expect(firstMessage(res)).toBe('');
    expect(JSON.parse(res.data)).toMatchObject({ id: workOrderId, status: 'acknowledged' });

    const last = await fence(11);
    await until(() => ann.seen.some((e) => e.workOrderId === last));
    expect(ann.seen.map((e) => e.workOrderId)).toEqual([workOrderId, last]);
    const event = ann.seen[0]!;
    expect(event).toMatchObject({ type: 'workorder.transitioned', requestId, workOrderId, deepLink: `/requests/${requestId}`, actor: 'user:resp-bo' });
    const payload = typeof event.payloadJson === 'string' ? JSON.parse(event.payloadJson) : event.payloadJson;
    expect(payload).toMatchObject({ from: 'routed', to: 'acknowledged', toState: 'acknowledged' });
    // the actor, a responder of another department and another tenant hear nothing
    expect(bo.seen).toHaveLength(0);
    expect(cy.seen).toHaveLength(0);
    expect(eve.seen).toHaveLength(0);
    for (const f of feeds) expect(f.errors).toHaveLength(0);

    const { data: stored } = await clientAs(rao).models.WorkOrder.get({ id: workOrderId });
    expect(stored.status).toBe('acknowledged');
  });

  it('a stopped subscription gets nothing more', async () => {
    const ann = feeds[0]!;
    const heard = ann.seen.length;
    ann.end();
    // the stop goes out before this start on the same socket, so its ack means the stop is in
    const before = acks.length;
    const again = watch(clientAs());
    feeds.push(again);
    await until(() => acks.length > before);
    const res = await clientAs(responder).mutations.transitionWorkOrder({ workOrderId, expectedStatus: 'acknowledged', to: 'in_progress' });
    expect(firstMessage(res)).toBe('');
    await until(() => again.seen.some((e) => e.workOrderId === workOrderId));
    expect(ann.seen).toHaveLength(heard);
  });
});

describe('transitionWorkOrder refusals', () => {
  let order = '';
  beforeAll(() => {
    order = insertRow(T, 'WorkOrder', { requestId, deptId: 'police', sequence: 2, status: 'routed' }).id;
  });

  it.each([
    ['a stale expected status', responder, { expectedStatus: 'acknowledged', to: 'in_progress' }, /ConditionalCheckFailed/],
    ['a responder of another department', otherDept, { expectedStatus: 'routed', to: 'acknowledged' }, /Not Authorized/],
    ['a move the machine lacks', responder, { expectedStatus: 'routed', to: 'routed' }, /no-op transition/],
    ['a recall, which only the service makes', rao, { expectedStatus: 'routed', to: 'recalled' }, /by the service only/],
    ['a return without attestation', responder, { expectedStatus: 'routed', to: 'returned' }, /attest/],
    ['a return of nothing without where it was searched', responder, { expectedStatus: 'routed', to: 'returned', noResponsiveRecords: true }, /searched/],
    ['a bounce without a reason', responder, { expectedStatus: 'routed', to: 'bounced', bounceReason: '  ' }, /reason/],
    ['a hyphenated target', responder, { expectedStatus: 'routed', to: 'in-progress' }, /stored form/],
    ['another tenant', foreignRao, { expectedStatus: 'routed', to: 'acknowledged' }, /not found/],
  ])('refuses %s and leaves the order as it was', async (_name, token, args, message) => {
    const res = await clientAs(token).mutations.transitionWorkOrder({ workOrderId: order, ...args });
    expect(firstMessage(res)).toMatch(message);
    const { data } = await clientAs(rao).models.WorkOrder.get({ id: order });
    expect(data.status).toBe('routed');
  });

  it('stores the attestation of a return', async () => {
    const res = await clientAs(responder).mutations.transitionWorkOrder({
      workOrderId: order,
      expectedStatus: 'routed',
      to: 'returned',
      noResponsiveRecords: true,
      whereSearchedAttestation: ' Shared drive and e-mail ',
    });
    expect(firstMessage(res)).toBe('');
    const { data } = await clientAs(rao).models.WorkOrder.get({ id: order });
    expect(data).toMatchObject({ status: 'returned', noResponsiveRecords: true, whereSearchedAttestation: 'Shared drive and e-mail' });
  });
});

describe('refused tokens', () => {
  const socketUrl = `${serviceUrl.replace('https://', 'wss://')}/graphql/realtime`;
  const headerProtocol = (authorization: string) =>
    `header-${Buffer.from(JSON.stringify({ Authorization: authorization, host: new URL(serviceUrl).host })).toString('base64url')}`;

  async function firstReply(protocols: string[]): Promise<{ message: Record<string, unknown>; closed: Promise<void> }> {
    const ws = new NodeWebSocket(socketUrl, protocols);
    const closed = new Promise<void>((r) => ws.addEventListener('close', () => r()));
    await new Promise<void>((resolve, reject) => {
      ws.addEventListener('open', () => resolve());
      ws.addEventListener('error', () => reject(new Error('socket failed')));
    });
    expect(ws.protocol).toBe('graphql-ws');
    const reply = new Promise<Record<string, unknown>>((r) => ws.addEventListener('message', (m) => r(JSON.parse(String(m.data)))));
    ws.send(JSON.stringify({ type: 'connection_init' }));
    return { message: await reply, closed };
  }

  it.each([
    ['a forged token', `${rao.slice(0, -6)}AAAAAA`],
    ['a token of another issuer', 'eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.'],
    ['no token', ''],
  ])('answers %s at connect with connection_error and closes', async (_name, token) => {
    const { message, closed } = await firstReply(['graphql-ws', headerProtocol(token)]);
    expect(message.type).toBe('connection_error');
    expect(JSON.stringify(message)).toContain('UnauthorizedException');
    await closed;
  });

  it('acknowledges a good token with the keep-alive timeout', async () => {
    const { message } = await firstReply(['graphql-ws', headerProtocol(rao)]);
    expect(message).toEqual({ type: 'connection_ack', payload: { connectionTimeoutMs: 300000 } });
  });

  it('the real client reports a forged token as a subscription error', async () => {
    // the earlier socket closes once its subscriptions are gone; a new one carries this token
    await until(() => socketStates.includes('Connected') && socketStates.at(-1) === 'Disconnected');
    configure(`${rao.slice(0, -6)}AAAAAA`);
    const feed = watch(clientAs());
    await until(() => feed.errors.length > 0, 60_000);
    expect(JSON.stringify(feed.errors[0])).toContain('UnauthorizedException');
    expect(feed.seen).toHaveLength(0);
    feed.end();
    configure(rao);
  });
});
