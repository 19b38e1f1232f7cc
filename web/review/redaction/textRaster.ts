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

async function rasterizeLines(lines: string[], platform: RasterPlatform): Promise<{ page: PageRaster; truncated: boolean }> {
  const { pageWidth, margin, lineHeight, textWidth, heightCap, font } = TEXT_RASTER;
  await platform.fontReady(font);
  const measurer = requireContext(platform, 1, 1);
  measurer.font = font;
  const measure = (text: string) => measurer.measureText(text).width;
  const wrapped: string[] = [];
  // one line past what fits is enough to know the page is cut
  for (let i = 0; i < lines.length && wrapped.length <= MAX_LINES; i++) wrapped.push(...wrapTextLines(lines[i] ?? '', textWidth, measure));
  if (wrapped.length === 0) wrapped.push('');

  const truncated = 2 * margin + wrapped.length * lineHeight > heightCap;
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
  const page = { width: pageWidth, height, rgba, displayWidth: pageWidth / TEXT_RASTER.scale, displayHeight: height / TEXT_RASTER.scale, dpi: TEXT_RASTER.dpi };
  return { page, truncated };
}

/** The body as a page; `truncated` when the height cap cut the text. */
export function rasterizeEmailText(bytes: Uint8Array, platform: RasterPlatform = browserRasterPlatform): Promise<{ page: PageRaster; truncated: boolean }> {
  return rasterizeLines(emailTextLines(bytes), platform);
}

export async function rasterizeOfficeText(
  office: OfficeText,
  platform: RasterPlatform = browserRasterPlatform,
): Promise<{ page: PageRaster; kind: OfficeKind; empty: boolean; truncated: boolean }> {
  const { page, truncated } = await rasterizeLines(officeTextLines(office), platform);
  const empty = office.kind === 'unknown' || office.blocks.every((b) => b.trim() === '');
  return { page, kind: office.kind, empty, truncated };
}
