// Every page of a PDF rendered by pdf.js at 144 dpi; nothing but the pixels is kept.
import type { PageRaster } from './pageRaster';
import { readPixels, requireContext, type RasterPlatform, browserRasterPlatform } from './rasterPlatform';

const RENDER_SCALE = 2;

export async function rasterizePdf(bytes: Uint8Array, platform: RasterPlatform = browserRasterPlatform): Promise<PageRaster[]> {
  const pdfjs = await platform.loadPdf();
  // pdf.js takes over the buffer it is given; the caller keeps its bytes
  const task = pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false, enableXfa: false, verbosity: 0, ...platform.pdfOptions });
  try {
    const doc = await task.promise;
    const pages: PageRaster[] = [];
    for (let n = 1; n <= doc.numPages; n++) {
      const page = await doc.getPage(n);
      try {
        const viewport = page.getViewport({ scale: RENDER_SCALE });
        const display = page.getViewport({ scale: 1 });
        const width = Math.ceil(viewport.width);
        const height = Math.ceil(viewport.height);
        const ctx = requireContext(platform, width, height);
        await page.render({ canvasContext: ctx, viewport }).promise;
        pages.push({ width, height, rgba: readPixels(ctx, width, height), displayWidth: display.width, displayHeight: display.height, dpi: 72 * RENDER_SCALE });
      } finally {
        page.cleanup();
      }
    }
    return pages;
  } finally {
    await task.destroy();
  }
}
