// E-mail bodies and office text drawn as one tall page in a monospaced font, so the
// reviewer can box what must go and the copy is written from pixels alone.
import type { OfficeKind, OfficeText } from '../containers/officeText';
import { emailTextLines, officeTextLines } from '../containers/textLines';
import type { PageRaster } from './pageRaster';
import { readPixels, requireContext, type RasterPlatform, browserRasterPlatform } from './rasterPlatform';

export const TEXT_RASTER = {
  scale: 2,
  pageWidth: 1600,
  margin: 48,
  lineHeight: 40,
  textWidth: 1504,
  heightCap: 40_000,
  font: '28px "IBM Plex Mono", ui-monospace, monospace',
  background: '#ffffff',
  ink: '#1a2238',
  dpi: 72,
} as const;

// Browsers refuse surfaces much taller than 32,767 pixels, so a tall page is drawn in bands.
const BAND_HEIGHT = 8192;

/** The line broken to fit `maxWidth`; white space at a break does not start the next line. */
export function wrapTextLines(line: string, maxWidth: number, measure: (text: string) => number): string[] {
  if (line === '') return [''];
  const out: string[] = [];
  let current = '';
  for (const run of line.match(/\s+|\S+/g) ?? []) {
    if (measure(run) > maxWidth) {
      if (current !== '') out.push(current);
      let piece = '';
      for (const ch of run) {
        if (piece !== '' && measure(piece + ch) > maxWidth) {
          out.push(piece);
          piece = ch;
        } else {
          piece += ch;
        }
      }
      current = piece;
    } else if (current !== '' && measure(current + run) > maxWidth) {
      out.push(current);
      current = run.trimStart();
    } else {
      current += run;
    }
  }
  out.push(current);
  return out;
}

const MAX_LINES = Math.floor((TEXT_RASTER.heightCap - 2 * TEXT_RASTER.margin) / TEXT_RASTER.lineHeight);

/**
 * Lines on each further page of a text too long for one: the page stays within what a
 * browser can show as one surface (32,767 pixels) and what PDF viewers open as one page
 * (200 inches at the copy's 144 dpi).
 */
export const CONTINUED_PAGE_LINES = 500;

function wrapAll(lines: readonly string[], measure: (text: string) => number, enough: number): string[] {
  const wrapped: string[] = [];
  for (let i = 0; i < lines.length && wrapped.length <= enough; i++) wrapped.push(...wrapTextLines(lines[i] ?? '', TEXT_RASTER.textWidth, measure));
  if (wrapped.length === 0) wrapped.push('');
  return wrapped;
}

/** One page of already wrapped lines, as many as fit under the height cap. */
function drawPage(wrapped: readonly string[], platform: RasterPlatform): PageRaster {
  const { pageWidth, margin, lineHeight, heightCap, font } = TEXT_RASTER;
  const height = Math.min(2 * margin + wrapped.length * lineHeight, heightCap);
  const drawn = Math.min(wrapped.length, Math.floor((height - margin) / lineHeight));
  const rgba = new Uint8Array(pageWidth * height * 4);
  for (let top = 0; top < height; top += BAND_HEIGHT) {
    const band = Math.min(BAND_HEIGHT, height - top);
    const ctx = requireContext(platform, pageWidth, band);
    ctx.fillStyle = TEXT_RASTER.background;
    ctx.fillRect(0, 0, pageWidth, band);
    ctx.font = font;
    ctx.fillStyle = TEXT_RASTER.ink;
    ctx.textBaseline = 'top';
    for (let i = 0; i < drawn; i++) {
      const y = margin + i * lineHeight - top;
      const line = wrapped[i] ?? '';
      if (line !== '' && y < band && y + lineHeight > 0) ctx.fillText(line, margin, y);
    }
    rgba.set(readPixels(ctx, pageWidth, band), top * pageWidth * 4);
  }
  return { width: pageWidth, height, rgba, displayWidth: pageWidth / TEXT_RASTER.scale, displayHeight: height / TEXT_RASTER.scale, dpi: TEXT_RASTER.dpi };
}

async function measurerFor(platform: RasterPlatform): Promise<(text: string) => number> {
  await platform.fontReady(TEXT_RASTER.font);
  const measurer = requireContext(platform, 1, 1);
  measurer.font = TEXT_RASTER.font;
  return (text: string) => measurer.measureText(text).width;
}

/**
 * The body on pages: one page when it fits under the height cap, as always; a longer body
 * continues on further pages of `CONTINUED_PAGE_LINES` lines each, so nothing is cut.
 */
export async function rasterizeEmailText(bytes: Uint8Array, platform: RasterPlatform = browserRasterPlatform): Promise<{ pages: PageRaster[] }> {
  const wrapped = wrapAll(emailTextLines(bytes), await measurerFor(platform), Number.POSITIVE_INFINITY);
  if (wrapped.length <= MAX_LINES) return { pages: [drawPage(wrapped, platform)] };
  const pages: PageRaster[] = [];
  for (let from = 0; from < wrapped.length; from += CONTINUED_PAGE_LINES) pages.push(drawPage(wrapped.slice(from, from + CONTINUED_PAGE_LINES), platform));
  return { pages };
}

/** Office text on one page; `truncated` when the height cap cut it (such a page is not saved). */
export async function rasterizeOfficeText(
  office: OfficeText,
  platform: RasterPlatform = browserRasterPlatform,
): Promise<{ page: PageRaster; kind: OfficeKind; empty: boolean; truncated: boolean }> {
  // one line past what fits is enough to know the page is cut
  const wrapped = wrapAll(officeTextLines(office), await measurerFor(platform), MAX_LINES);
  const truncated = wrapped.length > MAX_LINES;
  const page = drawPage(wrapped, platform);
  const empty = office.kind === 'unknown' || office.blocks.every((b) => b.trim() === '');
  return { page, kind: office.kind, empty, truncated };
}
