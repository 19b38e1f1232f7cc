// What an outside caller can throw at the service: JSON nested past any sane depth at
// every door, a document that repeats a list by aliases, an unsigned socket, a big
// download, and the command line's refusals. The service must answer and stay up.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { WebSocket as NodeWebSocket } from 'undici';
import { beforeAll, describe, expect, it } from 'vitest';
import { bin, dataDir, mintToken, outputs, serviceUrl } from './harness';
import { insertRows, startStandIn } from '../support/standIn.mjs';
import { insertRow } from './seed';

const rao = mintToken('tenant-a', 'hard-rao', ['--roles', 'rao']);
const deep = (n: number) => '['.repeat(n) + ']'.repeat(n);

async function post(path: string, body: string, headers: Record<string, string>) {
  const res = await fetch(`${serviceUrl}${path}`, { method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body });
  return { status: res.status, text: await res.text() };
}

async function alive() {
  const res = await post('/graphql', JSON.stringify({ query: '{ listRequests(limit: 1) { items { id } } }' }), { authorization: rao });
  expect(res.status).toBe(200);
}

describe('deeply nested JSON is refused at every door', () => {
  let requestId = '';
  beforeAll(() => {
    requestId = insertRow('tenant-a', 'Request', { status: 'routed', sourceText: 'x', clockEventsJson: '[]', clockVersion: 0 }).id;
  });

  it.each([
    [
      'GraphQL variables with the public API key alone',
      '/graphql',
      () => `{"query":"query ($v: String) { getPublicPortalConfig(slug: $v) }","variables":{"v":${deep(100_000)}}}`,
      () => ({ 'x-api-key': outputs.data.api_key }),
      400,
    ],
    [
      'an identity call',
      '/identity/',
      () => `{"AuthFlow":${deep(100_000)}}`,
      () => ({ 'x-amz-target': 'AWSCognitoIdentityProviderService.InitiateAuth' }),
      400,
    ],
    [
      'a JSON-text argument',
      '/graphql',
      () =>
        JSON.stringify({
          query: `mutation ($e: AWSJSON!) { recordClockEvent(requestId: "${requestId}", expectedVersion: 0, eventsJson: $e, clockStateJson: "{}") }`,
          variables: { e: deep(100_000) },
        }),
      () => ({ authorization: rao }),
      200,
    ],
    [
      'a structured JSON argument',
      '/graphql',
      () =>
        `{"query":"mutation ($e: AWSJSON) { recordClockEvent(requestId: \\"r\\", expectedVersion: 0, eventsJson: $e, clockStateJson: \\"{}\\") }","variables":{"e":${deep(70)}}}`,
      () => ({ authorization: rao }),
      400,
    ],
  ])('%s', async (_name, path, body, headers, status) => {
    const res = await post(path, body(), headers());
    expect(res.status).toBe(status);
    expect(res.text).toContain('nested more than 64 levels');
    await alive();
  });

  it('over the realtime socket, in the message and in a start payload', async () => {
    const header = `header-${Buffer.from(JSON.stringify({ Authorization: rao, host: new URL(serviceUrl).host })).toString('base64url')}`;
    const ws = new NodeWebSocket(`${serviceUrl.replace('https://', 'wss://')}/graphql/realtime`, ['graphql-ws', header]);
    const replies: string[] = [];
    ws.addEventListener('message', (m) => replies.push(String(m.data)));
    await new Promise<void>((resolve, reject) => {
      ws.addEventListener('open', () => resolve());
      ws.addEventListener('error', () => reject(new Error('socket failed')));
    });
    ws.send(JSON.stringify({ type: 'connection_init' }));
    ws.send(`{"type":"start","id":"a","payload":${deep(100_000)}}`);
    const data = JSON.stringify({ query: 'subscription { onCreateDeskEvent { id } }', variables: JSON.parse(`{"v":${deep(80)}}`) });
    ws.send(
      JSON.stringify({ type: 'start', id: 'b', payload: { data, extensions: { authorization: { Authorization: rao, host: new URL(serviceUrl).host } } } }),
    );
    await expect.poll(() => replies.filter((r) => r.includes('nested more than 64 levels')).length, { timeout: 60_000 }).toBe(2);
    ws.close();
    await alive();
  });
});

