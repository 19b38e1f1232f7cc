import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeDataClient } from '../tests/support/fakeDataClient';
import {
  CANCELLED,
  NETWORK_ERROR,
  runPresignedUpload,
  uploadBrandingImage,
  uploadForOcr,
  xhrPut,
  type CustodyTarget,
  type PutTransport,
  formatBytes,
  formatUploadProgress,
  uploadWithProgress,
} from './presignedUpload';

const fake = fakeDataClient();
vi.mock('aws-amplify/data', () => ({ generateClient: () => fake.client }));
afterEach(() => fake.reset());

const bytes = new TextEncoder().encode('hello');
const HELLO_SHA = '2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824';

function serviceAnswers(url = 'https://svc.test/objects/tenant/t/files/f1?sig=x') {
  fake.on('mutations.createFileNode', async () => ({ data: { id: 'f1', state: 'internal_pending_review' } }));
  fake.on('mutations.createRedactedArtifact', async () => ({ data: { id: 'r1' } }));
  fake.on('mutations.getFileUploadUrl', async () => ({ data: JSON.stringify({ url, checksumSha256: 'LPJNul+wow4m6DsqxbninhsWHlwfp0JecwQzYpOLmCQ=' }) }));
  fake.on('mutations.transitionFileNode', async () => ({ data: '{}' }));
}

const answering = (status: number): PutTransport => vi.fn(async () => ({ status }));
const dept: CustodyTarget = { kind: 'department', requestId: 'req-1', workOrderId: 'wo-1' };

