// The tenant's letterhead (its agency name fills `{{agency_name}}`) and the record and
// checks of an uploaded branding image, which the settings screens share.
import { jsonRecord } from '../data/dataClient';

export interface Letterhead {
  agencyName: string;
  address: string;
  footer: string;
}

export const EMPTY_LETTERHEAD: Letterhead = Object.freeze({ agencyName: '', address: '', footer: '' });

export const LETTERHEAD_LIMITS = Object.freeze({ agencyName: 200, address: 1000, footer: 300 });

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

const textOr = (v: unknown): string => (typeof v === 'string' ? v : '');

export function parseLetterhead(stored: unknown): Letterhead {
  // unreadable text, a list or a non-object all read as the empty record
  const r = jsonRecord(stored);
  return { agencyName: textOr(r.agencyName), address: textOr(r.address), footer: textOr(r.footer) };
}

export function isLetterheadEmpty(l: Letterhead): boolean {
  return l.agencyName.trim() === '' && l.address.trim() === '' && l.footer.trim() === '';
}

/** The first failing limit, measured on the text as typed. */
export function validateLetterhead(l: Letterhead): string | undefined {
  if (l.agencyName.length > LETTERHEAD_LIMITS.agencyName) return 'agency name must be 200 characters or fewer';
  if (l.address.length > LETTERHEAD_LIMITS.address) return 'address must be 1000 characters or fewer';
  if (l.footer.length > LETTERHEAD_LIMITS.footer) return 'footer must be 300 characters or fewer';
  return undefined;
}

export function serializeLetterhead(l: Letterhead): Letterhead | undefined {
  if (isLetterheadEmpty(l)) return undefined;
  return { agencyName: l.agencyName.trim(), address: l.address.trim(), footer: l.footer.trim() };
}

export function letterheadMergeValues(l: Letterhead): Record<'agency_name' | 'agency_address' | 'agency_footer', string> {
  return { agency_name: l.agencyName, agency_address: l.address, agency_footer: l.footer };
}

export interface BrandingAsset {
  url: string;
  key: string;
  contentType: string;
  size: number;
}

export const BRAND_IMAGE_KINDS = ['letterhead-logo', 'portal-logo', 'portal-header'] as const;
export type BrandImageKind = (typeof BRAND_IMAGE_KINDS)[number];

export const IMAGE_EXTENSIONS: Readonly<Record<string, string>> = Object.freeze({
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/webp': 'webp',
  'image/gif': 'gif',
  'image/svg+xml': 'svg',
});

export const MAX_BRAND_IMAGE_BYTES = 5 * 1024 * 1024;

const isImageType = (t: unknown): t is string => typeof t === 'string' && Object.prototype.hasOwnProperty.call(IMAGE_EXTENSIONS, t);

export function validateBrandImage({ kind, contentType, size }: { kind: string; contentType: string; size: number }): string | undefined {
  if (!(BRAND_IMAGE_KINDS as readonly string[]).includes(kind)) return 'unknown branding asset kind';
  if (!isImageType(contentType)) return 'unsupported image type (PNG, JPEG, WebP, GIF, or SVG only)';
  if (typeof size !== 'number' || !Number.isFinite(size)) return 'missing or invalid file size';
  if (size <= 0) return 'file is empty';
  if (size > MAX_BRAND_IMAGE_BYTES) return 'image exceeds the 5 MiB limit';
  return undefined;
}

export function normalizeHttpUrl(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const url = value.trim();
  if (url.length < 1 || url.length > 2048) return undefined;
  return /^https?:\/\//i.test(url) ? url : undefined;
}

function assetFrom(r: Record<string, unknown>): BrandingAsset | undefined {
  const url = normalizeHttpUrl(r.url);
  if (url === undefined) return undefined;
  const size = r.size;
  return {
    url,
    key: textOr(r.key),
    contentType: isImageType(r.contentType) ? r.contentType : '',
    size: typeof size === 'number' && Number.isFinite(size) && size > 0 ? size : 0,
  };
}

export function parseBrandImage(stored: unknown): BrandingAsset | undefined {
  return assetFrom(jsonRecord(stored));
}

export function normalizeBrandImage(asset: Partial<BrandingAsset> | null | undefined): BrandingAsset | undefined {
  return isRecord(asset) ? assetFrom(asset) : undefined;
}
