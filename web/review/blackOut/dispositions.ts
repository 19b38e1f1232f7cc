// The records a blacked-out copy is registered with, and the checks that refuse a save
// before anything is sent.
import type { OfficeKind } from '../containers/officeText';
import type { EmailMetadataDisposition, ExternalToolMetadataDisposition, OfficeMetadataDisposition } from '../metadata/hiddenInfo';
import type { RedactionBox } from '../redaction/pageRaster';
import { isVideoFile } from '../reviewQueue';

export const EXTERNAL_ATTESTATION_TEXT =
  'I redacted this file in an external tool and performed true content removal on the released version. This product did not perform or verify the removal; I am accountable for it.';

export const VIDEO_CHOICE_REFUSAL = 'Video redaction is not supported — video is review / release / withhold only. Choose the non-video redacted artifact.';
export const VIDEO_SAVE_REFUSAL =
  'video redaction is not supported — video is review / release / withhold only; this file cannot be uploaded as a redacted artifact';
export const EMPTY_COPY_REFUSAL = 'the chosen redacted file is empty';
export const NO_ATTESTATION_REFUSAL =
  'cannot save: the external-redaction attestation has not been confirmed — there is no automatic removal guarantee for an externally-redacted file, so the reviewer must attest to it';
export const NO_HASH_REFUSAL = 'cannot save: the redacted artifact has no content hash';

export function emailDisposition(
  redactedPixels: number,
  redactions: RedactionBox[],
  paged?: { pages: number; redactedPages: number },
): EmailMetadataDisposition {
  const base = { v: 1, textLayerRemoved: true, bodySourceType: 'text/plain', redactedPixels, redactions } as const;
  return paged ? { ...base, method: 'email-body-rebuild-pdf', ...paged } : { ...base, method: 'email-body-rebuild-png' };
}

export const OFFICE_TOO_LONG_REFUSAL = 'this document is too long to black out here: its text would be cut short — use another program instead';

export function officeDisposition(officeKind: Exclude<OfficeKind, 'unknown'>, redactedPixels: number, redactions: RedactionBox[]): OfficeMetadataDisposition {
  return {
    v: 1,
    method: 'office-body-rebuild-png',
    officeKind,
    textLayerRemoved: true,
    contentRemovalVerifiedByProduct: true,
    redactedPixels,
    redactions,
  };
}

export interface ExternalAttestation {
  attested: boolean;
  tool: string;
  /** the original's hash, only when it was downloaded in this dialog */
  sourceContentHash?: string;
  redactedContentHash?: string;
}

/** The `external-tool` record; refuses without the tick or without the copy's hash. */
export function externalDisposition(a: ExternalAttestation): ExternalToolMetadataDisposition {
  if (!a.attested) throw new Error(NO_ATTESTATION_REFUSAL);
  if (!a.redactedContentHash) throw new Error(NO_HASH_REFUSAL);
  const tool = a.tool.trim();
  return {
    v: 1,
    method: 'external-tool',
    contentRemovalVerifiedByProduct: false,
    attestation: { statement: EXTERNAL_ATTESTATION_TEXT, ...(tool === '' ? {} : { tool }) },
    ...(a.sourceContentHash ? { sourceContentHash: a.sourceContentHash } : {}),
    redactedContentHash: a.redactedContentHash,
  };
}

/** Why a chosen file cannot be saved as the copy, checked before anything is sent. */
export function chosenCopyRefusal(file: { name: string; type: string; size: number }): string | undefined {
  if (isVideoFile({ name: file.name, contentType: file.type })) return VIDEO_SAVE_REFUSAL;
  if (file.size === 0) return EMPTY_COPY_REFUSAL;
  return undefined;
}

export const areasBlackedOut = (n: number): string => `${n} ${n === 1 ? 'area' : 'areas'} blacked out`;

/** Asked before a dialog's unsaved boxes are dropped; none when there are none. */
export const discardBoxesQuestion = (n: number): string | null => (n === 0 ? null : `Discard ${n} ${n === 1 ? 'box' : 'boxes'}?`);

/** "Selected: <name> (<size> bytes)", the size grouped in thousands. */
export const selectedFileText = (name: string, size: number): string => `Selected: ${name} (${size.toLocaleString('en-US')} bytes)`;