describe('runPresignedUpload', () => {
  it('creates the record with the hash, PUTs with the issued headers and keeps the record', async () => {
    serviceAnswers();
    const transport = answering(200);
    const progress = vi.fn();
    const done = await runPresignedUpload({ target: dept, name: 'a.pdf', contentType: 'application/pdf', body: bytes }, { transport, onProgress: progress });
    expect(done).toEqual({ id: 'f1', state: 'internal_pending_review', contentHash: HELLO_SHA });
    expect(fake.callsOf('mutations.createFileNode')).toEqual([
      [{ requestId: 'req-1', workOrderId: 'wo-1', name: 'a.pdf', contentType: 'application/pdf', size: 5, contentHash: HELLO_SHA }],
    ]);
    expect(transport).toHaveBeenCalledWith({
      url: 'https://svc.test/objects/tenant/t/files/f1?sig=x',
      body: bytes,
      headers: { 'Content-Type': 'application/pdf', 'x-amz-checksum-sha256': 'LPJNul+wow4m6DsqxbninhsWHlwfp0JecwQzYpOLmCQ=' },
      onProgress: progress,
    });
    expect(fake.callsOf('mutations.transitionFileNode')).toEqual([]);
  });

  it('counts a record without a state as pending review', async () => {
    serviceAnswers();
    fake.on('mutations.createFileNode', async () => ({ data: { id: 'f1' } }));
    const done = await runPresignedUpload({ target: dept, name: 'a', body: bytes }, { transport: answering(500) }).catch((e: Error) => e.message);
    expect(done).toBe('upload failed: HTTP 500');
    expect(fake.callsOf('mutations.transitionFileNode')[0]).toEqual([{ fileId: 'f1', expectedState: 'internal_pending_review', to: 'discarded' }]);
  });

  const failures: [string, () => void, PutTransport, string][] = [
    ['a refused PUT', serviceAnswers, answering(403), 'upload failed: HTTP 403'],
    ['a network error', serviceAnswers, vi.fn(() => Promise.reject(new Error(NETWORK_ERROR))), NETWORK_ERROR],
    ['a cancelled PUT', serviceAnswers, vi.fn(() => Promise.reject(new Error(CANCELLED))), CANCELLED],
    [
      'an address refused with a message',
      () => {
        serviceAnswers();
        fake.on('mutations.getFileUploadUrl', async () => ({ errors: [{ message: 'only a file pending review takes an upload' }] }));
      },
      answering(200),
      'only a file pending review takes an upload',
    ],
    [
      'an address refused without one',
      () => {
        serviceAnswers();
        fake.on('mutations.getFileUploadUrl', async () => ({ errors: [{}] }));
      },
      answering(200),
      'upload URL failed',
    ],
    [
      'an answer without url',
      () => {
        serviceAnswers();
        fake.on('mutations.getFileUploadUrl', async () => ({ data: '{"checksumSha256":"x"}' }));
      },
      answering(200),
      'no upload URL issued',
    ],
  ];

  it.each(failures)('discards the new record after %s and reports the original failure', async (_name, arrange, transport, message) => {
    arrange();
    fake.on('mutations.transitionFileNode', async () => ({ errors: [{ message: 'ConditionalCheckFailed' }] }));
    await expect(runPresignedUpload({ target: { ...dept, kind: 'watched-folder' }, name: 'a', body: bytes }, { transport })).rejects.toThrow(
      new Error(message),
    );
    expect(fake.callsOf('mutations.transitionFileNode')).toEqual([[{ fileId: 'f1', expectedState: 'internal_pending_review', to: 'discarded' }]]);
  });

  it.each([
    ['create refused', { errors: [{ message: '' }] }, 'create failed'],
    ['no id back', { data: {} }, 'file node missing from response'],
  ])('fails without a record to discard when %s', async (_name, answer, message) => {
    serviceAnswers();
    fake.on('mutations.createFileNode', async () => answer);
    await expect(runPresignedUpload({ target: dept, name: 'a', body: bytes }, { transport: answering(200) })).rejects.toThrow(message);
    expect(fake.callsOf('mutations.getFileUploadUrl')).toEqual([]);
    expect(fake.callsOf('mutations.transitionFileNode')).toEqual([]);
  });

  it.each([
    [
      'intake original',
      { kind: 'intake-original', requestId: 'req-1' } as CustodyTarget,
      'artifact upload failed: HTTP 403',
      'artifact node create failed',
      'no artifact upload URL issued',
    ],
    [
      'redacted copy',
      { kind: 'redacted-copy', originalId: 'f0' } as CustodyTarget,
      'redacted-artifact upload failed: HTTP 403',
      'createRedactedArtifact failed',
      'no upload URL issued for the redacted artifact',
    ],
  ])('%s: its own texts and no discard', async (_name, target, httpText, createText, noUrlText) => {
    serviceAnswers();
    await expect(runPresignedUpload({ target, name: 'a.pdf', body: bytes }, { transport: answering(403) })).rejects.toThrow(httpText);
    fake.on('mutations.getFileUploadUrl', async () => ({ data: '{}' }));
    await expect(runPresignedUpload({ target, name: 'a.pdf', body: bytes }, { transport: answering(200) })).rejects.toThrow(noUrlText);
    fake.on('mutations.createFileNode', async () => ({ errors: [{}] }));
    fake.on('mutations.createRedactedArtifact', async () => ({ errors: [{}] }));
    await expect(runPresignedUpload({ target, name: 'a.pdf', body: bytes }, { transport: answering(200) })).rejects.toThrow(createText);
    expect(fake.callsOf('mutations.transitionFileNode')).toEqual([]);
  });

  it('sends an intake original with the e-mail channel and a redacted copy as a PDF of the original', async () => {
    serviceAnswers();
    const transport = answering(200);
    await runPresignedUpload({ target: { kind: 'intake-original', requestId: 'req-1' }, name: 'm.eml', body: bytes }, { transport });
    expect(fake.callsOf('mutations.createFileNode')[0]?.[0]).toMatchObject({ requestId: 'req-1', channel: 'email' });
    await runPresignedUpload({ target: { kind: 'redacted-copy', originalId: 'f0' }, name: 'r.pdf', body: bytes }, { transport });
    expect(fake.callsOf('mutations.createRedactedArtifact')[0]?.[0]).toEqual({
      originalId: 'f0',
      contentHash: HELLO_SHA,
      size: 5,
      name: 'r.pdf',
      contentType: 'application/pdf',
    });
  });
});

describe('reduced forms', () => {
  it('branding: only Content-Type, and both addresses required', async () => {
    fake.on('mutations.getBrandingUploadUrl', async () => ({ data: '{"url":"https://put","publicUrl":"https://pub/logo.png","key":"k"}' }));
    const transport = answering(200);
    await expect(uploadBrandingImage({ kind: 'logo', contentType: 'image/png', body: bytes }, { transport })).resolves.toEqual({
      publicUrl: 'https://pub/logo.png',
      key: 'k',
    });
    expect(vi.mocked(transport).mock.calls[0]?.[0].headers).toEqual({ 'Content-Type': 'image/png' });
    await expect(uploadBrandingImage({ kind: 'logo', contentType: 'image/png', body: bytes }, { transport: answering(400) })).rejects.toThrow(
      'upload failed: HTTP 400',
    );
    fake.on('mutations.getBrandingUploadUrl', async () => ({ data: '{"url":"https://put"}' }));
    await expect(uploadBrandingImage({ kind: 'logo', contentType: 'image/png', body: bytes }, { transport })).rejects.toThrow('no upload URL issued');
  });

  it('OCR: the answer type or PDF, its own failure text, at most 200,000 characters back', async () => {
    fake.on('mutations.getIntakeOcrUploadUrl', async () => ({ data: '{"url":"https://put","token":"tok"}' }));
    fake.on('mutations.ocrIntakeArtifact', async () => ({ data: JSON.stringify({ text: 'x'.repeat(200_005) }) }));
    const transport = answering(200);
    expect(await uploadForOcr(bytes, { transport })).toHaveLength(200_000);
    expect(vi.mocked(transport).mock.calls[0]?.[0].headers).toEqual({ 'Content-Type': 'application/pdf' });
    expect(fake.callsOf('mutations.ocrIntakeArtifact')).toEqual([[{ op: 'ocr', token: 'tok' }]]);
    await expect(uploadForOcr(bytes, { transport: answering(502) })).rejects.toThrow('OCR upload failed: HTTP 502');
    fake.on('mutations.getIntakeOcrUploadUrl', async () => ({ data: '{"url":"https://put"}' }));
    await expect(uploadForOcr(bytes, { transport })).rejects.toThrow('no OCR upload URL issued');
  });
});

