import { beforeAll, describe, expect, it, vi } from 'vitest';
import { runPresignedUpload, type PutRequest, type PutTransport } from '../../data/presignedUpload';
import { clientAs, configure, firstMessage, mintToken, serviceUrl } from './harness';
import { insertRow, ownTenant, routedOrder } from './seed';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
let alice: any;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let bob: any;
let requestId = '';
let workOrderId = '';

// its own tenant: the routing of its work order raises desk events
const T = 'tenant-uploads';

const bytes = new Uint8Array(Array.from({ length: 3000 }, (_, i) => (i * 7) % 256));

// Node has no XMLHttpRequest; the browser test runs the real one. Same request otherwise.
const sent: PutRequest[] = [];
const fetchPut: PutTransport = async (req) => {
  sent.push(req);
  const res = await fetch(req.url, { method: 'PUT', body: req.body as BodyInit, headers: req.headers });
  await res.arrayBuffer();
  return { status: res.status };
};
const altered =
  (change: (req: PutRequest) => PutRequest): PutTransport =>
  (req) =>
    fetchPut(change(req));

async function fileState(id: string): Promise<string> {
  return (await alice.models.FileNode.get({ id })).data.state;
}

async function download(id: string): Promise<Response> {
  const res = await alice.mutations.getFileRenderUrl({ fileNodeId: id, renderKind: 'download' });
  expect(res.errors).toBeUndefined();
  return fetch(JSON.parse(res.data).url);
}

const upload = (transport: PutTransport, body: Uint8Array<ArrayBuffer> = bytes) =>
  runPresignedUpload(
    { target: { kind: 'department', requestId, workOrderId }, name: 'Budget 2025 (final).pdf', contentType: 'application/pdf', body },
    { transport },
  );

beforeAll(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  ownTenant(T, 'Upload Town');
  configure(mintToken(T, 'alice', ['--groups', 'dept-responder', '--dept-scope', 'finance']));
  alice = clientAs();
  bob = clientAs(mintToken('tenant-b', 'bob', ['--groups', 'rao']));
  requestId = insertRow(T, 'Request', { status: 'intake', sourceText: 'All budget memos', clockEventsJson: '[]', appealed: false }).id;
  workOrderId = (await routedOrder(T, requestId, 'finance', 'in_progress')).id;
});

