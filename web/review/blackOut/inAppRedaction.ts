// What each in-app black-out does with the original: how it is opened (fetched, scanned
// for hidden information, rasterised) and how its copy is built from the boxes.
import { extractOfficeText, type OfficeKind } from '../containers/officeText';
import {
  buildMetadataDisposition,
  defaultHiddenInfoDecisions,
  scanHiddenInfo,
  type HiddenInfoDecisions,
  type HiddenInfoSurface,
  type MetadataDisposition,
} from '../metadata/hiddenInfo';
import { rasterizeImagePages } from '../redaction/imageRaster';
import { recordRedactionBoxes, type EditorBox, type PageRaster } from '../redaction/pageRaster';
import { rasterizePdf } from '../redaction/pdfRaster';
import { redactedCopyName, redactedPdfName, redactedPngName, redactPages, redactSinglePage } from '../redaction/redactedCopy';
import { rasterizeEmailText, rasterizeOfficeText } from '../redaction/textRaster';
import { emailDisposition, officeDisposition } from './dispositions';
import { fetchRedactionSource, type RedactionSource } from './redactionSource';

export type InAppKind = 'pdf' | 'image' | 'email' | 'office';

export interface OpenedForRedaction {
  kind: InAppKind;
  pages: PageRaster[];
  /** pictures and PDFs: what the hidden-information scan found, with its default decisions */
  surface?: HiddenInfoSurface;
  decisions?: HiddenInfoDecisions;
  officeKind?: OfficeKind;
  /** office text cut at the height cap */
  truncated: boolean;
  /** office text with nothing to show (or not a known office package): no editor */
  empty: boolean;
}

export async function openForRedaction(
  kind: InAppKind,
  fileId: string,
  fetchSource: (fileId: string) => Promise<RedactionSource> = fetchRedactionSource,
): Promise<OpenedForRedaction> {
  const { source, bytes } = await fetchSource(fileId);
  const plain = { truncated: false, empty: false };
  switch (kind) {
    case 'pdf': {
      const surface = scanHiddenInfo(bytes, 'pdf', source.contentType);
      const pages = await rasterizePdf(bytes);
      return { kind, pages, surface, decisions: defaultHiddenInfoDecisions(surface), ...plain };
    }
    case 'image': {
      const surface = scanHiddenInfo(bytes, 'image', source.contentType);
      const pages = await rasterizeImagePages(bytes, source.contentType);
      return { kind, pages, surface, decisions: defaultHiddenInfoDecisions(surface), ...plain };
    }
    case 'email': {
      const { page } = await rasterizeEmailText(bytes);
      return { kind, pages: [page], ...plain };
    }
    case 'office': {
      const office = extractOfficeText(bytes);
      const { page, kind: officeKind, empty, truncated } = await rasterizeOfficeText(office);
      return { kind, pages: empty ? [] : [page], officeKind, empty, truncated };
    }
  }
}

export interface BuiltCopy {
  bytes: Uint8Array<ArrayBuffer>;
  contentHash: string;
  size: number;
  contentType: string;
  name: string;
  disposition: MetadataDisposition;
}

/** The copy and its record; refuses (before anything is sent) without pages or boxes. */
export async function buildRedactedCopy(
  opened: OpenedForRedaction,
  boxes: readonly EditorBox[],
  decisions: HiddenInfoDecisions,
  citationOf: (exemptionId: string) => string | null | undefined,
  originalName: string,
): Promise<BuiltCopy> {
  const { pages } = opened;
  const redactions = recordRedactionBoxes(pages, boxes, citationOf);
  // a document, or a multi-page picture (a TIFF scan), comes back as a PDF of its pages
  if (opened.kind === 'pdf' || (opened.kind === 'image' && pages.length > 1)) {
    const kind = opened.kind;
    const built = await redactPages(pages, boxes);
    const scan = buildMetadataDisposition(opened.surface ?? emptySurface(kind), decisions, kind);
    return {
      bytes: built.bytes,
      contentHash: built.contentHash,
      size: built.size,
      contentType: 'application/pdf',
      name: kind === 'pdf' ? redactedCopyName(originalName) : redactedPdfName(originalName),
      disposition: { ...scan, redactedPages: built.redactedPages, redactedPixels: built.redactedPixels, redactions },
    };
  }
  const page = pages[0];
  if (!page) throw new Error('cannot redact: the source rasterized to zero pages');
  const built = await redactSinglePage(page, boxes);
  let disposition: MetadataDisposition;
  if (opened.kind === 'image') {
    const scan = buildMetadataDisposition(opened.surface ?? emptySurface('image'), decisions, 'image');
    disposition = { ...scan, redactedPixels: built.redactedPixels, redactions };
  } else if (opened.kind === 'email') {
    disposition = emailDisposition(built.redactedPixels, redactions);
  } else {
    const officeKind = opened.officeKind;
    if (officeKind === undefined || officeKind === 'unknown') throw new Error("this document can't be blacked out here");
    disposition = officeDisposition(officeKind, built.redactedPixels, redactions);
  }
  return {
    bytes: built.bytes,
    contentHash: built.contentHash,
    size: built.size,
    contentType: 'image/png',
    name: redactedPngName(originalName),
    disposition,
  };
}

function emptySurface(kind: 'pdf' | 'image'): HiddenInfoSurface {
  return { kind, fields: [], hasGps: false, hasHidden: false };
}
