// The render address of a file: a stamped preview or a download, as the service issues it.
import { dataClient, jsonRecord, raiseOnErrors } from '../data/dataClient';

export interface FileAccessUrl {
  url: string;
  contentType: string;
  watermarked: boolean;
  expiresIn: number;
  warning?: string;
}

export type RenderKind = 'preview' | 'download';
export const PREVIEW_UNAVAILABLE = 'preview-unavailable';

type RenderCall = (args: { fileNodeId: string; renderKind: RenderKind }) => Promise<{
  data?: string | null;
  errors?: readonly { message?: string | null }[] | null;
}>;

const defaultRender: RenderCall = (args) => dataClient().mutations.getFileRenderUrl(args);

export async function requestFileRender(fileId: string, renderKind: RenderKind = 'preview', render: RenderCall = defaultRender): Promise<FileAccessUrl> {
  const result = await render({ fileNodeId: fileId, renderKind });
  raiseOnErrors(result, 'render failed');
  if (result.data === undefined || result.data === null) throw new Error('no render URL returned');
  const data = jsonRecord(result.data);
  const text = (key: string) => (typeof data[key] === 'string' && data[key] !== '' ? (data[key] as string) : undefined);
  const url = text('url');
  const warning = text('warning');
  const watermarked = typeof data.watermarked === 'boolean' ? data.watermarked : undefined;
  const expiresIn = typeof data.expiresIn === 'number' && Number.isFinite(data.expiresIn) ? data.expiresIn : 0;
  if (url === undefined) {
    if (warning === undefined) throw new Error('render response missing url');
    return {
      url: '',
      contentType: text('contentType') ?? 'application/octet-stream',
      watermarked: watermarked ?? false,
      expiresIn,
      warning,
    };
  }
  const out: FileAccessUrl = {
    url,
    contentType: text('contentType') ?? 'application/pdf',
    watermarked: watermarked ?? true,
    expiresIn,
  };
  if (warning !== undefined) out.warning = warning;
  return out;
}