describe('resource limits', () => {
  it('refuses a document whose aliases repeat a list past the row limit', async () => {
    insertRows(
      dataDir,
      'tenant-a',
      'Exemption',
      Array.from({ length: 50 }, (_, i) => ({ label: `e${i}`, active: true })),
    );
    const aliases = Array.from({ length: 500 }, (_, i) => `a${i}: listExemptions(limit: 1000) { items { id } }`).join(' ');
    const res = await post('/graphql', JSON.stringify({ query: `{ ${aliases} }` }), { authorization: rao });
    expect(res.status).toBe(200);
    expect(res.text.length).toBeLessThan(30 << 20);
    expect(res.text).toContain('records; ask for them in several requests');
  });

  it('refuses a document whose aliases repeat one big record past the answer size cap', async () => {
    const id = insertRow('tenant-a', 'Request', { status: 'routed', sourceText: 'x'.repeat(100 << 10), clockEventsJson: '[]', clockVersion: 0 }).id;
    const aliases = Array.from({ length: 900 }, (_, i) => `a${i}: getRequest(id: "${id}") { sourceText }`).join(' ');
    const res = await post('/graphql', JSON.stringify({ query: `{ ${aliases} }` }), { authorization: rao });
    expect(res.status).toBe(200);
    expect(res.text.length).toBeLessThan(1 << 20);
    const json = JSON.parse(res.text) as { data: unknown; errors: { message: string; errorType: string }[] };
    expect(json.data).toBeNull();
    expect(json.errors[0]).toMatchObject({
      errorType: 'LimitExceededException',
      message: 'the answer would be larger than 64 MiB; ask for fewer records or fields in one request',
    });
    await alive();
  });

  it('refuses a filter of a thousand terms as bad input, not an internal failure', async () => {
    const or = Array.from({ length: 1000 }, (_, i) => `{ sourceText: { eq: "t${i}" } }`).join(', ');
    const res = await post('/graphql', JSON.stringify({ query: `{ listRequests(filter: { or: [${or}] }) { items { id } } }` }), { authorization: rao });
    const json = JSON.parse(res.text) as { errors: { message: string; errorType: string }[] };
    expect(json.errors[0]?.message).toBe('a filter may hold at most 200 terms');
  });

  it('closes a socket that never sends connection_init', async () => {
    const ws = new NodeWebSocket(`${serviceUrl.replace('https://', 'wss://')}/graphql/realtime`, ['graphql-ws']);
    const closed = new Promise<number>((r) => ws.addEventListener('close', () => r(Date.now())));
    const opened = await new Promise<number>((resolve) => ws.addEventListener('open', () => resolve(Date.now())));
    expect((await closed) - opened).toBeLessThan(30_000);
  }, 40_000);
});