// A scripted XMLHttpRequest: records what the uploader asks of it and plays one outcome.
class ScriptedXhr {
  static last: ScriptedXhr | undefined;
  static outcome: (x: ScriptedXhr) => void = () => undefined;
  method = '';
  url = '';
  headers: Record<string, string> = {};
  status = 0;
  body: unknown;
  upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  ontimeout: (() => void) | null = null;
  onabort: (() => void) | null = null;
  aborted = false;
  constructor() {
    ScriptedXhr.last = this;
  }
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: unknown) {
    this.body = body;
    queueMicrotask(() => ScriptedXhr.outcome(this));
  }
  abort() {
    this.aborted = true;
    this.onabort?.();
  }
}

describe('xhrPut', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('PUTs the body with the headers and reports progress, with and without a total', async () => {
    vi.stubGlobal('XMLHttpRequest', ScriptedXhr);
    ScriptedXhr.outcome = (x) => {
      x.upload.onprogress?.({ lengthComputable: true, loaded: 2, total: 5 });
      x.upload.onprogress?.({ lengthComputable: false, loaded: 5, total: 0 });
      x.status = 204;
      x.onload?.();
    };
    const progress = vi.fn();
    await expect(xhrPut({ url: 'https://u', body: bytes, headers: { 'Content-Type': 'text/plain' }, onProgress: progress })).resolves.toEqual({ status: 204 });
    expect(ScriptedXhr.last).toMatchObject({ method: 'PUT', url: 'https://u', headers: { 'Content-Type': 'text/plain' }, body: bytes });
    expect(progress.mock.calls).toEqual([[{ loaded: 2, total: 5 }], [{ loaded: 5 }]]);
  });

  it.each([
    ['a network failure', (x: ScriptedXhr) => x.onerror?.(), NETWORK_ERROR],
    ['a timeout', (x: ScriptedXhr) => x.ontimeout?.(), NETWORK_ERROR],
  ])('rejects %s with the fixed text', async (_name, outcome, message) => {
    vi.stubGlobal('XMLHttpRequest', ScriptedXhr);
    ScriptedXhr.outcome = outcome;
    await expect(xhrPut({ url: 'https://u', body: bytes, headers: {} })).rejects.toThrow(message);
  });

  it('aborts on the signal, also one raised before sending', async () => {
    vi.stubGlobal('XMLHttpRequest', ScriptedXhr);
    ScriptedXhr.outcome = () => undefined;
    const controller = new AbortController();
    const pending = xhrPut({ url: 'https://u', body: bytes, headers: {}, signal: controller.signal });
    controller.abort();
    await expect(pending).rejects.toThrow(CANCELLED);
    expect(ScriptedXhr.last?.aborted).toBe(true);
    ScriptedXhr.last = undefined;
    await expect(xhrPut({ url: 'https://u', body: bytes, headers: {}, signal: controller.signal })).rejects.toThrow(CANCELLED);
    expect(ScriptedXhr.last).toBeUndefined();
  });
});

describe('sizes and progress in words', () => {
  it.each<[number, string]>([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1_572_864, '1.5 MB'],
    [157_286_400, '150 MB'],
    [1024 ** 5 * 2, '2048 TB'],
  ])('formatBytes(%s) is %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it('gives the total only when it is known', () => {
    expect([formatUploadProgress(512, 2048), formatUploadProgress(512), formatUploadProgress(0, 0)]).toEqual(['512 B of 2 KB', '512 B', '0 B']);
  });

  it('reports the whole size once the PUT succeeds, and the status text when it does not', async () => {
    const seen: unknown[] = [];
    const body = new Uint8Array(10);
    await uploadWithProgress('https://u', body, { headers: {}, onProgress: (p) => seen.push(p), transport: async () => ({ status: 200 }) });
    expect(seen).toEqual([{ loaded: 10, total: 10 }]);
    await expect(uploadWithProgress('https://u', body, { transport: async () => ({ status: 403 }) })).rejects.toThrow('upload failed: HTTP 403');
  });
});
