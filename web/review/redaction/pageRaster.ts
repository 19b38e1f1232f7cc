// Page rasters, the boxes drawn on them and the burn-in that paints those boxes black.

/** One rasterised page; `rgba` is owned by the raster, rows top to bottom. */
export interface PageRaster {
  width: number;
  height: number;
  rgba: Uint8Array;
  /** The size at which the box editor shows the page; editor boxes are in these units. */
  displayWidth: number;
  displayHeight: number;
  dpi: number;
}

/** A box as the editor draws it, in CSS pixels of its page's display size. */
export interface EditorBox {
  pageIndex: number;
  x: number;
  y: number;
  width: number;
  height: number;
  exemptionId?: string | null;
}

/** A box in device pixels of its raster. */
export interface RasterBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A box as recorded with the redacted copy: device pixels, fractions kept. */
export interface RedactionBox extends RasterBox {
  pageIndex: number;
  exemptionId: string | null;
  citation: string | null;
}

export class RedactionError extends Error {
  override name = 'RedactionError';
}

/** The pixel area a box paints: partly covered edge pixels count whole, clamped to the raster. */
export function paintedArea(width: number, height: number, box: RasterBox): { x0: number; y0: number; x1: number; y1: number } {
  return {
    x0: Math.max(0, Math.floor(box.x)),
    y0: Math.max(0, Math.floor(box.y)),
    x1: Math.min(width, Math.ceil(box.x + box.width)),
    y1: Math.min(height, Math.ceil(box.y + box.height)),
  };
}

/** Whether the box would paint at least one pixel of a raster of this size. */
export function paintsPixels(width: number, height: number, box: RasterBox): boolean {
  const { x0, y0, x1, y1 } = paintedArea(width, height, box);
  return x1 > x0 && y1 > y0;
}

/** Paints the boxes opaque black into `rgba` and returns the pixels painted (overlaps count again). */
export function burnInBoxes(width: number, height: number, rgba: Uint8Array, boxes: readonly RasterBox[]): number {
  if (rgba.length !== width * height * 4) throw new RedactionError(`raster buffer length ${rgba.length} != ${width}x${height}x4`);
  let painted = 0;
  for (const box of boxes) {
    const { x, y, width: w, height: h } = box;
    if (![x, y, w, h].every(Number.isFinite) || !(w > 0) || !(h > 0)) {
      throw new RedactionError(`invalid redaction rect ${JSON.stringify(box)} — width/height must be positive finite numbers`);
    }
    const { x0, y0, x1, y1 } = paintedArea(width, height, box);
    if (x1 <= x0 || y1 <= y0) continue;
    for (let row = y0; row < y1; row++) {
      const start = (row * width + x0) * 4;
      const end = (row * width + x1) * 4;
      for (let i = start; i < end; i += 4) {
        rgba[i] = 0;
        rgba[i + 1] = 0;
        rgba[i + 2] = 0;
        rgba[i + 3] = 255;
      }
    }
    painted += (x1 - x0) * (y1 - y0);
  }
  return painted;
}

/** The box in device pixels of its page, or undefined when it converts to nothing. */
export function toRasterBox(box: EditorBox, page: PageRaster): RasterBox | undefined {
  if (!(page.displayWidth > 0) || !(page.displayHeight > 0)) return undefined;
  const sx = page.width / page.displayWidth;
  const sy = page.height / page.displayHeight;
  const out = { x: box.x * sx, y: box.y * sy, width: box.width * sx, height: box.height * sy };
  if (!(out.width > 0) || !(out.height > 0) || !Number.isFinite(out.x) || !Number.isFinite(out.y)) return undefined;
  return out;
}

/** Every page's converted boxes, by the page each box names. */
export function groupBoxesPerPage(pages: readonly PageRaster[], boxes: readonly EditorBox[]): RasterBox[][] {
  return pages.map((page, index) =>
    boxes.flatMap((box) => {
      const converted = box.pageIndex === index ? toRasterBox(box, page) : undefined;
      return converted ? [converted] : [];
    }),
  );
}

export function recordRedactionBoxes(
  pages: readonly PageRaster[],
  boxes: readonly EditorBox[],
  citationOf: (exemptionId: string) => string | null | undefined,
): RedactionBox[] {
  return boxes.flatMap((box) => {
    const page = pages[box.pageIndex];
    const converted = page ? toRasterBox(box, page) : undefined;
    if (!converted) return [];
    const exemptionId = box.exemptionId ?? null;
    return [{ pageIndex: box.pageIndex, ...converted, exemptionId, citation: exemptionId === null ? null : (citationOf(exemptionId) ?? null) }];
  });
}
