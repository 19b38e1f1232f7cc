import { request } from 'node:https';
import { describe, expect, it } from 'vitest';
import { mintToken, serviceUrl } from './harness';

const graphql = `${serviceUrl}/graphql`;
const token = mintToken('tenant-a', 'carol');

function post(body: string, headers: Record<string, string> = {}) {
  return fetch(graphql, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: token, ...headers },
    body,
  });
}

async function feeCount(): Promise<number> {
  const res = await post(JSON.stringify({ query: '{ listFees(filter: {requestId: {eq: "r-http"}}) { items { id } } }' }));
  return ((await res.json()) as { data: { listFees: { items: unknown[] } } }).data.listFees.items.length;
}

describe('cross-origin rules', () => {
  const uploadPreflight = {
    'access-control-request-method': 'PUT',
    'access-control-request-headers': 'content-type, x-amz-checksum-sha256, authorization, x-api-key, x-amz-user-agent',
  };

  it.each(['ledgrove://localhost', 'https://portal.example.test', serviceUrl])('answers the preflight of %s', async (origin) => {
    const res = await fetch(graphql, { method: 'OPTIONS', headers: { origin, ...uploadPreflight } });
    expect(res.status).toBe(204);
    expect(res.headers.get('access-control-allow-origin')).toBe(origin);
    expect(res.headers.get('access-control-allow-headers')).toContain('x-amz-checksum-sha256');
    expect(res.headers.get('access-control-allow-methods')).toContain('PUT');
  });

  it('refuses other origins and unlisted headers', async () => {
    const foreign = await fetch(graphql, { method: 'OPTIONS', headers: { origin: 'https://evil.example', ...uploadPreflight } });
    expect(foreign.status).toBe(403);
    expect(foreign.headers.get('access-control-allow-origin')).toBeNull();
    const forged = await post(JSON.stringify({ query: '{ listFees { items { id } } }' }), { origin: 'https://evil.example' });
    expect(forged.status).toBe(403);
    const header = await fetch(graphql, {
      method: 'OPTIONS',
      headers: { origin: 'ledgrove://localhost', 'access-control-request-method': 'POST', 'access-control-request-headers': 'x-secret' },
    });
    expect(header.status).toBe(403);
  });
});

describe('bad requests change nothing', () => {
  it.each([
    ['malformed document', JSON.stringify({ query: 'mutation { createFee(input: {requestId: "r-http", amountCents: 1}) { id ' }), 200, 'Syntax Error'],
    ['unknown field', JSON.stringify({ query: 'mutation { createFee(input: {requestId: "r-http", amountCents: 1}) { id owner } }' }), 200, "Field 'owner'"],
    [
      'wrong variable type',
      JSON.stringify({
        query: 'mutation ($i: CreateFeeInput!) { createFee(input: $i) { id } }',
        variables: { i: { requestId: 'r-http', amountCents: 'one' } },
      }),
      200,
      "Variable 'i'",
    ],
    ['body that is not JSON', '{"query": ', 400, 'JSON object'],
    [
      'oversized body',
      JSON.stringify({ query: `mutation { createFee(input: {requestId: "r-http", amountCents: 1, note: "${'x'.repeat(2 << 20)}"}) { id } }` }),
      413,
      'too large',
    ],
  ])('%s', async (_name, body, status, message) => {
    const res = await post(body);
    expect(res.status).toBe(status);
    const json = (await res.json()) as { errors: { message: string }[] };
    expect(json.errors[0]?.message).toContain(message);
    expect(await feeCount()).toBe(0);
  });

  it('refuses a request without credentials', async () => {
    const res = await fetch(graphql, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{"query":"{ listFees { items { id } } }"}' });
    expect(res.status).toBe(401);
  });
});

describe('the front end at the service origin', () => {
  it.each([
    ['/assets/app.js', 'text/javascript', 'export const ok'],
    ['/', 'text/html', 'Ledgrove Desktop'],
    ['/requests/REQ-2025-0101', 'text/html', 'Ledgrove Desktop'],
    ['/%2e%2e/outside.txt', 'text/html', 'Ledgrove Desktop'],
    ['/assets/../../outside.txt', 'text/html', 'Ledgrove Desktop'],
  ])('GET %s', async (path, type, text) => {
    const res = await fetch(`${serviceUrl}${path}`);
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toContain(type);
    expect(await res.text()).toContain(text);
  });

  // the socket itself is exercised in realtime.itest.ts; here only who gets one
  const upgrade = (headers: Record<string, string>) =>
    new Promise<{ status: number; protocol?: string }>((resolve) => {
      const req = request(`${serviceUrl}/graphql/realtime`, {
        headers: { connection: 'Upgrade', upgrade: 'websocket', 'sec-websocket-version': '13', 'sec-websocket-key': 'dGhlIHNhbXBsZSBub25jZQ==', ...headers },
      });
      req.on('response', (res) => {
        res.resume();
        resolve({ status: res.statusCode ?? 0 });
      });
      req.on('upgrade', (res, socket) => {
        socket.destroy();
        resolve({ status: 101, protocol: String(res.headers['sec-websocket-protocol'] ?? '') });
      });
      req.on('error', () => resolve({ status: 0 }));
      req.end();
    });

  it('upgrades the realtime path for the client subprotocol, and for no foreign origin', async () => {
    expect(await upgrade({ 'sec-websocket-protocol': 'graphql-ws, header-e30' })).toEqual({ status: 101, protocol: 'graphql-ws' });
    expect((await upgrade({ 'sec-websocket-protocol': 'graphql-ws', origin: 'https://evil.example' })).status).not.toBe(101);
  });
});