describe('the upload contract against the stand-in storage', () => {
  it('uploads through a pre-signed address and reads the bytes back unchanged', async () => {
    const done = await upload(fetchPut);
    expect(done.state).toBe('internal_pending_review');
    const put = sent.at(-1);
    expect(put?.url.startsWith(`${serviceUrl}/objects/tenant/${T}/files/${done.id}?`)).toBe(true);
    expect(put?.headers['x-amz-checksum-sha256']).toBe(Buffer.from(await crypto.subtle.digest('SHA-256', bytes)).toString('base64'));

    const res = await download(done.id);
    expect(res.status).toBe(200);
    expect(new Uint8Array(await res.arrayBuffer())).toEqual(bytes);
    expect(res.headers.get('content-type')).toBe('application/pdf');
    expect(res.headers.get('content-disposition')).toBe('attachment; filename="Budget 2025 _final_.pdf"; filename*=UTF-8\'\'Budget%202025%20%28final%29.pdf');
    expect(res.headers.get('x-content-type-options')).toBe('nosniff');
    expect(res.headers.get('content-security-policy')).toBe("sandbox; default-src 'none'");

    const record = (await alice.models.FileNode.get({ id: done.id })).data;
    expect(record).toMatchObject({ requestId, workOrderId, size: 3000, uploadedBy: 'user:alice', state: 'internal_pending_review' });
    const events = await alice.models.Event.listEventsByRequest({ requestId });
    expect(events.data.map((e: { type: string; fileNodeId: string }) => [e.type, e.fileNodeId])).toContainEqual(['file.uploaded', done.id]);
  });

  it('refuses a replayed address and keeps the first bytes', async () => {
    const done = await upload(fetchPut);
    const first = sent.at(-1) as PutRequest;
    const other = new Uint8Array(bytes.length).fill(1);
    expect((await fetchPut({ ...first, body: other })).status).toBe(409);
    expect(new Uint8Array(await (await download(done.id)).arrayBuffer())).toEqual(bytes);
  });

  const refusals: [string, PutTransport, string][] = [
    ['a tampered address', altered((r) => ({ ...r, url: r.url.replace(/files\/[^?]+/, 'files/another-file') })), 'upload failed: HTTP 403'],
    ['a forged signature', altered((r) => ({ ...r, url: r.url.replace(/sig=[^&]+/, 'sig=AAAA') })), 'upload failed: HTTP 403'],
    ['an address stretched past its expiry', altered((r) => ({ ...r, url: r.url.replace(/exp=\d+/, 'exp=9999999999') })), 'upload failed: HTTP 403'],
    ['another content type', altered((r) => ({ ...r, headers: { ...r.headers, 'Content-Type': 'text/html' } })), 'upload failed: HTTP 403'],
    ['a body whose checksum differs', altered((r) => ({ ...r, body: new Uint8Array(bytes.length) })), 'upload failed: HTTP 400'],
    [
      'a checksum header that differs',
      altered((r) => ({ ...r, headers: { ...r.headers, 'x-amz-checksum-sha256': Buffer.alloc(32).toString('base64') } })),
      'upload failed: HTTP 400',
    ],
    ['a body over the declared size', altered((r) => ({ ...r, body: new Uint8Array(bytes.length + 1) })), 'upload failed: HTTP 413'],
  ];

  it.each(refusals)('%s is refused, stores nothing and leaves the record discarded', async (_name, transport, message) => {
    const before = sent.length;
    await expect(upload(transport)).rejects.toThrow(new Error(message));
    const id = /files\/([^?]+)/.exec(sent[before]?.url ?? '')?.[1] ?? '';
    const created = (await alice.models.Event.listEventsByRequest({ requestId })).data.filter((e: { type: string }) => e.type === 'file.uploaded').at(-1);
    const fileId = id === 'another-file' ? created.fileNodeId : id;
    expect(await fileState(fileId)).toBe('discarded');
    const res = await alice.mutations.getFileRenderUrl({ fileNodeId: fileId, renderKind: 'download' });
    expect(firstMessage(res)).toMatch(/discarded|no stored bytes/);
  });

  it('answers a stale discard with the conflict text', async () => {
    const created = await alice.mutations.createFileNode({ requestId, workOrderId, name: 'x.txt', size: 1 });
    const id = created.data.id;
    const stale = await alice.mutations.transitionFileNode({ fileId: id, expectedState: 'cleared', to: 'discarded' });
    expect(firstMessage(stale)).toContain('ConditionalCheckFailed');
    const other = await alice.mutations.transitionFileNode({ fileId: id, expectedState: 'internal_pending_review', to: 'cleared' });
    // a responder discards a failed upload; deciding on the file is the reviewers'
    expect(firstMessage(other)).toContain('Not Authorized');
    expect(await fileState(id)).toBe('internal_pending_review');
  });

  it('issues addresses only for records of the caller’s tenant', async () => {
    const created = await alice.mutations.createFileNode({ requestId, workOrderId, name: 'x.txt', size: 1 });
    expect(firstMessage(await bob.mutations.getFileUploadUrl({ fileNodeId: created.data.id }))).toContain('not found');
    expect(firstMessage(await bob.mutations.createFileNode({ requestId, name: 'y.txt', size: 1 }))).toContain('not found');
  });
});

describe('cross-origin rules of the object path', () => {
  it('answers the upload preflight and lets the page read a refusal', async () => {
    const path = `${serviceUrl}/objects/tenant/tenant-a/files/f?m=PUT&exp=1&sig=x`;
    const pre = await fetch(path, {
      method: 'OPTIONS',
      headers: {
        origin: 'ledgrove://localhost',
        'access-control-request-method': 'PUT',
        'access-control-request-headers': 'content-type,x-amz-checksum-sha256',
      },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers.get('access-control-allow-headers')).toBe('content-type, x-amz-checksum-sha256');
    const refused = await fetch(path, { method: 'PUT', headers: { origin: 'ledgrove://localhost', 'content-type': 'text/plain' }, body: 'x' });
    expect(refused.status).toBe(403);
    expect(refused.headers.get('access-control-allow-origin')).toBe('ledgrove://localhost');
    const foreign = await fetch(path, { method: 'PUT', headers: { origin: 'https://evil.example' }, body: 'x' });
    expect(foreign.status).toBe(403);
    expect(foreign.headers.get('access-control-allow-origin')).toBeNull();
  });
});
