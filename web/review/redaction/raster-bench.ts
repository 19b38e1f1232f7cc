// Pages a second for a 100-page PDF: pdf.js rendering alone, then the engine's path
// (render, read back, PNG-encode), and the ratio; also writing the PDF of page images.
// Run: npm --prefix web run bench:raster
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { performance } from 'node:perf_hooks';
import { nodeRasterPlatform as platform } from './fixtures/nodeRasterPlatform';
import { encodePng } from './png';
import { rasterizePdf } from './pdfRaster';
import { buildRedactedPdf } from './redactedCopy';

const PAGES = 100;

async function letterPdf(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= PAGES; n++) {
    const page = doc.addPage([612, 792]);
    for (let line = 0; line < 40; line++) {
      page.drawText(`Page ${n}, line ${line}: minutes of the board, resolution ${n * 100 + line} adopted as amended.`, {
        x: 54,
        y: 740 - line * 17,
        size: 11,
        font,
      });
    }
    page.drawRectangle({ x: 400, y: 60, width: 150, height: 80, borderWidth: 2 });
  }
  return doc.save();
}

async function renderOnly(bytes: Uint8Array): Promise<void> {
  const pdfjs = await platform.loadPdf();
  const task = pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false, enableXfa: false, verbosity: 0, ...platform.pdfOptions });
  try {
    const doc = await task.promise;
    for (let n = 1; n <= doc.numPages; n++) {
      const page = await doc.getPage(n);
      const viewport = page.getViewport({ scale: 2 });
      const ctx = platform.context2d(Math.ceil(viewport.width), Math.ceil(viewport.height));
      if (!ctx) throw new Error('no surface');
      await page.render({ canvasContext: ctx, viewport }).promise;
      page.cleanup();
    }
  } finally {
    await task.destroy();
  }
}

const pdf = await letterPdf();
await renderOnly(pdf); // warm-up: font loading and compilation

let t = performance.now();
await renderOnly(pdf);
const renderSeconds = (performance.now() - t) / 1000;

t = performance.now();
const pages = await rasterizePdf(pdf, platform);
let pngBytes = 0;
for (const page of pages) pngBytes += encodePng(page.width, page.height, page.rgba).length;
const engineSeconds = (performance.now() - t) / 1000;

t = performance.now();
const built = await buildRedactedPdf(
  pages.map((page) => ({ page, boxes: [{ x: 100, y: 100, width: 400, height: 60 }] })),
  144,
);
const pdfSeconds = (performance.now() - t) / 1000;

const rate = (seconds: number) => (PAGES / seconds).toFixed(1);
console.log(`${PAGES} US Letter pages at 144 dpi (1224 x 1584)`);
console.log(`pdf.js rendering alone:          ${rate(renderSeconds)} pages/s (${renderSeconds.toFixed(2)} s)`);
console.log(
  `rasterised and PNG-encoded:      ${rate(engineSeconds)} pages/s (${engineSeconds.toFixed(2)} s, ${(pngBytes / PAGES / 1e6).toFixed(1)} MB a page)`,
);
console.log(`ratio (engine / rendering alone): ${(renderSeconds / engineSeconds).toFixed(2)}`);
console.log(`redacted PDF of the page images: ${rate(pdfSeconds)} pages/s (${pdfSeconds.toFixed(2)} s, ${(built.bytes.length / 1e6).toFixed(1)} MB)`);
console.log(`peak resident memory:            ${(process.resourceUsage().maxRSS / 1024).toFixed(0)} MB`);
