// The minimal shapes of the raster engine's records and the exemption catalogue rows
// that the box editor and the disposition record use.

/** One rasterised page: device pixels, and the CSS size the editor shows it at. */
export interface PageRaster {
  width: number;
  height: number;
  rgba: Uint8Array;
  displayWidth: number;
  displayHeight: number;
  dpi: number;
}

/** A box recorded with a redacted copy, in device pixels. */
export interface RedactionBox {
  pageIndex: number;
  x: number;
  y: number;
  width: number;
  height: number;
  exemptionId: string | null;
  citation: string | null;
}

/** One row of the merged exemption catalogue. */
export interface ExemptionOption {
  id: string;
  label: string;
  citation: string;
}
