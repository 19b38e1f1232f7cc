// The one way file bytes reach object storage: a custody record, a pre-signed address
// from the service, one PUT, and for department and watched-folder uploads the discard
// of the new record when anything after its creation fails.
import type { FileNode } from './models.generated';
import { customMutations } from './customMutations';
import { dataClient, jsonRecord, raiseOnErrors, textMember, type OperationResult } from './dataClient';

export type UploadBody = Blob | ArrayBuffer | Uint8Array<ArrayBuffer>;

export interface UploadProgress {
  loaded: number;
  /** Absent when the platform cannot tell. */
  total?: number;
}

export interface PutRequest {
  url: string;
  body: UploadBody;
  headers: Readonly<Record<string, string>>;
  onProgress?: (progress: UploadProgress) => void;
  signal?: AbortSignal;
}

/** The transport answers the HTTP status, or rejects with `NETWORK_ERROR` / `CANCELLED`. */
export type PutTransport = (request: PutRequest) => Promise<{ status: number }>;

export const NETWORK_ERROR = 'upload failed: network error';
export const CANCELLED = 'upload was cancelled';

/** The page's transport: XMLHttpRequest, because only it reports upload progress. */
export const xhrPut: PutTransport = (request) =>
  new Promise((resolve, reject) => {
    if (request.signal?.aborted) {
      reject(new Error(CANCELLED));
      return;
    }
    const xhr = new XMLHttpRequest();
    xhr.open('PUT', request.url);
    for (const [name, value] of Object.entries(request.headers)) xhr.setRequestHeader(name, value);
    xhr.upload.onprogress = (e) => request.onProgress?.(e.lengthComputable ? { loaded: e.loaded, total: e.total } : { loaded: e.loaded });
    xhr.onload = () => resolve({ status: xhr.status });
    xhr.onerror = () => reject(new Error(NETWORK_ERROR));
    xhr.ontimeout = () => reject(new Error(NETWORK_ERROR));
    xhr.onabort = () => reject(new Error(CANCELLED));
    request.signal?.addEventListener('abort', () => xhr.abort(), { once: true });
    xhr.send(request.body);
  });

export interface UploadOptions {
  onProgress?: (progress: UploadProgress) => void;
  signal?: AbortSignal;
  /** Tests outside a browser hand in another transport; the page always uses `xhrPut`. */
  transport?: PutTransport;
}

/**
 * PUTs the bytes; any status 200-299 is success. `prefix` starts the HTTP failure text
 * ("upload failed: HTTP 403"); the network and cancel texts are the same for every caller.
 */
export async function putPresigned(
  url: string,
  body: UploadBody,
  headers: Readonly<Record<string, string>>,
  prefix: string,
  options: UploadOptions = {},
): Promise<void> {
  const transport = options.transport ?? xhrPut;
  const { status } = await transport({
    url,
    body,
    headers,
    ...(options.onProgress ? { onProgress: options.onProgress } : {}),
    ...(options.signal ? { signal: options.signal } : {}),
  });
  if (status < 200 || status > 299) throw new Error(`${prefix}: HTTP ${status}`);
}

export interface ProgressUploadOptions extends UploadOptions {
  headers?: Readonly<Record<string, string>>;
  /** Starts the HTTP failure text; "upload failed" unless a caller has its own. */
  prefix?: string;
}

/** One PUT with progress; on success it reports the whole size as sent. */
export async function uploadWithProgress(url: string, body: UploadBody, options: ProgressUploadOptions = {}): Promise<void> {
  const { headers = {}, prefix = 'upload failed', ...rest } = options;
  await putPresigned(url, body, headers, prefix, rest);
  const size = sizeOf(body);
  options.onProgress?.({ loaded: size, total: size });
}

function sizeOf(body: UploadBody): number {
  return body instanceof Blob ? body.size : body.byteLength;
}

