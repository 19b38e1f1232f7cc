// Rows published while other sockets start, stop and drop their subscriptions on other
// threads: the steady subscriber still hears each one once and the service stays up.
import { describe, expect, it } from 'vitest';
import { WebSocket as NodeWebSocket } from 'undici';
import { clientAs, configure, firstMessage, mintToken, serviceUrl } from './harness';
import { insertRow, ownTenant } from './seed';

// a tenant of its own: the desk events other files raise reach none of these sockets
const T = ownTenant('tenant-realtime-churn');
const rao = mintToken(T, 'rao-churn', ['--roles', 'rao']);
const responder = mintToken(T, 'resp-churn', ['--roles', 'dept-responder', '--dept-scope', 'parks']);
configure(rao);
const socketUrl = `${serviceUrl.replace('https://', 'wss://')}/graphql/realtime`;
const headerProtocol = `header-${Buffer.from(JSON.stringify({ Authorization: rao, host: new URL(serviceUrl).host })).toString('base64url')}`;
const subscription = JSON.stringify({ query: 'subscription { onCreateDeskEvent { id type workOrderId } }', variables: {} });

type Message = { type: string; id?: string; payload?: { data?: { onCreateDeskEvent?: { workOrderId?: string } } } };

// One graphql-ws socket, acknowledged; `next` resolves with the next message of a type.
async function socket() {
  const ws = new NodeWebSocket(socketUrl, ['graphql-ws', headerProtocol]);
  const inbox: Message[] = [];
  const waiters: { type: string; resolve: (m: Message) => void }[] = [];
  ws.addEventListener('message', (e) => {
    const m = JSON.parse(String(e.data)) as Message;
    const w = waiters.findIndex((x) => x.type === m.type);
    if (w >= 0) waiters.splice(w, 1)[0]!.resolve(m);
    else inbox.push(m);
  });
  await new Promise<void>((resolve, reject) => {
    ws.addEventListener('open', () => resolve());
    ws.addEventListener('error', () => reject(new Error('socket failed')));
  });
  const next = (type: string) =>
    new Promise<Message>((resolve) => {
      const i = inbox.findIndex((m) => m.type === type);
      if (i >= 0) resolve(inbox.splice(i, 1)[0]!);
      else waiters.push({ type, resolve });
    });
  const send = (m: object) => ws.send(JSON.stringify(m));
  send({ type: 'connection_init' });
  await next('connection_ack');
  const start = async (id: string) => {
    send({ id, type: 'start', payload: { data: subscription, extensions: { authorization: { Authorization: rao } } } });
    await next('start_ack');
  };
  return { ws, inbox, next, send, start };
}

describe('publishing while subscribers come and go', () => {
  it('delivers every row once to the steady subscriber', async () => {
    const requestId = insertRow(T, 'Request', { displayId: 'REQ-2026-0201', status: 'routed', requesterName: 'Lee' }).id;
    const orders = Array.from({ length: 24 }, (_, i) => insertRow(T, 'WorkOrder', { requestId, deptId: 'parks', sequence: i + 1, status: 'routed' }).id);
    const steady = await socket();
    await steady.start('steady');

    // each row is published while another socket's subscription ends: half stop it, half
    // drop the socket with it still running
    for (const [i, workOrderId] of orders.entries()) {
      const other = await socket();
      await other.start(`other-${i}`);
      const leave = async () => {
        if (i % 2 === 0) {
          other.send({ id: `other-${i}`, type: 'stop' });
          await other.next('complete');
        }
        other.ws.close();
      };
      const [move] = await Promise.all([
        clientAs(responder).mutations.transitionWorkOrder({ workOrderId, expectedStatus: 'routed', to: 'acknowledged' }),
        leave(),
      ]);
      expect(firstMessage(move)).toBe('');
    }

    const heard: string[] = [];
    while (heard.length < orders.length) {
      const m = await steady.next('data');
      heard.push(m.payload?.data?.onCreateDeskEvent?.workOrderId ?? '');
    }
    expect(heard.sort()).toEqual([...orders].sort());
    // nothing extra: a last row arrives next, after the ones above
    const last = insertRow(T, 'WorkOrder', { requestId, deptId: 'parks', sequence: 99, status: 'routed' }).id;
    await clientAs(responder).mutations.transitionWorkOrder({ workOrderId: last, expectedStatus: 'routed', to: 'acknowledged' });
    expect((await steady.next('data')).payload?.data?.onCreateDeskEvent?.workOrderId).toBe(last);
    expect(steady.inbox.filter((m) => m.type === 'data')).toEqual([]);
    steady.ws.close();
  });
});
