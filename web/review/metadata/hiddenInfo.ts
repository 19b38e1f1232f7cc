import type { RedactionBox } from '../redaction/pageRaster';
import { byteText, startsWithAscii, u16, u32 } from './bytes';
import { scanExif } from './exif';
import { finding, type Finding, type FindingOrigin } from './findings';
import { scanPhotoshopResources } from './iptc';
import { DOCINFO_KEYS, docInfoValue, pdfXmp, type DocInfoKey } from './pdfInfo';
import { scanXmp } from './xmp';

export type HiddenInfoRisk = 'identity' | 'info' | 'gps' | 'hidden';
export type HiddenInfoGroup = 'image-exif' | 'image-gps' | 'image-thumbnail' | 'image-xmp' | 'image-iptc' | 'image-text' | 'pdf-docinfo' | 'pdf-xmp';

export interface HiddenInfoField {
  id: string;
  group: HiddenInfoGroup;
  label: string;
  value?: string;
  risk: HiddenInfoRisk;
  /** Always removed from the copy, whatever the reviewer picks. */
  forcedStrip: boolean;
}

export type HiddenInfoKind = 'image' | 'pdf';

export interface HiddenInfoSurface {
  kind: HiddenInfoKind;
  fields: HiddenInfoField[];
  hasGps: boolean;
  hasHidden: boolean;
}

export type HiddenInfoAction = 'strip' | 'keep';
/** The reviewer's decision per field id. */
export type HiddenInfoDecisions = Readonly<Record<string, HiddenInfoAction>>;

export const GROUP_TITLES: Readonly<Record<HiddenInfoGroup, string>> = {
  'image-exif': 'Image EXIF',
  'image-gps': 'Image GPS / location',
  'image-thumbnail': 'Embedded thumbnail (hidden image copy)',
  'image-xmp': 'Image XMP',
  'image-iptc': 'Image IPTC',
  'image-text': 'Image text chunks',
  'pdf-docinfo': 'PDF document properties',
  'pdf-xmp': 'PDF XMP metadata',
};

const JPEG_SOI = 0xffd8;
const JPEG_APP1 = 0xffe1;
const JPEG_APP13 = 0xffed;
const JPEG_SOS = 0xffda;
const XMP_NAMESPACE = 'http://ns.adobe.com/xap/1.0/\0';
const PNG_XMP_KEYWORD = 'XML:com.adobe.xmp';
const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

/**
 * Reads what a picture or PDF carries besides its visible content. Malformed bytes end
 * the walk where they start; an unknown format gives no fields.
 */
export function scanHiddenInfo(bytes: Uint8Array, kind: HiddenInfoKind, contentType?: string): HiddenInfoSurface {
  // the bytes, not the declared type, tell the format
  void contentType;
  return kind === 'pdf' ? scanPdf(bytes) : scanPicture(bytes);
}

function scanPicture(bytes: Uint8Array): HiddenInfoSurface {
  const { findings, hasThumbnail } = pictureFindings(bytes);
  const fields = findings.map(pictureField);
  return { kind: 'image', fields, hasGps: fields.some((f) => f.risk === 'gps'), hasHidden: hasThumbnail };
}

interface PictureFindings {
  findings: Finding[];
  hasThumbnail: boolean;
}

function pictureFindings(bytes: Uint8Array): PictureFindings {
  if (u16(bytes, 0) === JPEG_SOI) return jpegFindings(bytes);
  if (PNG_SIGNATURE.every((b, i) => bytes[i] === b)) return pngFindings(bytes);
  if (startsWithAscii(bytes, 0, 'II') || startsWithAscii(bytes, 0, 'MM')) return scanExif(bytes, true);
  return { findings: [], hasThumbnail: false };
}

