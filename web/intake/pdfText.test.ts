import { deflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { imagePdf, textPdf } from '../tests/support/intakePdf';
import { extractPdfText, readPdfTextLayer, type PdfJsLoader } from './pdfText';

// Node has no module workers; pdf.js's own build for it runs the same parser in-process.
const nodePdfJs: PdfJsLoader = () => import('pdfjs-dist/legacy/build/pdf.mjs');
const blob = (bytes: Uint8Array) => new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/pdf' });

describe('the PDF text layer', () => {
  it('joins items with spaces, drops empty pages and separates pages with a blank line', async () => {
    const pdf = textPdf([['Request for records', 'Board minutes (2024)'], [], ['  Thank you  ']]);
    expect(await readPdfTextLayer(blob(pdf), nodePdfJs)).toEqual({ text: 'Request for records Board minutes (2024)\n\nThank you', pageCount: 3 });
  });

  it('reads nothing from a scanned page and rejects bytes that are no PDF', async () => {
    const white = deflateSync(new Uint8Array(100 * 130).fill(255));
    expect(await extractPdfText(blob(imagePdf(100, 130, white)), nodePdfJs)).toBe('');
    await expect(extractPdfText(blob(new TextEncoder().encode('From: a@b.org\n\nnot a pdf')), nodePdfJs)).rejects.toThrow();
  });
});
