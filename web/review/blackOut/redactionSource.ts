// The original a black-out is drawn from: a logged, short-lived address of its bytes as
// stored (never the stamped review copy), and the bytes themselves.
import { dataClient, jsonRecord, raiseOnErrors } from '../../data/dataClient';
import type { FileAccessUrl } from '../fileRender';

export interface RedactionSource {
  source: FileAccessUrl;
  bytes: Uint8Array<ArrayBuffer>;
}

type SourceCall = (args: { fileNodeId: string }) => Promise<{
  data?: string | null;
  errors?: readonly { message?: string | null }[] | null;
}>;

export interface SourceDeps {
  call: SourceCall;
  fetch: (url: string) => Promise<Response>;
}

const defaultDeps = (): SourceDeps => ({
  call: (args) => dataClient().mutations.getRedactionSourceUrl(args),
  fetch: (url) => fetch(url, { credentials: 'omit', cache: 'no-store' }),
});

export async function fetchRedactionSource(fileId: string, deps: SourceDeps = defaultDeps()): Promise<RedactionSource> {
  const result = await deps.call({ fileNodeId: fileId });
  raiseOnErrors(result, 'redaction source failed');
  if (result.data === undefined || result.data === null) throw new Error('no redaction-source URL returned');
  const data = jsonRecord(result.data);
  const url = typeof data.url === 'string' && data.url !== '' ? data.url : undefined;
  if (url === undefined) throw new Error('redaction-source response missing url');
  const source: FileAccessUrl = {
    url,
    contentType: typeof data.contentType === 'string' && data.contentType !== '' ? data.contentType : 'application/pdf',
    watermarked: typeof data.watermarked === 'boolean' ? data.watermarked : false,
    expiresIn: typeof data.expiresIn === 'number' && Number.isFinite(data.expiresIn) ? data.expiresIn : 0,
  };
  const response = await deps.fetch(url);
  if (!response.ok) throw new Error(`failed to fetch redaction source: HTTP ${response.status}`);
  return { source, bytes: new Uint8Array(await response.arrayBuffer()) };
}
