// Registers a blacked-out copy beside its original and uploads its bytes, through the one
// pre-signed upload contract. A failed upload is not discarded here: the service pairs a
// copy only once its bytes are stored, so saving again simply registers a new one.
import { runPresignedUpload, type UploadOptions } from '../../data/presignedUpload';
import type { MetadataDisposition } from '../metadata/hiddenInfo';

export interface RedactedCopyRegistration {
  originalId: string;
  bytes: Uint8Array<ArrayBuffer>;
  /** SHA-256 hex of exactly `bytes` */
  contentHash: string;
  size: number;
  name?: string;
  contentType?: string;
  metadataDisposition?: MetadataDisposition;
}

/** The new copy's id. */
export async function saveRedactedArtifact(reg: RedactedCopyRegistration, options: UploadOptions = {}): Promise<string> {
  // nothing is registered unless the bytes and their hash exist
  if (reg.size === 0 || reg.bytes.byteLength !== reg.size) throw new Error('the redacted copy is empty');
  if (!/^[0-9a-f]{64}$/.test(reg.contentHash)) throw new Error('cannot save: the redacted artifact has no content hash');
  const uploaded = await runPresignedUpload(
    {
      target: {
        kind: 'redacted-copy',
        originalId: reg.originalId,
        ...(reg.metadataDisposition ? { metadataDispositionJson: JSON.stringify(reg.metadataDisposition) } : {}),
      },
      name: reg.name ?? '',
      contentType: reg.contentType ?? 'application/pdf',
      body: reg.bytes,
    },
    options,
  );
  return uploaded.id;
}
