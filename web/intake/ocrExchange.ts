// Text recognition of a scanned PDF through the hosted service: an upload token and
// address (`getIntakeOcrUploadUrl`), one PUT, then the recognised text (`ocrIntakeArtifact`).
// The exchange itself is the data layer's reduced upload form; this names it for intake.
import { uploadForOcr, type UploadOptions } from '../data/presignedUpload';

/** Recognised text (at most 200,000 characters); rejects with the failing step's text. */
export function ocrIntakeFile(file: Blob, options: UploadOptions = {}): Promise<string> {
  return uploadForOcr(file, options);
}