/** Lower-case hex SHA-256 of the bytes, or undefined when the platform cannot hash. */
export async function sha256Hex(body: UploadBody): Promise<string | undefined> {
  try {
    const bytes = body instanceof Blob ? await body.arrayBuffer() : body;
    const digest = await crypto.subtle.digest('SHA-256', bytes);
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
  } catch {
    return undefined;
  }
}

/** Which custody record the bytes get; each kind has its texts and its failure rule. */
export type CustodyTarget =
  | { kind: 'department'; requestId: string; workOrderId: string }
  | { kind: 'watched-folder'; requestId: string; workOrderId: string }
  | { kind: 'intake-original'; requestId: string }
  | { kind: 'redacted-copy'; originalId: string; metadataDispositionJson?: string | object };

/** The pre-signed upload contract: what is uploaded, and where its custody record goes. */
export interface PresignedUpload {
  target: CustodyTarget;
  name: string;
  contentType?: string;
  body: UploadBody;
}

interface CallerTexts {
  create: string;
  missingId: string;
  urlFailed: string;
  noUrl: string;
  httpPrefix: string;
  discardOnFailure: boolean;
}

const RECORD_FILE: CallerTexts = {
  create: 'create failed',
  missingId: 'file node missing from response',
  urlFailed: 'upload URL failed',
  noUrl: 'no upload URL issued',
  httpPrefix: 'upload failed',
  discardOnFailure: true,
};

export const CALLER_TEXTS: Readonly<Record<CustodyTarget['kind'], CallerTexts>> = {
  department: RECORD_FILE,
  'watched-folder': RECORD_FILE,
  // attached after the request exists; a failure only warns, so nothing is discarded
  'intake-original': {
    create: 'artifact node create failed',
    missingId: 'artifact node missing from response',
    urlFailed: 'artifact upload URL failed',
    noUrl: 'no artifact upload URL issued',
    httpPrefix: 'artifact upload failed',
    discardOnFailure: false,
  },
  'redacted-copy': {
    create: 'createRedactedArtifact failed',
    missingId: 'redacted artifact id missing from response',
    urlFailed: 'upload URL failed',
    noUrl: 'no upload URL issued for the redacted artifact',
    httpPrefix: 'redacted-artifact upload failed',
    discardOnFailure: false,
  },
};

export interface UploadedFile {
  id: string;
  state: string;
  /** the hash the record was created with, when the platform could compute it */
  contentHash?: string;
}

function createRecord(upload: PresignedUpload, size: number, hash: string | undefined): Promise<OperationResult<FileNode>> {
  const t = upload.target;
  if (t.kind === 'redacted-copy') {
    return customMutations.createRedactedArtifact({
      originalId: t.originalId,
      contentHash: hash ?? '',
      size,
      ...(upload.name === '' ? {} : { name: upload.name }),
      contentType: upload.contentType ?? 'application/pdf',
      ...(t.metadataDispositionJson === undefined ? {} : { metadataDispositionJson: t.metadataDispositionJson as string }),
    });
  }
  return customMutations.createFileNode({
    requestId: t.requestId,
    ...(t.kind === 'intake-original' ? { channel: 'email' } : { workOrderId: t.workOrderId }),
    name: upload.name,
    ...(upload.contentType ? { contentType: upload.contentType } : {}),
    size,
    ...(hash === undefined ? {} : { contentHash: hash }),
  });
}

