import { describe, expect, it } from 'vitest';
import { burnInBoxes, groupBoxesPerPage, recordRedactionBoxes, toRasterBox, type PageRaster, type RasterBox } from './pageRaster';

const raster = (width: number, height: number, displayWidth = width, displayHeight = height): PageRaster => ({
  width,
  height,
  rgba: new Uint8Array(width * height * 4).fill(255),
  displayWidth,
  displayHeight,
  dpi: 72,
});

/** The columns and rows the burn-in painted black. */
function paintedSpan(page: PageRaster): { columns: number[]; rows: number[] } {
  const columns = new Set<number>();
  const rows = new Set<number>();
  for (let i = 0; i < page.rgba.length; i += 4) {
    if (page.rgba[i] === 0 && page.rgba[i + 3] === 255) {
      columns.add((i / 4) % page.width);
      rows.add(Math.floor(i / 4 / page.width));
    }
  }
  return { columns: [...columns].sort((a, b) => a - b), rows: [...rows].sort((a, b) => a - b) };
}

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe('burnInBoxes', () => {
  it.each<[string, RasterBox[], number, { columns: number[]; rows: number[] }]>([
    ['paints partly covered edge pixels whole', [{ x: 10.2, y: 3, width: 5.1, height: 2 }], 12, { columns: range(10, 15), rows: [3, 4] }],
    ['clamps a box partly outside', [{ x: -5, y: 18, width: 8, height: 10 }], 6, { columns: [0, 1, 2], rows: [18, 19] }],
    ['paints nothing for a box entirely outside', [{ x: 40, y: 0, width: 3, height: 3 }], 0, { columns: [], rows: [] }],
    [
      'counts overlapping pixels again',
      [
        { x: 0, y: 0, width: 2, height: 1 },
        { x: 1, y: 0, width: 2, height: 1 },
      ],
      4,
      { columns: [0, 1, 2], rows: [0] },
    ],
  ])('%s', (_case, boxes, count, span) => {
    const page = raster(30, 20);
    expect(burnInBoxes(page.width, page.height, page.rgba, boxes)).toBe(count);
    expect(paintedSpan(page)).toEqual(span);
  });

  it.each<[string, number, RasterBox, string]>([
    ['a buffer of the wrong size', 10, { x: 0, y: 0, width: 1, height: 1 }, 'raster buffer length 10 != 30x20x4'],
    [
      'a box of width 0',
      2400,
      { x: 1, y: 1, width: 0, height: 4 },
      'invalid redaction rect {"x":1,"y":1,"width":0,"height":4} — width/height must be positive finite numbers',
    ],
    ['a box at an infinite place', 2400, { x: Infinity, y: 1, width: 2, height: 4 }, 'width/height must be positive finite numbers'],
  ])('refuses %s with a RedactionError', (_case, length, box, message) => {
    const run = () => burnInBoxes(30, 20, new Uint8Array(length), [box]);
    expect(run).toThrow(message);
    expect(run).toThrow(expect.objectContaining({ name: 'RedactionError' }));
  });
});

describe('converting editor boxes', () => {
  it('scales from the display size: a box over a whole scaled-down picture covers its whole raster', () => {
    const picture = raster(3000, 2000, 1000, (2000 * 1000) / 3000);
    const box = toRasterBox({ pageIndex: 0, x: 0, y: 0, width: 1000, height: picture.displayHeight }, picture);
    expect(box).toEqual({ x: 0, y: 0, width: 3000, height: 2000 });
    expect(burnInBoxes(picture.width, picture.height, picture.rgba, [box!])).toBe(6_000_000);
  });

  it('drops boxes that convert to nothing, and boxes of pages that do not exist', () => {
    const pages = [raster(200, 100, 100, 50), raster(10, 10, 0, 10)];
    const boxes = [
      { pageIndex: 0, x: 1.5, y: 2, width: 3, height: 4, exemptionId: 'ex-1' },
      { pageIndex: 0, x: 1, y: 1, width: 0, height: 4 },
      { pageIndex: 0, x: Number.NaN, y: 1, width: 2, height: 4 },
      { pageIndex: 1, x: 1, y: 1, width: 2, height: 2, exemptionId: 'ex-unknown' },
      { pageIndex: 2, x: 1, y: 1, width: 2, height: 2, exemptionId: 'ex-1' },
      { pageIndex: 0, x: 10, y: 10, width: 1, height: 1, exemptionId: null },
      { pageIndex: 0, x: 20, y: 10, width: 1, height: 1, exemptionId: 'ex-unknown' },
    ];
    expect(groupBoxesPerPage(pages, boxes)).toEqual([
      [
        { x: 3, y: 4, width: 6, height: 8 },
        { x: 20, y: 20, width: 2, height: 2 },
        { x: 40, y: 20, width: 2, height: 2 },
      ],
      [],
    ]);
    const citations: Record<string, string> = { 'ex-1': 'POL 87(2)(b)' };
    expect(recordRedactionBoxes(pages, boxes, (id) => citations[id])).toEqual([
      { pageIndex: 0, x: 3, y: 4, width: 6, height: 8, exemptionId: 'ex-1', citation: 'POL 87(2)(b)' },
      { pageIndex: 0, x: 20, y: 20, width: 2, height: 2, exemptionId: null, citation: null },
      { pageIndex: 0, x: 40, y: 20, width: 2, height: 2, exemptionId: 'ex-unknown', citation: null },
    ]);
  });
});
