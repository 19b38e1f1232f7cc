// What the rasterisers need from the platform: drawing surfaces, a picture decoder, the
// drawing font and pdf.js. The page uses the browser's; tests and benchmarks hand in others.
import { loadBundledPdfJs, type PdfJsLoader } from '../../intake/pdfText';

export interface DecodedPicture {
  source: CanvasImageSource;
  width: number;
  height: number;
  /** Releases the decoded pixels. */
  close(): void;
}

export interface RasterPlatform {
  /** A 2D drawing context on a new surface of this size, or null when none can be had. */
  context2d(width: number, height: number): CanvasRenderingContext2D | null;
  /** Decodes a picture; `typeHint` is its content type. */
  decodePicture(bytes: Uint8Array<ArrayBuffer>, typeHint: string): Promise<DecodedPicture>;
  /** Resolves once `font` can be measured and drawn (or has fallen back). */
  fontReady(font: string): Promise<void>;
  loadPdf: PdfJsLoader;
  /** Extra options for opening a PDF (outside a browser, where the standard fonts live). */
  pdfOptions?: { standardFontDataUrl?: string };
}

export const browserRasterPlatform: RasterPlatform = {
  context2d(width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas.getContext('2d', { willReadFrequently: true });
  },
  async decodePicture(bytes, typeHint) {
    const bitmap = await createImageBitmap(new Blob([bytes], { type: typeHint }));
    return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
  },
  async fontReady(font) {
    await document.fonts.load(font);
  },
  loadPdf: loadBundledPdfJs,
};

export function requireContext(platform: RasterPlatform, width: number, height: number): CanvasRenderingContext2D {
  const ctx = platform.context2d(width, height);
  if (!ctx) throw new Error('could not get a 2D canvas context');
  return ctx;
}

/** The surface's pixels, read back once. */
export function readPixels(ctx: CanvasRenderingContext2D, width: number, height: number): Uint8Array {
  const { data } = ctx.getImageData(0, 0, width, height);
  return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}
