// An agency's portal branding: the stored format on the tenant record, its reader and
// writer, the colour checks the administration pages run before saving, and the build-time
// links of the portal's colophon (which share one record with the single sign-on defaults).

/** The branding in memory; every field a text, optional ones absent when unset. */
export interface PortalBranding {
  agencyName: string;
  rightsStatement: string;
  deflectionText: string;
  introText?: string;
  confirmationText?: string;
  logoUrl?: string;
  headerImageUrl?: string;
  brandColor?: string;
  accentColor?: string;
  contactPhone?: string;
  contactEmail?: string;
  contactUrl?: string;
}

export type PortalBrandingField = keyof PortalBranding;

/** What `serializeBranding` writes into `portalBrandingJson`. */
export type StoredBranding = { v: 1 } & Partial<PortalBranding>;

export interface BrandContrastFailure {
  id: BrandContrastCheckId;
  message: string;
  ratio: number;
  required: number;
}

export type BrandContrastCheckId = 'brand-button-text' | 'brand-on-paper' | 'accent-on-paper' | 'brand-masthead-text' | 'brand-scrim-text';

export const BRANDING_LIMITS = {
  agencyName: 200,
  rightsStatement: 4000,
  deflectionText: 4000,
  introText: 4000,
  confirmationText: 4000,
  url: 2048,
  contactPhone: 40,
  contactEmail: 254,
} as const;

export const DEFAULT_BRANDING: Readonly<PortalBranding> = Object.freeze({
  agencyName: 'Public Records Request',
  rightsStatement:
    'You have the right to request records under the New York Freedom of Information Law (FOIL). The agency will respond within five business days of receipt, either granting access, denying it in writing with reasons, or acknowledging the request and giving a date by which it will respond.',
  deflectionText:
    'Before submitting, please check whether the records you want are already published or held by another agency — FOIL covers records this agency keeps, not records it does not maintain.',
});

/** The colours the pages use when the agency chose none. */
export const DEFAULT_BRAND_COLOR = '#1d3a5f';
export const DEFAULT_ACCENT_COLOR = '#9a7b2d';

/** The fixed colours the checks measure against. */
export const PAPER_COLOR = '#f7f3ec';
export const MASTHEAD_TEXT_COLOR = '#fffdf8';
export const WHITE = '#ffffff';
export const SCRIM_BRAND_WEIGHT = 0.72;

// ---- acceptance rules ------------------------------------------------------------------

const charCount = (text: string) => [...text].length;

function acceptText(value: unknown, limit: number): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed !== '' && charCount(trimmed) <= limit ? trimmed : undefined;
}

function acceptUrl(value: unknown): string | undefined {
  const text = acceptText(value, BRANDING_LIMITS.url);
  return text !== undefined && /^https?:\/\//i.test(text) ? text : undefined;
}

/** "#" and 6 or 3 hexadecimal digits, written lower-case as "#" and 6 digits. */
export function normalizeBrandColor(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const match = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(value.trim());
  if (!match?.[1]) return undefined;
  const digits = match[1].toLowerCase();
  return `#${digits.length === 3 ? [...digits].map((d) => d + d).join('') : digits}`;
}

