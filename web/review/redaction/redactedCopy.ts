// Redacted copies: boxes burnt into a copy of each page's pixels, written as a PNG or as
// a PDF of page images. Nothing of the source but its pixels reaches the copy.
import { PDFDocument } from 'pdf-lib';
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
    const image = await doc.embedPng(encodePng(page.width, page.height, rgba));
    const width = (page.width * 72) / dpi;
    const height = (page.height * 72) / dpi;
    doc.addPage([width, height]).drawImage(image, { x: 0, y: 0, width, height });
    // written into the document now, so this page's decoded pixels go before the next
    await image.embed();
  }
  const saved = await doc.save();
  return { bytes: new Uint8Array(saved), redactedPixels, redactedPages };
}

export function redactImageToPng(item: PageWithBoxes): { bytes: Uint8Array<ArrayBuffer>; contentType: 'image/png'; redactedPixels: number } {
  if (item.boxes.length === 0) {
    throw new RedactionError('no redaction boxes — an image redaction must remove at least one region (metadata-only strip is a distinct, explicit disposition)');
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
  return { bytes: built.bytes, contentHash: await sha256Hex(built.bytes), size: built.bytes.length, redactedPixels: built.redactedPixels, redactedPages: built.redactedPages };
}

const lastDot = (name: string) => name.lastIndexOf('.');

export function redactedPngName(name: string): string {
  const dot = lastDot(name);
  return `${dot > 0 ? name.slice(0, dot) : name} (redacted).png`;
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
