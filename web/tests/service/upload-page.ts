// Bundled into the page of the browser upload test: the real uploader with the real
// XMLHttpRequest, against the started service.
import { Amplify } from 'aws-amplify';
import { dataClient } from '../../data/dataClient';
import { runPresignedUpload, type UploadProgress } from '../../data/presignedUpload';

export interface PageUploadResult {
  id?: string;
  error?: string;
  state?: string | null;
  progress: UploadProgress[];
  readBack?: boolean;
}

declare global {
  interface Window {
    ledgroveUploadTest: {
      configure(outputs: unknown, token: string): void;
      upload(args: { requestId: string; workOrderId: string; tamper: boolean }): Promise<PageUploadResult>;
    };
  }
}

const jwt = (token: string) => ({
  payload: JSON.parse(atob((token.split('.')[1] ?? '').replace(/-/g, '+').replace(/_/g, '/'))) as Record<string, string>,
  toString: () => token,
});

// Alters the address the uploader was issued, below the uploader, to see a refusal arrive.
const realOpen = XMLHttpRequest.prototype.open;
let tamper = false;
XMLHttpRequest.prototype.open = function (this: XMLHttpRequest, method: string, url: string | URL) {
  const target = tamper ? String(url).replace(/sig=[^&]+/, 'sig=AAAA') : String(url);
  realOpen.call(this, method, target, true);
};

window.ledgroveUploadTest = {
  configure(outputs, token) {
    Amplify.configure(outputs as Parameters<typeof Amplify.configure>[0], {
      Auth: { tokenProvider: { getTokens: async () => ({ accessToken: jwt(token) }) } },
    });
  },
  async upload({ requestId, workOrderId, tamper: alter }) {
    tamper = alter;
    const body = new Blob([new Uint8Array(Array.from({ length: 200_000 }, (_, i) => (i * 31) % 256))], { type: 'application/pdf' });
    const progress: UploadProgress[] = [];
    const result: PageUploadResult = { progress };
    try {
      const done = await runPresignedUpload(
        { target: { kind: 'department', requestId, workOrderId }, name: 'scan.pdf', contentType: 'application/pdf', body },
        { onProgress: (p) => progress.push(p) },
      );
      result.id = done.id;
      const link = await dataClient().mutations.getFileRenderUrl({ fileNodeId: done.id, renderKind: 'download' });
      const url = JSON.parse(link.data ?? '{}').url as string;
      const back = new Uint8Array(await (await fetch(url)).arrayBuffer());
      const sent = new Uint8Array(await body.arrayBuffer());
      result.readBack = back.length === sent.length && back.every((b, i) => b === sent[i]);
    } catch (e) {
      result.error = (e as Error).message;
    }
    const created = await dataClient().models.FileNode.list({ filter: { requestId: { eq: requestId } } });
    result.state = created.data?.at(-1)?.state ?? null;
    return result;
  },
};