const PHONE_PATTERN = /^[+(]?\d[\d+().\-\s/#*,]*(?:(?:x|ext)\.?\s*\d+)?$/i;
const digitCount = (text: string) => (text.match(/\d/g) ?? []).length;

function acceptPhone(value: unknown): string | undefined {
  const text = acceptText(value, BRANDING_LIMITS.contactPhone);
  return text !== undefined && PHONE_PATTERN.test(text) && digitCount(text) >= 4 ? text : undefined;
}

function acceptEmail(value: unknown): string | undefined {
  const text = acceptText(value, BRANDING_LIMITS.contactEmail);
  return text !== undefined && /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text) ? text.toLowerCase() : undefined;
}

const ACCEPT: { readonly [F in PortalBrandingField]: (value: unknown) => string | undefined } = {
  agencyName: (v) => acceptText(v, BRANDING_LIMITS.agencyName),
  rightsStatement: (v) => acceptText(v, BRANDING_LIMITS.rightsStatement),
  deflectionText: (v) => acceptText(v, BRANDING_LIMITS.deflectionText),
  introText: (v) => acceptText(v, BRANDING_LIMITS.introText),
  confirmationText: (v) => acceptText(v, BRANDING_LIMITS.confirmationText),
  logoUrl: acceptUrl,
  headerImageUrl: acceptUrl,
  brandColor: normalizeBrandColor,
  accentColor: normalizeBrandColor,
  contactPhone: acceptPhone,
  contactEmail: acceptEmail,
  contactUrl: acceptUrl,
};

const REQUIRED_FIELDS = ['agencyName', 'rightsStatement', 'deflectionText'] as const;
const OPTIONAL_FIELDS = [
  'introText',
  'confirmationText',
  'logoUrl',
  'headerImageUrl',
  'brandColor',
  'accentColor',
  'contactPhone',
  'contactEmail',
  'contactUrl',
] as const;

// ---- reader and writer -----------------------------------------------------------------

function asObject(raw: unknown): Record<string, unknown> | undefined {
  let value = raw;
  if (typeof raw === 'string') {
    try {
      value = JSON.parse(raw);
    } catch {
      return undefined;
    }
  }
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
}

/** Reads `portalBrandingJson` (text, object or nothing); defaults fill what is missing or not accepted. */
export function parseBranding(raw: unknown): PortalBranding {
  const source = asObject(raw);
  const branding: PortalBranding = { ...DEFAULT_BRANDING };
  if (!source) return branding;
  for (const field of REQUIRED_FIELDS) branding[field] = ACCEPT[field](source[field]) ?? DEFAULT_BRANDING[field];
  for (const field of OPTIONAL_FIELDS) {
    const value = ACCEPT[field](source[field]);
    if (value !== undefined) branding[field] = value;
  }
  return branding;
}

/** The stored form, or null when nothing differs from the defaults (the field is then cleared). */
export function serializeBranding(branding: Partial<PortalBranding>): StoredBranding | null {
  const stored: StoredBranding = { v: 1 };
  let any = false;
  for (const field of REQUIRED_FIELDS) {
    const value = ACCEPT[field](branding[field]);
    if (value !== undefined && value !== DEFAULT_BRANDING[field]) {
      stored[field] = value;
      any = true;
    }
  }
  for (const field of OPTIONAL_FIELDS) {
    const value = ACCEPT[field](branding[field]);
    if (value !== undefined) {
      stored[field] = value;
      any = true;
    }
  }
  return any ? stored : null;
}

// ---- colours ---------------------------------------------------------------------------

type Rgb = readonly [number, number, number];

/** Only "#" and exactly six hexadecimal digits are read; anything else is unreadable. */
function readColor(color: string): Rgb | undefined {
  const match = /^#([0-9a-f]{6})$/i.exec(color.trim());
  if (!match?.[1]) return undefined;
  const n = Number.parseInt(match[1], 16);
  return [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
}

const writeColor = (rgb: Rgb) => `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
const clamp01 = (x: number) => (Number.isNaN(x) ? 0 : Math.min(1, Math.max(0, x)));

export function darkenColor(color: string, amount: number): string {
  const rgb = readColor(color);
  if (!rgb) return color;
  const keep = 1 - clamp01(amount);
  return writeColor([Math.round(rgb[0] * keep), Math.round(rgb[1] * keep), Math.round(rgb[2] * keep)]);
}

export function mixColor(a: string, weight: number, b: string): string {
  const first = readColor(a);
  const second = readColor(b);
  if (!first || !second) return b;
  const w = clamp01(weight);
  const channel = (x: number, y: number) => Math.round(x * w + y * (1 - w));
  return writeColor([channel(first[0], second[0]), channel(first[1], second[1]), channel(first[2], second[2])]);
}

function luminance([r, g, b]: Rgb): number {
  const linear = (channel: number) => {
    const c = channel / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** The WCAG 2.x contrast ratio, 1 to 21; 1 when either colour is unreadable. */
export function contrastRatio(a: string, b: string): number {
  const first = readColor(a);
  const second = readColor(b);
  if (!first || !second) return 1;
  const la = luminance(first);
  const lb = luminance(second);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// A colour typed in the three-digit form is checked as the six-digit colour it is stored as.
const checkedColor = (value: string | undefined, fallback: string) =>
  value === undefined || value.trim() === '' ? fallback : (normalizeBrandColor(value) ?? value);

const CONTRAST_CHECKS: readonly {
  id: BrandContrastCheckId;
  colors: (brand: string, accent: string) => readonly [string, string];
  required: number;
  message: string;
}[] = [
  {
    id: 'brand-button-text',
    colors: (brand) => [WHITE, brand],
    required: 4.5,
    message: 'Brand color is too light for white button text — the Submit button label would fail WCAG AA (needs 4.5:1).',
  },
  {
    id: 'brand-on-paper',
    colors: (brand) => [brand, PAPER_COLOR],
    required: 3,
    message: 'Brand color is too light against the page — headings and links in the brand color would fail WCAG AA (needs 3:1).',
  },
  {
    id: 'accent-on-paper',
    colors: (_brand, accent) => [accent, PAPER_COLOR],
    required: 3,
    message: 'Accent color is too light against the page — the section labels and required-field marker would fail WCAG AA (needs 3:1).',
  },
  {
    id: 'brand-masthead-text',
    colors: (brand) => [MASTHEAD_TEXT_COLOR, brand],
    required: 4.5,
    message: 'Brand color is too light for the header banner — the light masthead text on the brand band would fail WCAG AA (needs 4.5:1).',
  },
  {
    id: 'brand-scrim-text',
    colors: (brand) => [MASTHEAD_TEXT_COLOR, mixColor(brand, SCRIM_BRAND_WEIGHT, WHITE)],
    required: 4.5,
    message: 'Brand color is too light for the header overlay — the light masthead text on the brand-tinted hero scrim would fail WCAG AA (needs 4.5:1).',
  },
];

/** Every colour pairing of the portal that would fall below WCAG AA; empty when all pass. */
export function checkBrandContrast(branding: Partial<PortalBranding>): BrandContrastFailure[] {
  const brand = checkedColor(branding.brandColor, DEFAULT_BRAND_COLOR);
  const accent = checkedColor(branding.accentColor, DEFAULT_ACCENT_COLOR);
  const failures: BrandContrastFailure[] = [];
  for (const check of CONTRAST_CHECKS) {
    const [fore, back] = check.colors(brand, accent);
    const ratio = contrastRatio(fore, back);
    if (ratio < check.required) failures.push({ id: check.id, message: check.message, ratio, required: check.required });
  }
  return failures;
}

export type BrandingCssVars = Partial<Record<'--seal' | '--seal-deep' | '--brass', string>>;

/** The custom properties a portal page sets; empty without chosen colours, so the stylesheet's apply. */
export function brandingCssVars(branding: Partial<PortalBranding>): BrandingCssVars {
  const vars: BrandingCssVars = {};
  const brand = normalizeBrandColor(branding.brandColor);
  const accent = normalizeBrandColor(branding.accentColor);
  if (brand) {
    vars['--seal'] = brand;
    vars['--seal-deep'] = darkenColor(brand, 0.18);
  }
  if (accent) vars['--brass'] = accent;
  return vars;
}

/** The initials of the first two words, upper-cased; "•" for a name with no word. */
export function agencyMonogram(agencyName: string): string {
  const words = agencyName.split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) return '•';
  return words
    .slice(0, 2)
    .map((w) => [...w][0] ?? '')
    .join('')
    .toUpperCase();
}

/** A `tel:` address for a typed phone number, with its extension; undefined under 4 digits. */
export function phoneTelHref(phone: string): string | undefined {
  const ext = /(?:x|ext)\.?\s*(\d+)\s*$/i.exec(phone);
  const main = ext ? phone.slice(0, ext.index) : phone;
  const kept = main.replace(/[^\d+]/g, '');
  const number = (kept.startsWith('+') ? '+' : '') + kept.replace(/\+/g, '');
  if (digitCount(number) < 4) return undefined;
  return `tel:${number}${ext?.[1] ? `;ext=${ext[1]}` : ''}`;
}

// ---- build-time links --------------------------------------------------------------------

export interface RuntimeLinks {
  ledgroveUrl: string;
  accessibilityUrl: string;
  privacyUrl: string;
  oidcIssuerTemplate: string;
  oidcScopes: string;
}

export const DEFAULT_LEDGROVE_URL = 'https://ledgrove.app';
const MICROSOFT_SIGN_IN_HOST = 'login.microsoftonline.com';
export const DEFAULT_OIDC_ISSUER_TEMPLATE = `https://${MICROSOFT_SIGN_IN_HOST}/{directoryId}/v2.0`;
export const DEFAULT_OIDC_SCOPES = 'openid email profile';

/** The five link settings after defaults; `env` holds the build's VITE_-prefixed values. */
export function runtimeLinksFrom(env: Readonly<Record<string, unknown>>): RuntimeLinks {
  const setting = (name: string) => {
    const value = env[`VITE_${name}`];
    return typeof value === 'string' ? value.trim() : '';
  };
  const ledgroveUrl = setting('LEDGROVE_URL') || DEFAULT_LEDGROVE_URL;
  const site = ledgroveUrl.replace(/\/+$/, '');
  return {
    ledgroveUrl,
    accessibilityUrl: setting('ACCESSIBILITY_URL') || `${site}/accessibility/`,
    privacyUrl: setting('PRIVACY_URL') || `${site}/privacy/`,
    oidcIssuerTemplate: setting('OIDC_ISSUER_TEMPLATE') || DEFAULT_OIDC_ISSUER_TEMPLATE,
    oidcScopes: setting('OIDC_SCOPES') || DEFAULT_OIDC_SCOPES,
  };
}

export const runtimeLinks: Readonly<RuntimeLinks> = Object.freeze(runtimeLinksFrom(import.meta.env));

export function expandOidcIssuer(directoryId: string, template: string = runtimeLinks.oidcIssuerTemplate): string {
  return template.split('{directoryId}').join(directoryId.trim());
}

export function isMicrosoftIssuer(template: string = runtimeLinks.oidcIssuerTemplate): boolean {
  try {
    return new URL(template).hostname.toLowerCase() === MICROSOFT_SIGN_IN_HOST;
  } catch {
    return false;
  }
}
