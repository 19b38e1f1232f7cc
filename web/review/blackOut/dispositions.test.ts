import { describe, expect, it } from 'vitest';
import {
  areasBlackedOut,
  chosenCopyRefusal,
  EMPTY_COPY_REFUSAL,
  EXTERNAL_ATTESTATION_TEXT,
  externalDisposition,
  NO_ATTESTATION_REFUSAL,
  NO_HASH_REFUSAL,
  selectedFileText,
  VIDEO_SAVE_REFUSAL,
} from './dispositions';

const HASH = 'a'.repeat(64);

describe('the external-tool record', () => {
  it('refuses without the tick or the copy hash, before anything else', () => {
    expect(() => externalDisposition({ attested: false, tool: '', redactedContentHash: HASH })).toThrow(NO_ATTESTATION_REFUSAL);
    expect(() => externalDisposition({ attested: true, tool: '' })).toThrow(NO_HASH_REFUSAL);
  });

  it('carries the sentence, a trimmed tool only when given, and the source hash only when downloaded here', () => {
    expect(externalDisposition({ attested: true, tool: '   ', redactedContentHash: HASH })).toEqual({
      v: 1,
      method: 'external-tool',
      contentRemovalVerifiedByProduct: false,
      attestation: { statement: EXTERNAL_ATTESTATION_TEXT },
      redactedContentHash: HASH,
    });
    const full = externalDisposition({ attested: true, tool: '  PDF Studio ', sourceContentHash: 'b'.repeat(64), redactedContentHash: HASH });
    expect(full.attestation).toEqual({ statement: EXTERNAL_ATTESTATION_TEXT, tool: 'PDF Studio' });
    expect(full.sourceContentHash).toBe('b'.repeat(64));
  });
});

describe('the chosen copy', () => {
  it.each([
    ['clip.mov', '', 10, VIDEO_SAVE_REFUSAL],
    ['clip.bin', 'video/mp4', 10, VIDEO_SAVE_REFUSAL],
    ['report.pdf', 'application/pdf', 0, EMPTY_COPY_REFUSAL],
    ['report.pdf', 'application/pdf', 10, undefined],
  ])('%s (%s, %d bytes)', (name, type, size, refusal) => {
    expect(chosenCopyRefusal({ name, type, size })).toBe(refusal);
  });
});

describe('dialog texts', () => {
  it('counts areas and groups the chosen size in thousands', () => {
    expect([0, 1, 2].map(areasBlackedOut)).toEqual(['0 areas blacked out', '1 area blacked out', '2 areas blacked out']);
    expect(selectedFileText('copy.pdf', 1234567)).toBe('Selected: copy.pdf (1,234,567 bytes)');
  });
});
