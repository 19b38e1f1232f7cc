import { PDFDict, PDFDocument, PDFName, PDFNumber, PDFRawStream, type PDFRef, StandardFonts } from 'pdf-lib';
import { inflateSync } from 'node:zlib';
import { beforeAll, describe, expect, it } from 'vitest';
import { nodeRasterPlatform } from './fixtures/nodeRasterPlatform';
import type { EditorBox, PageRaster } from './pageRaster';
import { rasterizePdf } from './pdfRaster';
import { buildRedactedPdf, externalCopyName, redactImageToPng, redactPages, redactSinglePage, redactedCopyName, redactedPngName } from './redactedCopy';

const PHRASE = 'Informant Zebulon Quarrington';
const AUTHOR = 'Marguerite Vantongeren';
const XMP_MARKER = 'xmp-marker-4471';

/** Three US Letter pages; the phrase on page 2, with an Author and an XMP packet naming both. */
async function sourcePdf(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= 3; n++) {
    const page = doc.addPage([612, 792]);
    page.drawText(n === 2 ? PHRASE : `Page ${n} of the minutes`, { x: 72, y: 700, size: 14, font });
  }
  doc.setAuthor(AUTHOR);
  const xmp = `<x:xmpmeta xmlns:x="adobe:ns:meta/"><dc:creator>${AUTHOR}</dc:creator><dc:description>${XMP_MARKER} ${PHRASE}</dc:description></x:xmpmeta>`;
  const stream = doc.context.stream(xmp, { Type: 'Metadata', Subtype: 'XML' });
  doc.catalog.set(PDFName.of('Metadata'), doc.context.register(stream));
  return doc.save();
}

const latin1 = (bytes: Uint8Array) => Buffer.from(bytes).toString('latin1');

/** Every object of the file as text, streams inflated; image data apart, since it is pixels. */
function objectsAsText(doc: PDFDocument): { text: string; images: PDFRawStream[] } {
  let text = '';
  const images: PDFRawStream[] = [];
  for (const [, object] of doc.context.enumerateIndirectObjects()) {
    if (!(object instanceof PDFRawStream)) {
      text += `${object.toString()}\n`;
      continue;
    }
    text += `${object.dict.toString()}\n`;
    if (object.dict.get(PDFName.of('Subtype')) === PDFName.of('Image')) images.push(object);
    else text += latin1(object.dict.get(PDFName.of('Filter')) ? inflateSync(object.contents) : object.contents);
  }
  return { text, images };
}

describe('the redacted PDF', () => {
  let pages: PageRaster[];
  beforeAll(async () => {
    pages = await rasterizePdf(await sourcePdf(), nodeRasterPlatform);
  }, 300_000);
  // over the phrase on page 2, in PDF points from the top
  const box: EditorBox = { pageIndex: 1, x: 60, y: 80, width: 260, height: 25, exemptionId: null };

  it('rasterises US Letter pages at 144 dpi, shown at their size in points', () => {
    expect(pages.map((p) => [p.width, p.height, p.displayWidth, p.displayHeight, p.dpi])).toEqual(Array(3).fill([1224, 1584, 612, 792, 144]));
  });

  it('holds nothing of the source but the pixels: no phrase, metadata, font or text operator', async () => {
    const before = pages.map((p) => p.rgba.slice());
    const result = await redactPages(pages, [box]);
    expect([result.redactedPages, result.redactedPixels, result.size]).toEqual([1, 520 * 50, result.bytes.length]);
    expect(result.contentHash).toMatch(/^[0-9a-f]{64}$/);
    // the pages the editor shows are untouched by the save
    expect(pages.every((p, i) => Buffer.from(p.rgba).equals(before[i]!))).toBe(true);

    const out = await PDFDocument.load(result.bytes, { updateMetadata: false });
    expect(out.getPages().map((p) => [p.getWidth(), p.getHeight()])).toEqual(Array(3).fill([612, 792]));
    expect(out.getAuthor()).toBeUndefined();
    const { text, images } = objectsAsText(out);
    for (const gone of [PHRASE, 'Zebulon', AUTHOR, XMP_MARKER, '/Metadata', '/Author', '/Type /Font', '/BaseFont', '/FontFile', 'BT', 'Tj']) {
      expect(text).not.toContain(gone);
    }
    expect(latin1(result.bytes)).not.toContain('Zebulon');
    for (const image of images) expect(latin1(inflateSync(image.contents))).not.toContain('Zebulon');
  }, 300_000);

  it('paints the box opaque black and leaves every other pixel as rendered', async () => {
    const source = pages[1]!;
    const { bytes } = await redactPages(pages, [box]);
    const out = await PDFDocument.load(bytes);
    const stream = (object: unknown) => {
      const found = out.context.lookup(object as PDFRef);
      return found instanceof PDFRawStream ? found : undefined;
    };
    const xobjects = out.getPage(1).node.Resources()?.lookup(PDFName.of('XObject'), PDFDict);
    const image = stream(xobjects?.get(xobjects.keys()[0]!));
    expect(image?.dict.lookup(PDFName.of('Width'), PDFNumber).asNumber()).toBe(1224);
    // an opaque page carries no soft mask
    const smask = stream(image?.dict.get(PDFName.of('SMask')));
    const rgb = inflateSync(image!.contents);
    const alpha = smask ? inflateSync(smask.contents) : new Uint8Array(1224 * 1584).fill(255);

    const inBox = (x: number, y: number) => x >= 120 && x < 640 && y >= 160 && y < 210;
    let inked = 0;
    const wrong: string[] = [];
    for (let y = 0; y < 1584; y++) {
      for (let x = 0; x < 1224; x++) {
        const i = y * 1224 + x;
        const boxed = inBox(x, y);
        const want = (k: number) => (boxed ? (k === 3 ? 255 : 0) : source.rgba[i * 4 + k]);
        const got = (k: number) => (k === 3 ? alpha[i] : rgb[i * 3 + k]);
        if (boxed && source.rgba[i * 4] !== 255) inked++;
        if ([0, 1, 2, 3].some((k) => want(k) !== got(k)) && wrong.length < 3) wrong.push(`${x},${y}`);
      }
    }
    expect(wrong).toEqual([]);
    // the phrase was there to cover
    expect(inked).toBeGreaterThan(1000);
  }, 300_000);
});

