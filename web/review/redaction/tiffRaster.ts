// TIFF pictures (often multi-page scans) as page rasters: the web view decodes no TIFF,
// so the decoder is a library of its own, loaded on the first TIFF only.
import type { PageRaster } from './pageRaster';
import { RedactionError } from './pageRaster';

/** Pages past this many, or a page chain that loops back, mark the file as damaged. */
const MAX_PAGES = 1000;
/** A page, or all pages together, larger than this (in pixels) is refused before any pixels are allocated. */
const MAX_PIXELS = 200_000_000;
const DISPLAY_CAP = 1000;

export function isTiff(bytes: Uint8Array, contentType: string): boolean {
  const sig = Array.from(bytes.subarray(0, 4)).join(',');
  return /^image\/tiff?$/i.test(contentType.trim()) || sig === '73,73,42,0' || sig === '77,77,0,42';
}

/**
 * Walks the chain of image directories as the decoder will, so that a damaged or hostile
 * file (a chain that loops, or runs past the bytes) is refused instead of looping.
 */
function checkPageChain(bytes: Uint8Array): void {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 8) throw new RedactionError('this TIFF picture is damaged: it is too short');
  const mark = String.fromCharCode(bytes[0] ?? 0, bytes[1] ?? 0);
  if (mark !== 'II' && mark !== 'MM') throw new RedactionError('this TIFF picture is damaged: it has no byte-order mark');
  const le = mark === 'II';
  const seen = new Set<number>();
  for (let offset = view.getUint32(4, le); offset !== 0;) {
    if (seen.has(offset) || seen.size >= MAX_PAGES || offset + 2 > bytes.length)
      throw new RedactionError('this TIFF picture is damaged: its pages cannot be read');
    seen.add(offset);
    const entries = view.getUint16(offset, le);
    const next = offset + 2 + entries * 12;
    if (next + 4 > bytes.length) throw new RedactionError('this TIFF picture is damaged: its pages cannot be read');
    offset = view.getUint32(next, le);
  }
}

const first = (v: unknown): number | undefined => (Array.isArray(v) && typeof v[0] === 'number' ? v[0] : undefined);

/** Every page of a TIFF picture, in order, at its full size (thumbnails skipped). */
export async function rasterizeTiff(bytes: Uint8Array<ArrayBuffer>): Promise<PageRaster[]> {
  checkPageChain(bytes);
  const UTIF = (await import('utif2')).default;
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  // a reduced-resolution copy of another page (its subfile type says so) is not a page
  const directories = UTIF.decode(buffer).filter(
    (ifd) => first(ifd['t256']) !== undefined && first(ifd['t257']) !== undefined && ((first(ifd['t254']) ?? 0) & 1) === 0,
  );
  const total = directories.reduce((n, ifd) => n + (first(ifd['t256']) ?? 0) * (first(ifd['t257']) ?? 0), 0);
  if (total > MAX_PIXELS) throw new RedactionError('this TIFF picture is too large to black out here — use another program');
  const pages: PageRaster[] = [];
  for (const ifd of directories) {
    const width = first(ifd['t256']) ?? 0;
    const height = first(ifd['t257']) ?? 0;
    if (!(width > 0) || !(height > 0)) throw new Error('image decoded to zero size');
    UTIF.decodeImage(buffer, ifd);
    const rgba = UTIF.toRGBA8(ifd);
    if (rgba.length !== width * height * 4) throw new RedactionError('this TIFF page could not be decoded — use another program');
    const displayWidth = Math.min(width, DISPLAY_CAP);
    pages.push({ width, height, rgba, displayWidth, displayHeight: (height * displayWidth) / width, dpi: 72 });
  }
  if (pages.length === 0) throw new RedactionError('this TIFF picture holds no pages');
  return pages;
}
