import { describe, expect, it } from 'vitest';
import { nodeRasterPlatform } from './fixtures/nodeRasterPlatform';
import type { PageRaster } from './pageRaster';
import { CONTINUED_PAGE_LINES, TEXT_RASTER, rasterizeEmailText, rasterizeOfficeText, wrapTextLines } from './textRaster';

// ten units a character, so widths can be read off the text
const measure = (text: string) => [...text].length * 10;

/** The rows holding any pixel that is not the white background. */
function inkedRows(page: PageRaster): number[] {
  const pixels = new Uint32Array(page.rgba.buffer, page.rgba.byteOffset, page.rgba.byteLength / 4);
  const rows: number[] = [];
  for (let y = 0; y < page.height; y++) {
    for (let x = y * page.width, end = x + page.width; x < end; x++) {
      if (pixels[x] !== 0xffffffff) {
        rows.push(y);
        break;
      }
    }
  }
  return rows;
}

const lines = (n: number, text = (i: number) => `line ${i}`) => new TextEncoder().encode(Array.from({ length: n }, (_, i) => text(i)).join('\n'));

describe('wrapTextLines', () => {
  it.each([
    ['an empty line', '', ['']],
    ['a line that fits', 'the clerk', ['the clerk']],
    ['words at the width', 'aaaa bbbb cccc', ['aaaa bbbb ', 'cccc']],
    ['spaces that fall at a break', 'aaaaaaaa      bb', ['aaaaaaaa', 'bb']],
    ['a word wider than the line, between others', 'ab ' + 'x'.repeat(25) + ' cd', ['ab ', 'xxxxxxxxxx', 'xxxxxxxxxx', 'xxxxx cd']],
    ['characters outside the basic plane', '😀'.repeat(12), ['😀'.repeat(10), '😀😀']],
  ])('%s', (_case, line, expected) => {
    expect(wrapTextLines(line, 100, measure)).toEqual(expected);
  });
});

describe('text pages', () => {
  it('draws an empty body as a 1600 x 136 white page of one empty line', async () => {
    const { pages } = await rasterizeEmailText(new Uint8Array(), nodeRasterPlatform);
    const [page] = pages as [PageRaster];
    expect(pages).toHaveLength(1);
    expect({ ...page, rgba: undefined }).toEqual({ width: 1600, height: 136, rgba: undefined, displayWidth: 800, displayHeight: 68, dpi: 72 });
    expect(page.rgba.length).toBe(1600 * 136 * 4);
    expect(inkedRows(page)).toEqual([]);
  });

  it('draws each line in the text colour inside its line box, below the top margin', async () => {
    const [page] = (await rasterizeEmailText(lines(3), nodeRasterPlatform)).pages as [PageRaster];
    expect(page.height).toBe(96 + 3 * 40);
    const rows = inkedRows(page);
    expect(rows[0]).toBeGreaterThanOrEqual(48);
    expect(rows.at(-1)).toBeLessThan(48 + 3 * 40);
    // the darkest pixel is the ink colour #1a2238
    let darkest = 255 * 3;
    let ink: number[] = [];
    for (let i = 0; i < page.rgba.length; i += 4) {
      const sum = page.rgba[i]! + page.rgba[i + 1]! + page.rgba[i + 2]!;
      if (sum < darkest) [darkest, ink] = [sum, [...page.rgba.subarray(i, i + 4)]];
    }
    expect(ink).toEqual([0x1a, 0x22, 0x38, 255]);
  });

  it('wraps a long line with the drawing font: a word wider than the text width goes over several lines', async () => {
    const [page] = (await rasterizeEmailText(new TextEncoder().encode('x'.repeat(200)), nodeRasterPlatform)).pages as [PageRaster];
    // 16.8 device pixels a character of IBM Plex Mono at 28 px: 89 to a line
    expect(page.height).toBe(96 + 3 * 40);
  });

  it('keeps a body that fits under the height cap on one page, and continues a longer one on further pages, every line drawn', async () => {
    const fits = await rasterizeEmailText(lines(997), nodeRasterPlatform);
    expect(fits.pages.map((p) => p.height)).toEqual([96 + 997 * 40]);

    const { pages } = await rasterizeEmailText(lines(1200), nodeRasterPlatform);
    expect(pages.map((p) => [p.height, p.displayHeight])).toEqual([
      [96 + CONTINUED_PAGE_LINES * 40, 48 + CONTINUED_PAGE_LINES * 20],
      [96 + CONTINUED_PAGE_LINES * 40, 48 + CONTINUED_PAGE_LINES * 20],
      [96 + 200 * 40, 48 + 200 * 20],
    ]);
    // the last line of each page is drawn in its line box
    for (const [page, count] of [
      [pages[0]!, CONTINUED_PAGE_LINES],
      [pages[2]!, 200],
    ] as const) {
      const lastLineTop = 48 + (count - 1) * 40;
      expect(inkedRows(page).some((y) => y >= lastLineTop && y < lastLineTop + 40)).toBe(true);
    }
  }, 300_000);

  it('reads office text block by block, and says when it is empty or cut', async () => {
    const office = await rasterizeOfficeText({ kind: 'docx', blocks: ['Minutes', '', 'Item\tone'] }, nodeRasterPlatform);
    expect([office.page.height, office.kind, office.empty, office.truncated]).toEqual([96 + 3 * 40, 'docx', false, false]);

    const cases = [
      { kind: 'unknown' as const, blocks: ['text'] },
      { kind: 'xlsx' as const, blocks: ['', '  \n '] },
    ];
    for (const blank of cases) expect((await rasterizeOfficeText(blank, nodeRasterPlatform)).empty).toBe(true);
    const long = await rasterizeOfficeText({ kind: 'pptx', blocks: Array.from({ length: 1000 }, (_, i) => `slide ${i}`) }, nodeRasterPlatform);
    expect([long.page.height, long.truncated]).toEqual([TEXT_RASTER.heightCap, true]);
  }, 300_000);
});