function jpegFindings(bytes: Uint8Array): PictureFindings {
  const found: PictureFindings = { findings: [], hasThumbnail: false };
  let at = 2;
  while (at + 4 <= bytes.length && bytes[at] === 0xff) {
    const marker = u16(bytes, at) ?? 0;
    if (marker === JPEG_SOS) break;
    const length = u16(bytes, at + 2) ?? 0;
    const end = at + 2 + length;
    // the length counts its own two bytes; a shorter one or a cut segment ends the walk
    if (length < 2 || end > bytes.length) break;
    const payload = bytes.subarray(at + 4, end);
    if (marker === JPEG_APP1 && startsWithAscii(payload, 0, 'Exif')) {
      const exif = scanExif(payload.subarray(6));
      found.findings.push(...exif.findings);
      found.hasThumbnail ||= exif.hasThumbnail;
    } else if (marker === JPEG_APP1 && startsWithAscii(payload, 0, XMP_NAMESPACE)) {
      found.findings.push(...scanXmp(byteText(payload, XMP_NAMESPACE.length)));
    } else if (marker === JPEG_APP13) {
      found.findings.push(...scanPhotoshopResources(payload));
    }
    at = end;
  }
  return found;
}

function pngFindings(bytes: Uint8Array): PictureFindings {
  const found: PictureFindings = { findings: [], hasThumbnail: false };
  let at = 8;
  while (at + 8 <= bytes.length) {
    const length = u32(bytes, at) ?? 0;
    const type = byteText(bytes, at + 4, at + 8);
    if (type === 'IDAT' || type === 'IEND') break;
    const dataAt = at + 8;
    if (dataAt + length > bytes.length) break;
    const data = bytes.subarray(dataAt, dataAt + length);
    if (type === 'eXIf') {
      const exif = scanExif(data);
      found.findings.push(...exif.findings);
      found.hasThumbnail ||= exif.hasThumbnail;
    } else if (type === 'tEXt' || type === 'iTXt') {
      found.findings.push(...textChunkFindings(data));
    }
    // the four CRC bytes follow the data
    at = dataAt + length + 4;
  }
  return found;
}

function textChunkFindings(data: Uint8Array): Finding[] {
  const nul = data.indexOf(0);
  const keyword = byteText(data, 0, nul < 0 ? data.length : nul);
  if (keyword === PNG_XMP_KEYWORD) return scanXmp(byteText(data, nul < 0 ? data.length : nul + 1));
  if (keyword === '') return [];
  return [finding('text', keyword, undefined, /gps|location|geo/i.test(keyword))];
}

const GROUP_BY_ORIGIN: Readonly<Record<FindingOrigin, HiddenInfoGroup>> = {
  gps: 'image-gps',
  thumbnail: 'image-thumbnail',
  xmp: 'image-xmp',
  iptc: 'image-iptc',
  text: 'image-text',
  exif: 'image-exif',
};

const IDENTITY_WORDS = /author|artist|owner|byline|creator|copyright|credit|caption|headline|source/i;

function pictureField(f: Finding, position: number): HiddenInfoField {
  const group = GROUP_BY_ORIGIN[f.origin];
  const risk: HiddenInfoRisk = f.location ? 'gps' : f.origin === 'thumbnail' ? 'hidden' : IDENTITY_WORDS.test(f.label) ? 'identity' : 'info';
  return {
    id: `${group}:${f.label}:${position}`,
    group,
    label: f.label,
    ...(f.value === undefined ? {} : { value: f.value }),
    risk,
    forcedStrip: true,
  };
}

const IDENTITY_KEYS: ReadonlySet<DocInfoKey> = new Set(['Author', 'Creator', 'Subject', 'Keywords', 'Title']);

function scanPdf(bytes: Uint8Array): HiddenInfoSurface {
  // streams stay compressed: only what is written in the open is seen
  const text = byteText(bytes);
  const fields: HiddenInfoField[] = [];
  for (const key of DOCINFO_KEYS) {
    const value = docInfoValue(text, key);
    if (value === undefined || value === '') continue;
    fields.push({
      id: `pdf-docinfo:${key}`,
      group: 'pdf-docinfo',
      label: key,
      value,
      risk: IDENTITY_KEYS.has(key) ? 'identity' : 'info',
      forcedStrip: true,
    });
  }
  const xmp = pdfXmp(text);
  if (xmp.present) {
    fields.push({ id: 'pdf-xmp:packet', group: 'pdf-xmp', label: 'XMP metadata stream', risk: 'identity', forcedStrip: true });
  }
  if (xmp.creator !== undefined) {
    fields.push({ id: 'pdf-xmp:creator', group: 'pdf-xmp', label: 'XMP:Creator', value: xmp.creator, risk: 'identity', forcedStrip: true });
  }
  return { kind: 'pdf', fields, hasGps: false, hasHidden: fields.some((f) => f.group === 'pdf-xmp') };
}