describe('saving a redaction', () => {
  const page = (width = 4, height = 4, dpi = 72): PageRaster => ({
    width,
    height,
    rgba: new Uint8Array(width * height * 4).fill(200),
    displayWidth: width,
    displayHeight: height,
    dpi,
  });
  const box = (pageIndex: number, x = 0, width = 2): EditorBox => ({ pageIndex, x, y: 0, width, height: 2 });

  it('writes a single page as a PNG of its pixels with the boxes burnt in', async () => {
    const result = await redactSinglePage(page(), [box(0, 1)]);
    expect([result.contentType, result.redactedPixels, result.size]).toEqual(['image/png', 4, result.bytes.length]);
    expect(redactImageToPng({ page: page(), boxes: [{ x: 1, y: 0, width: 2, height: 2 }] }).bytes).toEqual(result.bytes);
  });

  it('rebuilds pages without boxes too, each at its size in points for the dpi', async () => {
    const { bytes, redactedPages } = await buildRedactedPdf([
      { page: page(300, 150), boxes: [] },
      { page: page(300, 150), boxes: [{ x: 0, y: 0, width: 1, height: 1 }] },
    ]);
    const out = await PDFDocument.load(bytes);
    expect(out.getPages().map((p) => [p.getWidth(), p.getHeight()])).toEqual(Array(2).fill([144, 72]));
    expect(redactedPages).toBe(1);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ['no pages to redact', () => redactPages([], [box(0)]), 'cannot redact: the source rasterized to zero pages'],
    [
      'only zero-size boxes',
      () => redactPages([page()], [box(0, 0, 0)]),
      'no redaction boxes drawn — draw at least one box (or clear the file as-is instead of redacting it)',
    ],
    ['only boxes on pages that do not exist', () => redactPages([page()], [box(3)]), 'no redaction boxes drawn'],
    ['only boxes outside the page', () => redactPages([page()], [box(0, 50)]), 'no redaction boxes drawn'],
    [
      'a single page with nothing that paints',
      () => redactSinglePage(page(), [box(0, 0, 0), box(1), box(0, -10)]),
      'no redaction boxes drawn — draw at least one box (a metadata-only strip is a distinct disposition, not a zero-box redaction)',
    ],
    [
      'a picture with no boxes',
      async () => redactImageToPng({ page: page(), boxes: [] }),
      'no redaction boxes — an image redaction must remove at least one region (metadata-only strip is a distinct, explicit disposition)',
    ],
    ['a PDF of no pages', () => buildRedactedPdf([]), 'cannot build a redacted PDF with zero pages'],
    ['a dpi of 0', () => buildRedactedPdf([{ page: page(), boxes: [] }], 0), 'invalid dpi 0'],
  ])('refuses %s', async (_case, save, message) => {
    await expect(save()).rejects.toThrow(message);
  });

  it('refuses an empty save before touching the pixels', async () => {
    const broken = { ...page(), rgba: new Uint8Array(3) };
    await expect(redactPages([broken], [box(0, 0, 0)])).rejects.toThrow('no redaction boxes drawn');
  });
});

describe('names of redacted copies', () => {
  it.each([
    ['scan.jpeg', 'scan (redacted).png', 'scan (redacted).jpeg'],
    ['minutes.2024.pdf', 'minutes.2024 (redacted).png', 'minutes.2024 (redacted).pdf'],
    ['README', 'README (redacted).png', 'README (redacted)'],
    ['.hidden', '.hidden (redacted).png', '.hidden (redacted)'],
  ])('%s', (name, png, copy) => {
    expect([redactedPngName(name), redactedCopyName(name)]).toEqual([png, copy]);
  });

  it.each([
    ['ledger.xlsx', 'ledger-clean.pdf', 'ledger (redacted).pdf'],
    ['scan.tiff', 'scan.final.PNG', 'scan (redacted).PNG'],
    ['README', 'cleaned.txt', 'README (redacted).txt'],
    ['memo.docx', 'no-extension', 'memo (redacted)'],
    ['memo.docx', '.profile', 'memo (redacted)'],
  ])('a copy from another program: %s uploaded as %s', (original, uploaded, expected) => {
    expect(externalCopyName(original, uploaded)).toBe(expected);
  });
});
