// Redacted copies: boxes burnt into a copy of each page's pixels, written as a PNG or as
// a PDF of page images. Nothing of the source but its pixels reaches the copy.
import { PDFDocument, concatTransformationMatrix, drawObject, popGraphicsState, pushGraphicsState, type PDFRef } from 'pdf-lib';
import { sha256Hex } from './checksums';
import { encodePng } from './png';
import { RedactionError, burnInBoxes, groupBoxesPerPage, paintsPixels, type EditorBox, type PageRaster, type RasterBox } from './pageRaster';

export interface PageWithBoxes {
  page: PageRaster;
  boxes: readonly RasterBox[];
}

const DEFAULT_DPI = 150;

/** Burns into a copy, so the page the editor shows never carries boxes of a failed save. */
function burntCopy({ page, boxes }: PageWithBoxes): { rgba: Uint8Array; painted: number } {
  const rgba = page.rgba.slice();
  return { rgba, painted: burnInBoxes(page.width, page.height, rgba, boxes) };
}

/** zlib-wrapped deflate (what a PDF's FlateDecode reads) by the platform's own compressor. */
async function deflate(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

/**
 * The page's pixels as an image of the document: the colour samples and, unless every pixel
 * is opaque, the alpha as its soft mask, each deflated. This is what embedding the page's
 * PNG made, written straight from the pixels: decoding a tall page's PNG again and
 * compressing it in script took most of a long save.
 */
async function embedPixels(doc: PDFDocument, width: number, height: number, rgba: Uint8Array): Promise<PDFRef> {
  const pixels = width * height;
  const rgb = new Uint8Array(pixels * 3);
  const alpha = new Uint8Array(pixels);
  let opaque = true;
  for (let i = 0, j = 0; i < pixels; i++, j += 3) {
    const k = i * 4;
    rgb[j] = rgba[k]!;
    rgb[j + 1] = rgba[k + 1]!;
    rgb[j + 2] = rgba[k + 2]!;
    const a = rgba[k + 3]!;
    alpha[i] = a;
    if (a !== 255) opaque = false;
  }
  const image = (colorSpace: 'DeviceRGB' | 'DeviceGray', data: Uint8Array, extra: Record<string, PDFRef> = {}) =>
    doc.context.stream(data, {
      Type: 'XObject',
      Subtype: 'Image',
      Width: width,
      Height: height,
      ColorSpace: colorSpace,
      BitsPerComponent: 8,
      Filter: 'FlateDecode',
      ...extra,
    });
  const extra: Record<string, PDFRef> = {};
  if (!opaque) extra.SMask = doc.context.register(image('DeviceGray', await deflate(alpha)));
  const ref = doc.context.register(image('DeviceRGB', await deflate(rgb), extra));
  return ref;
}

export async function buildRedactedPdf(
  pages: readonly PageWithBoxes[],
  dpi: number = DEFAULT_DPI,
): Promise<{ bytes: Uint8Array<ArrayBuffer>; redactedPixels: number; redactedPages: number }> {
  if (pages.length === 0) throw new RedactionError('cannot build a redacted PDF with zero pages');
  if (!Number.isFinite(dpi) || !(dpi > 0)) throw new RedactionError(`invalid dpi ${dpi}`);
  // no producer, creator or dates: the copy says nothing but its pages
  const doc = await PDFDocument.create({ updateMetadata: false });
  let redactedPixels = 0;
  let redactedPages = 0;
  for (const item of pages) {
    const { page } = item;
    if (item.boxes.length > 0) redactedPages++;
    const { rgba, painted } = burntCopy(item);
    redactedPixels += painted;
    const image = await embedPixels(doc, page.width, page.height, rgba);
    const width = (page.width * 72) / dpi;
    const height = (page.height * 72) / dpi;
    const pdfPage = doc.addPage([width, height]);
    const name = pdfPage.node.newXObject('Im', image);
    pdfPage.pushOperators(pushGraphicsState(), concatTransformationMatrix(width, 0, 0, height, 0, 0), drawObject(name), popGraphicsState());
  }
  const saved = await doc.save();
  return { bytes: new Uint8Array(saved), redactedPixels, redactedPages };
}

export function redactImageToPng(item: PageWithBoxes): { bytes: Uint8Array<ArrayBuffer>; contentType: 'image/png'; redactedPixels: number } {
  if (item.boxes.length === 0) {
    throw new RedactionError(
      'no redaction boxes — an image redaction must remove at least one region (metadata-only strip is a distinct, explicit disposition)',
    );
  }
  const { rgba, painted } = burntCopy(item);
  return { bytes: encodePng(item.page.width, item.page.height, rgba), contentType: 'image/png', redactedPixels: painted };
}

/** Each page's converted boxes, keeping only those that paint pixels of a page that exists. */
function paintingBoxes(pages: readonly PageRaster[], boxes: readonly EditorBox[]): RasterBox[][] {
  return groupBoxesPerPage(pages, boxes).map((list, i) => list.filter((box) => paintsPixels(pages[i]!.width, pages[i]!.height, box)));
}

/** The PNG copy of a picture, an e-mail body or office text. */
export async function redactSinglePage(page: PageRaster, boxes: readonly EditorBox[]) {
  const converted = paintingBoxes([page], boxes)[0] ?? [];
  if (converted.length === 0) {
    throw new Error('no redaction boxes drawn — draw at least one box (a metadata-only strip is a distinct disposition, not a zero-box redaction)');
  }
  const { bytes, contentType, redactedPixels } = redactImageToPng({ page, boxes: converted });
  return { bytes, contentType, contentHash: await sha256Hex(bytes), size: bytes.length, redactedPixels };
}

/** The PDF copy of a rasterised PDF: every page rebuilt from its pixels, boxed or not. */
export async function redactPages(pages: readonly PageRaster[], boxes: readonly EditorBox[]) {
  if (pages.length === 0) throw new Error('cannot redact: the source rasterized to zero pages');
  const perPage = paintingBoxes(
    pages,
    boxes.filter((b) => b.width > 0 && b.height > 0),
  );
  if (perPage.every((list) => list.length === 0)) {
    throw new Error('no redaction boxes drawn — draw at least one box (or clear the file as-is instead of redacting it)');
  }
  const built = await buildRedactedPdf(
    pages.map((page, i) => ({ page, boxes: perPage[i] ?? [] })),
    pages[0]?.dpi || DEFAULT_DPI,
  );
  return {
    bytes: built.bytes,
    contentHash: await sha256Hex(built.bytes),
    size: built.bytes.length,
    redactedPixels: built.redactedPixels,
    redactedPages: built.redactedPages,
  };
}

const lastDot = (name: string) => name.lastIndexOf('.');

export function redactedPngName(name: string): string {
  const dot = lastDot(name);
  return `${dot > 0 ? name.slice(0, dot) : name} (redacted).png`;
}

/** A picture of several pages or a long text rebuilt as a PDF: "<base> (redacted).pdf". */
export function redactedPdfName(name: string): string {
  const dot = lastDot(name);
  return `${dot > 0 ? name.slice(0, dot) : name} (redacted).pdf`;
}

export function redactedCopyName(name: string): string {
  const dot = lastDot(name);
  return dot > 0 ? `${name.slice(0, dot)} (redacted)${name.slice(dot)}` : `${name} (redacted)`;
}

/**
 * A copy blacked out in another program: the original's base name, but the extension of
 * the file actually uploaded (a spreadsheet often comes back as a PDF).
 */
export function externalCopyName(originalName: string, uploadedName: string): string {
  const dot = lastDot(originalName);
  const base = dot > 0 ? originalName.slice(0, dot) : originalName;
  const uploadedDot = lastDot(uploadedName);
  return `${base} (redacted)${uploadedDot > 0 ? uploadedName.slice(uploadedDot) : ''}`;
}