/** Runs the whole contract; resolves to the new record, or rejects with the step's text. */
export async function runPresignedUpload(upload: PresignedUpload, options: UploadOptions = {}): Promise<UploadedFile> {
  const texts = CALLER_TEXTS[upload.target.kind];
  const size = sizeOf(upload.body);
  const hash = await sha256Hex(upload.body);
  const created = await createRecord(upload, size, hash);
  raiseOnErrors(created, texts.create);
  const id = created.data?.id;
  if (!id) throw new Error(texts.missingId);
  const state = created.data?.state || 'internal_pending_review';
  try {
    const issued = await dataClient().mutations.getFileUploadUrl({ fileNodeId: id });
    raiseOnErrors(issued, texts.urlFailed);
    const answer = jsonRecord(issued.data);
    const url = textMember(answer, 'url');
    if (url === undefined) throw new Error(texts.noUrl);
    const checksum = textMember(answer, 'checksumSha256');
    const headers: Record<string, string> = {};
    if (upload.contentType) headers['Content-Type'] = upload.contentType;
    else if (upload.target.kind === 'redacted-copy') headers['Content-Type'] = 'application/pdf';
    if (checksum !== undefined) headers['x-amz-checksum-sha256'] = checksum;
    await uploadWithProgress(url, upload.body, { ...options, headers, prefix: texts.httpPrefix });
  } catch (failure) {
    if (texts.discardOnFailure) {
      try {
        await customMutations.transitionFileNode({ fileId: id, expectedState: state, to: 'discarded' });
      } catch {
        // best effort: the original failure is what the user needs to see
      }
    }
    throw failure;
  }
  return { id, state, ...(hash === undefined ? {} : { contentHash: hash }) };
}

export interface BrandingUpload {
  kind: string;
  contentType: string;
  body: UploadBody;
}

export interface BrandingUploaded {
  publicUrl: string;
  key?: string;
  contentType?: string;
  size?: number;
}

/** The reduced form for portal and letterhead images: no custody record, only Content-Type. */
export async function uploadBrandingImage(upload: BrandingUpload, options: UploadOptions = {}): Promise<BrandingUploaded> {
  const size = sizeOf(upload.body);
  const issued = await dataClient().mutations.getBrandingUploadUrl({ kind: upload.kind, contentType: upload.contentType, size });
  raiseOnErrors(issued, 'upload URL failed');
  const answer = jsonRecord(issued.data);
  const url = textMember(answer, 'url');
  const publicUrl = textMember(answer, 'publicUrl');
  if (url === undefined || publicUrl === undefined) throw new Error('no upload URL issued');
  await putPresigned(url, upload.body, { 'Content-Type': upload.contentType }, 'upload failed', options);
  const key = textMember(answer, 'key');
  const contentType = textMember(answer, 'contentType');
  const issuedSize = answer['size'];
  return {
    publicUrl,
    ...(key === undefined ? {} : { key }),
    ...(contentType === undefined ? {} : { contentType }),
    ...(typeof issuedSize === 'number' ? { size: issuedSize } : {}),
  };
}

export const OCR_TEXT_LIMIT = 200_000;

/** The reduced form for a scanned PDF at intake: upload, then read its recognised text. */
export async function uploadForOcr(pdf: UploadBody, options: UploadOptions = {}): Promise<string> {
  const client = dataClient();
  const issued = await client.mutations.getIntakeOcrUploadUrl({ op: 'sign', size: sizeOf(pdf) });
  raiseOnErrors(issued, 'OCR upload URL failed');
  const answer = jsonRecord(issued.data);
  const url = textMember(answer, 'url');
  const token = textMember(answer, 'token');
  if (url === undefined || token === undefined) throw new Error('no OCR upload URL issued');
  const contentType = textMember(answer, 'contentType') ?? 'application/pdf';
  await putPresigned(url, pdf, { 'Content-Type': contentType }, 'OCR upload failed', options);
  const recognised = await client.mutations.ocrIntakeArtifact({ op: 'ocr', token });
  raiseOnErrors(recognised, 'OCR failed');
  const text = jsonRecord(recognised.data)['text'];
  return typeof text === 'string' ? text.slice(0, OCR_TEXT_LIMIT) : '';
}

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

export function formatBytes(n: number): string {
  if (!Number.isFinite(n) || n <= 0) return '0 B';
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const whole = unit <= 1 || value >= 100;
  return `${whole ? Math.round(value) : value.toFixed(1)} ${BYTE_UNITS[unit]}`;
}

export function formatUploadProgress(loaded: number, total?: number | null): string {
  if (total === undefined || total === null || !(total > 0)) return formatBytes(loaded);
  return `${formatBytes(loaded)} of ${formatBytes(total)}`;
}
