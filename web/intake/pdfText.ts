// The text layer of a PDF, read with pdf.js in its worker. The worker script is one of
// the app's own assets, so it loads from the page's origin (also the shell's private
// scheme) and nothing is fetched from elsewhere.
import type * as PdfJs from 'pdfjs-dist';

export type PdfJsModule = Pick<typeof PdfJs, 'getDocument' | 'GlobalWorkerOptions'>;

/** Loads pdf.js ready to use; tests outside a browser hand in another build. */
export type PdfJsLoader = () => Promise<PdfJsModule>;

let loaded: Promise<PdfJsModule> | undefined;

/** The page's pdf.js: loaded on first use, with the worker bundled beside the app. */
export const loadBundledPdfJs: PdfJsLoader = () => {
  loaded ??= Promise.all([import('pdfjs-dist'), import('pdfjs-dist/build/pdf.worker.min.mjs?url')])
    .then(([pdfjs, worker]) => {
      pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
      return pdfjs;
    })
    .catch((failure: unknown) => {
      loaded = undefined;
      throw failure;
    });
  return loaded;
};

export interface PdfTextLayer {
  text: string;
  pageCount: number;
}

/**
 * Each page's text items joined with single spaces and trimmed; empty pages dropped;
 * pages joined with one blank line. Rejects when the bytes are not a readable PDF.
 */
export async function readPdfTextLayer(file: Blob, load: PdfJsLoader = loadBundledPdfJs): Promise<PdfTextLayer> {
  const pdfjs = await load();
  const data = new Uint8Array(await file.arrayBuffer());
  // no script in the document and no code generated from it: only its text is wanted
  const task = pdfjs.getDocument({ data, isEvalSupported: false, enableXfa: false, stopAtErrors: false, verbosity: 0 });
  try {
    const doc = await task.promise;
    const pages: string[] = [];
    for (let n = 1; n <= doc.numPages; n++) {
      const page = await doc.getPage(n);
      try {
        const content = await page.getTextContent();
        const text = content.items
          .flatMap((item) => ('str' in item && typeof item.str === 'string' ? [item.str] : []))
          .join(' ')
          .trim();
        if (text !== '') pages.push(text);
      } finally {
        page.cleanup();
      }
    }
    return { text: pages.join('\n\n'), pageCount: doc.numPages };
  } finally {
    await task.destroy();
  }
}

export async function extractPdfText(file: Blob, load: PdfJsLoader = loadBundledPdfJs): Promise<string> {
  return (await readPdfTextLayer(file, load)).text;
}
