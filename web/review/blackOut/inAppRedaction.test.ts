import { PDFDocument } from 'pdf-lib';
import { describe, expect, it } from 'vitest';
import type { PageRaster } from '../redaction/pageRaster';
import { buildRedactedCopy, openForRedaction, UnreadablePictureError, type OpenedForRedaction } from './inAppRedaction';

const page = (height = 8): PageRaster => ({
  width: 16,
  height,
  rgba: new Uint8Array(16 * height * 4).fill(255),
  displayWidth: 8,
  displayHeight: height / 2,
  dpi: 72,
});
const opened = (over: Partial<OpenedForRedaction>): OpenedForRedaction => ({ kind: 'email', pages: [page()], truncated: false, empty: false, ...over });
const box = (pageIndex: number) => ({ pageIndex, x: 1, y: 1, width: 2, height: 1, exemptionId: null });

describe('the copy of a text black-out', () => {
  it('keeps a one-page body a PNG, and writes a longer body whole as a PDF of all its pages', async () => {
    const single = await buildRedactedCopy(opened({}), [box(0)], {}, () => null, 'note.eml');
    expect([single.name, single.contentType, single.disposition.method]).toEqual(['note (redacted).png', 'image/png', 'email-body-rebuild-png']);

    const paged = await buildRedactedCopy(opened({ pages: [page(), page(), page(4)] }), [box(2)], {}, () => null, 'thread.eml');
    expect([paged.name, paged.contentType]).toEqual(['thread (redacted).pdf', 'application/pdf']);
    expect(paged.disposition).toMatchObject({ method: 'email-body-rebuild-pdf', pages: 3, redactedPages: 1, redactions: [{ pageIndex: 2 }] });
    const pdf = await PDFDocument.load(paged.bytes);
    // one CSS pixel to the point: 8 wide, each page as tall as it is shown
    expect(pdf.getPages().map((p) => [p.getWidth(), p.getHeight()])).toEqual([
      [8, 4],
      [8, 4],
      [8, 2],
    ]);
    await expect(buildRedactedCopy(opened({ pages: [page(), page()] }), [], {}, () => null, 'thread.eml')).rejects.toThrow('no redaction boxes drawn');
  });

  it('refuses an office document the height cap would cut', async () => {
    await expect(buildRedactedCopy(opened({ kind: 'office', officeKind: 'docx', truncated: true }), [box(0)], {}, () => null, 'long.docx')).rejects.toThrow(
      'too long to black out here',
    );
  });
});

describe('opening a picture', () => {
  it('tells a picture that cannot be decoded here from a failure to fetch it', async () => {
    const source = { url: 'https://objects.test/x', contentType: 'image/tiff', watermarked: false, expiresIn: 60 };
    // a TIFF whose first page lies past its bytes
    const damaged = new Uint8Array([0x49, 0x49, 42, 0, 0xff, 0xff, 0, 0]);
    const opening = openForRedaction('image', 'f1', () => Promise.resolve({ source, bytes: damaged }));
    await expect(opening).rejects.toBeInstanceOf(UnreadablePictureError);
    await expect(opening).rejects.toThrow('this TIFF picture is damaged');
    const unreachable = openForRedaction('image', 'f1', () => Promise.reject(new Error('failed to fetch redaction source: HTTP 403')));
    await expect(unreachable).rejects.not.toBeInstanceOf(UnreadablePictureError);
  });
});
