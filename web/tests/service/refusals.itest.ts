// What the service's routes answer to requests they do not serve: the status, the error
// type in the body and in the header the clients read, and nothing changed.
import { describe, expect, it } from 'vitest';
import { mintToken, outputs, serviceUrl } from './harness';

const token = mintToken('tenant-a', 'carol');

type Refusal = { status: number; type: string | null; body: Record<string, unknown> & { errors?: { message: string }[] }; allow: string | null };

async function send(url: string, init: RequestInit): Promise<Refusal> {
  const res = await fetch(url, init);
  return { status: res.status, type: res.headers.get('x-amzn-errortype'), body: (await res.json()) as Refusal['body'], allow: res.headers.get('allow') };
}

describe('the GraphQL route', () => {
  const query = JSON.stringify({ query: '{ listFees { items { id } } }' });

  it('answers 405 to a method other than POST, naming the ones it takes', async () => {
    for (const method of ['GET', 'PUT', 'DELETE']) {
      const r = await send(`${serviceUrl}/graphql`, { method, headers: { authorization: token }, ...(method === 'GET' ? {} : { body: query }) });
      expect(r.status, method).toBe(405);
      expect(r.type, method).toBe('BadRequestException');
      expect(r.allow, method).toBe('POST, OPTIONS');
      expect(r.body.errors?.[0]?.message, method).toBe('Use POST for GraphQL requests');
    }
  });

  it.each(['text/plain', 'application/x-www-form-urlencoded', ''])('answers 415 to a body sent as %j', async (type) => {
    const headers: Record<string, string> = { authorization: token };
    if (type) headers['content-type'] = type;
    const r = await send(`${serviceUrl}/graphql`, { method: 'POST', headers, body: new TextEncoder().encode(query) });
    expect(r.status).toBe(415);
    expect(r.type).toBe('BadRequestException');
    expect(r.body.errors?.[0]?.message).toBe('Content-Type must be application/json');
  });
});

describe('the identity route', () => {
  const endpoint = outputs.auth.user_pool_endpoint;
  const body = JSON.stringify({ ClientId: outputs.auth.user_pool_client_id });

  it.each<[string, RequestInit, number, string]>([
    ['a GET', { method: 'GET' }, 405, 'Use POST.'],
    ['a POST without X-Amz-Target', { method: 'POST', body }, 400, 'X-Amz-Target names no identity operation.'],
    [
      'a POST for another service',
      { method: 'POST', body, headers: { 'x-amz-target': 'AmazonS3.GetObject' } },
      400,
      'X-Amz-Target names no identity operation.',
    ],
    [
      'a POST naming the prefix only in part',
      { method: 'POST', body, headers: { 'x-amz-target': 'AWSCognitoIdentityProvider.InitiateAuth' } },
      400,
      'X-Amz-Target names no identity operation.',
    ],
  ])('refuses %s', async (_name, init, status, message) => {
    const r = await send(endpoint, {
      ...init,
      headers: { 'content-type': 'application/x-amz-json-1.1', ...(init.headers as Record<string, string> | undefined) },
    });
    expect(r.status).toBe(status);
    expect(r.type).toBe('InvalidAction');
    expect(r.body).toEqual({ __type: 'InvalidAction', message });
  });
});

describe('a fault below the routes', () => {
  it('answers 500 "InternalFailure" and the service keeps serving', async () => {
    const { execFileSync } = await import('node:child_process');
    const { readFileSync } = await import('node:fs');
    const { join } = await import('node:path');
    const { request } = await import('node:https');
    const { startStandIn } = await import('../support/standIn.mjs');
    let log = '';
    const standIn = await startStandIn({
      name: 'fault',
      seed: (run, data) => {
        run(['tenant', 'add', '--data', data, '--slug', 'fault-town', '--name', 'Fault Town']);
      },
      serveArgs: ['--sweep-seconds', '3600'],
      errors: (text) => (log += text),
    });
    const { url, dataDir: root, process: child } = standIn;
    const own = standIn.run(['mint-token', '--data', root, '--tenant', 'fault-town', '--sub', 'dora']).trim();
    try {
      const ca = readFileSync(join(root, 'tls', 'ca.pem'));
      const ask = (path: string, body?: string) =>
        new Promise<{ status: number; type: string | undefined; text: string }>((resolve, reject) => {
          const req = request(
            `${url}${path}`,
            { method: body ? 'POST' : 'GET', ca, headers: { 'content-type': 'application/json', authorization: own } },
            (res) => {
              let text = '';
              res.on('data', (d: Buffer) => (text += d.toString()));
              res.on('end', () => resolve({ status: res.statusCode ?? 0, type: res.headers['x-amzn-errortype'] as string | undefined, text }));
            },
          );
          req.on('error', reject);
          req.end(body);
        });
      // the caller check reads this table: without it every signed call fails underneath
      execFileSync('sqlite3', ['-cmd', '.timeout 20000', join(root, 'ledgrove.db'), 'DROP TABLE identity_users;']);
      const failed = await ask('/graphql', JSON.stringify({ query: '{ listFees { items { id } } }' }));
      expect(failed.status).toBe(500);
      expect(failed.type).toMatch(/^InternalFailure/);
      expect(failed.text).not.toContain('identity_users');
      expect(child.exitCode).toBeNull();
      expect((await ask('/graphql', '{}')).status).toBe(500);
      expect(log).toContain('request failed');
    } finally {
      await standIn.stop();
    }
  });
});