describe('the command line', () => {
  it.each([
    [['serve', '--data', '/tmp/x', '--port', 'abc'], '--port: not a number: abc'],
    [['serve', '--data', '/tmp/x', '--sweep-seconds', '5s'], '--sweep-seconds: not a number: 5s'],
    [['mint-token', '--data', dataDir, '--tenant', 't', '--sub', 'u', '--expires-in', 'soon'], '--expires-in: not a number: soon'],
  ])('%j', (args, message) => {
    const run = spawnSync(bin, args, { encoding: 'utf8' });
    expect(run.status).not.toBe(0);
    expect(run.stderr).toContain(message);
  });

  it('refuses a data directory whose parent does not exist, and makes one whose parent does, owner-only', () => {
    const root = mkdtempSync(join(tmpdir(), 'ledgrove-cli-'));
    try {
      const missing = spawnSync(bin, ['tenant', 'add', '--data', join(root, 'not', 'there'), '--slug', 'cli-town', '--name', 'CLI Town'], { encoding: 'utf8' });
      expect(missing.status).not.toBe(0);
      expect(missing.stderr).toContain(`--data: the folder ${join(root, 'not')} does not exist`);
      expect(existsSync(join(root, 'not'))).toBe(false);

      const data = join(root, 'there');
      execFileSync(bin, ['tenant', 'add', '--data', data, '--slug', 'cli-town', '--name', 'CLI Town']);
      expect(statSync(data).mode & 0o077).toBe(0);
      for (const file of ['ledgrove.db', 'ledgrove.db-wal']
        .map((f) => join(data, f))
        .filter((f) => {
          try {
            return statSync(f).isFile();
          } catch {
            return false;
          }
        }))
        expect(statSync(file).mode & 0o077).toBe(0);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
});

describe('downloads stream from disk', () => {
  it('serves a 256 MiB object while the service stays near its size before', async () => {
    const size = 256 << 20;
    const staff = mintToken('tenant-a', 'hard-clerk', ['--roles', 'rao']);
    const call = async (query: string) => JSON.parse((await post('/graphql', JSON.stringify({ query }), { authorization: staff })).text);
    const requestId = insertRow('tenant-a', 'Request', { status: 'routed', sourceText: 'big', clockEventsJson: '[]' }).id;
    const made = await call(
      `mutation { createFileNode(requestId: "${requestId}", name: "big.bin", size: ${size}, contentType: "application/octet-stream") { id } }`,
    );
    const id = made.data.createFileNode.id as string;
    const put = JSON.parse((await call(`mutation { getFileUploadUrl(fileNodeId: "${id}") }`)).data.getFileUploadUrl);
    const chunk = new Uint8Array(1 << 20).fill(7);
    const body = new ReadableStream({
      start(controller) {
        for (let i = 0; i < 256; i += 1) controller.enqueue(chunk);
        controller.close();
      },
    });
    const up = await fetch(put.url, { method: 'PUT', headers: { 'content-type': 'application/octet-stream' }, body, duplex: 'half' } as RequestInit);
    expect(up.status).toBe(200);

    const pid = Number(process.env.LEDGROVE_TEST_PID);
    const rss = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
    const before = rss();
    let peak = before;
    const url = JSON.parse((await call(`mutation { getFileRenderUrl(fileNodeId: "${id}", renderKind: "download") }`)).data.getFileRenderUrl).url;
    const res = await fetch(url);
    const reader = res.body!.getReader();
    let received = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      received += value.length;
      if (received % (16 << 20) < value.length) peak = Math.max(peak, rss());
    }
    expect(received).toBe(size);
    expect(peak - before).toBeLessThan(64 << 20);
  }, 180_000);
});

describe('out of file descriptors', () => {
  it('waits instead of spinning while accept fails, and serves again once sockets close', async () => {
    const { connect } = await import('node:net');
    const standIn = await startStandIn({
      name: 'fds',
      seed: (run, root) => {
        run(['tenant', 'add', '--data', root, '--slug', 'fd-town', '--name', 'FD Town']);
      },
      serveArgs: ['--sweep-seconds', '3600'],
      wrapper: ['prlimit', '--nofile=96:96'],
      quiet: true,
    });
    const { url, dataDir: root, process: child } = standIn;
    const sockets: import('node:net').Socket[] = [];
    try {
      const port = Number(new URL(url).port);
      for (let i = 0; i < 150; i += 1) {
        const s = connect(port, '127.0.0.1');
        s.on('error', () => undefined);
        sockets.push(s);
      }
      await new Promise((r) => setTimeout(r, 1000));
      const cpu = () =>
        readFileSync(`/proc/${child.pid}/stat`, 'utf8')
          .split(') ')[1]!
          .split(' ')
          .slice(11, 13)
          .reduce((a, b) => a + Number(b), 0);
      const before = cpu();
      await new Promise((r) => setTimeout(r, 2000));
      // clock ticks of 10 ms: a spinning loop burns about 200 in two seconds
      expect(cpu() - before).toBeLessThan(60);
      for (const s of sockets) s.destroy();
      const { request } = await import('node:https');
      const ca = readFileSync(join(root, 'tls', 'ca.pem'));
      const status = () =>
        new Promise<number | null>((resolve) => {
          const req = request(`${url}/graphql`, { method: 'POST', ca, headers: { 'content-type': 'application/json' } }, (res) => {
            res.resume();
            resolve(res.statusCode ?? null);
          });
          req.on('error', () => resolve(null));
          req.end('{}');
        });
      await expect.poll(status, { timeout: 20_000 }).toBe(401);
    } finally {
      for (const s of sockets) s.destroy();
      await standIn.stop();
    }
  }, 60_000);
});