export function defaultHiddenInfoDecisions(surface: HiddenInfoSurface): Record<string, HiddenInfoAction> {
  return Object.fromEntries(surface.fields.map((f) => [f.id, 'strip' as const]));
}

export interface MetadataDecision {
  id: string;
  group: HiddenInfoGroup;
  label: string;
  value?: string;
  risk: HiddenInfoRisk;
  action: HiddenInfoAction;
  forced?: true;
}

interface RebuildDisposition {
  v: 2;
  hadGps: boolean;
  hadHidden: boolean;
  decisions: MetadataDecision[];
  redactedPixels: number;
  redactions: RedactionBox[];
}

export interface ImageMetadataDisposition extends RebuildDisposition {
  kind: 'image';
  method: 'image-rebuild-png';
  /** A multi-page picture (rebuilt as a PDF of its pages): the pages with boxes. */
  redactedPages?: number;
}

export interface PdfMetadataDisposition extends RebuildDisposition {
  kind: 'pdf';
  method: 'pdf-rebuild-image';
  redactedPages: number;
}

export interface EmailMetadataDisposition {
  v: 1;
  /** a body longer than one page is rebuilt as a PDF of its pages */
  method: 'email-body-rebuild-png' | 'email-body-rebuild-pdf';
  textLayerRemoved: true;
  bodySourceType: 'text/plain';
  redactedPixels: number;
  redactions: RedactionBox[];
  /** the PDF form only: its page count and the pages with boxes */
  pages?: number;
  redactedPages?: number;
}

export interface OfficeMetadataDisposition {
  v: 1;
  method: 'office-body-rebuild-png';
  officeKind: 'docx' | 'xlsx' | 'pptx';
  textLayerRemoved: true;
  contentRemovalVerifiedByProduct: true;
  redactedPixels: number;
  redactions: RedactionBox[];
}

export interface ExternalToolMetadataDisposition {
  v: 1;
  method: 'external-tool';
  contentRemovalVerifiedByProduct: false;
  attestation: { statement: string; tool?: string };
  sourceContentHash?: string;
  redactedContentHash: string;
}

/** The record sent as `metadataDispositionJson` with a redacted copy. */
export type MetadataDisposition =
  ImageMetadataDisposition | PdfMetadataDisposition | EmailMetadataDisposition | OfficeMetadataDisposition | ExternalToolMetadataDisposition;

/** The scan part of a rebuild's record; the dialog adds the engine's counts and the boxes. */
export type ScanDisposition<K extends HiddenInfoKind> = K extends 'image'
  ? Omit<ImageMetadataDisposition, 'redactedPixels' | 'redactions'>
  : Omit<PdfMetadataDisposition, 'redactedPixels' | 'redactions' | 'redactedPages'>;

export function buildMetadataDisposition<K extends HiddenInfoKind>(surface: HiddenInfoSurface, decisions: HiddenInfoDecisions, kind: K): ScanDisposition<K> {
  const entries = surface.fields.map((f): MetadataDecision => ({
    id: f.id,
    group: f.group,
    label: f.label,
    ...(f.value === undefined ? {} : { value: f.value }),
    risk: f.risk,
    action: f.forcedStrip ? 'strip' : (decisions[f.id] ?? 'strip'),
    ...(f.forcedStrip ? { forced: true as const } : {}),
  }));
  const method = kind === 'image' ? 'image-rebuild-png' : 'pdf-rebuild-image';
  const record = { v: 2, kind, method, hadGps: surface.hasGps, hadHidden: surface.hasHidden, decisions: entries };
  return record as ScanDisposition<K>;
}
