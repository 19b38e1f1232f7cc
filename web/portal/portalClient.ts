// The public portal's operations. Visitors have no account, so every call goes through
// the API-key client; failures raise the fixed texts below, which pages never show (they
// show their own localised messages), except the configuration, which never fails.
import { raiseOnErrors, type OperationResult } from '../data/dataClient';
import { publicDataClient } from '../data/guestClient';
import type { PublicRequestStatus as PublicRequestStatusRow } from '../data/models.generated';
import { parseIntakeFields, type IntakeField } from '../intake/intakeFields';
import { DEFAULT_BRANDING, parseBranding, type PortalBranding } from './branding';
import { isValidPortalSlug } from './publicAddresses';

export interface PortalConfig {
  branding: PortalBranding;
  intakeFields: IntakeField[];
  requesterStatusPageEnabled: boolean;
  libraryPublishingEnabled: boolean;
  tenantResolved: boolean;
}

export const EMPTY_PORTAL_CONFIG: Readonly<PortalConfig> = Object.freeze({
  branding: DEFAULT_BRANDING,
  intakeFields: [],
  requesterStatusPageEnabled: false,
  libraryPublishingEnabled: false,
  tenantResolved: false,
});

export interface PublicRequestStatus {
  found: boolean;
  displayId: string;
  status: string;
  /** "YYYY-MM-DD", or empty when the service gave none. */
  initialResponseDue: string;
  substantiveResponseDue: string;
  appealWindowEnds: string;
}

export interface ReleaseFile {
  fileId: string;
  name: string;
  contentType: string | null;
  url: string;
  /** An outside link to a record kept in another system, not a file. */
  external: boolean;
}

export interface ReleaseFileListing {
  ready: boolean;
  files: ReleaseFile[];
  expiresIn: unknown;
  /** Files of a release are back in review after an appeal: a corrected release is being prepared. */
  correcting: boolean;
}

export interface PublicLibraryEntry {
  /** The release this entry is (one request may have several on the shelf); "" from a service that does not say. */
  releaseId: string;
  displayId: string;
  releasedAt: string | null;
  /** The day it was released in the agency's time zone (YYYY-MM-DD); null from a service that does not say. */
  releasedOn: string | null;
  files: ReleaseFile[];
}

export interface PublicLibraryListing {
  entries: PublicLibraryEntry[];
  expiresIn: number | null;
  /** Where the next page of the shelf starts; null on the last page. */
  nextToken: string | null;
}

export interface PortalSubmission {
  slug?: string;
  requesterName: string;
  requesterEmail?: string;
  requesterType?: string;
  sourceText: string;
  customFieldsJson?: string;
  captchaToken: string;
}

// An empty slug is left out of the arguments rather than sent empty.
const withSlug = <T extends object>(slug: string | undefined, args: T): T & { slug?: string } => (slug ? { ...args, slug } : args);

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';
const textOr = <F>(value: unknown, fallback: F): string | F => (typeof value === 'string' ? value : fallback);

function resultOf<T>(result: OperationResult<T>, failure: string): T {
  raiseOnErrors(result, failure);
  if (result.data === undefined || result.data === null) throw new Error(failure);
  return result.data;
}

// AWSJSON answers arrive as text; an empty answer or text that is not a JSON object fails.
function jsonAnswer(data: unknown, failure: string): Record<string, unknown> {
  let value = data;
  if (typeof data === 'string') {
    try {
      value = JSON.parse(data);
    } catch {
      throw new Error(failure);
    }
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new Error(failure);
  return value as Record<string, unknown>;
}

export function normalizeReleaseFiles(raw: unknown): ReleaseFile[] {
  if (!Array.isArray(raw)) return [];
  const files: ReleaseFile[] = [];
  for (const entry of raw as unknown[]) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) continue;
    const e = entry as Record<string, unknown>;
    if (!nonEmpty(e['fileId']) || !nonEmpty(e['url'])) continue;
    files.push({
      fileId: e['fileId'],
      name: textOr(e['name'], ''),
      contentType: textOr(e['contentType'], null),
      url: e['url'],
      external: e['external'] === true,
    });
  }
  return files;
}

export function normalizeReleaseListing(record: Record<string, unknown>): ReleaseFileListing {
  return {
    ready: record['ready'] === true,
    files: normalizeReleaseFiles(record['files']),
    expiresIn: record['expiresIn'] ?? null,
    correcting: record['correcting'] === true,
  };
}

export function normalizeLibraryListing(record: Record<string, unknown>): PublicLibraryListing {
  const raw = Array.isArray(record['entries']) ? (record['entries'] as unknown[]) : [];
  const entries: PublicLibraryEntry[] = [];
  for (const entry of raw) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) continue;
    const e = entry as Record<string, unknown>;
    if (!nonEmpty(e['displayId'])) continue;
    entries.push({
      releaseId: textOr(e['releaseId'], ''),
      displayId: e['displayId'],
      releasedAt: textOr(e['releasedAt'], null),
      releasedOn: textOr(e['releasedOn'], null),
      files: normalizeReleaseFiles(e['files']),
    });
  }
  const expiresIn = record['expiresIn'];
  return { entries, expiresIn: typeof expiresIn === 'number' ? expiresIn : null, nextToken: textOr(record['nextToken'], null) };
}

export async function submitPortalRequest(fields: PortalSubmission): Promise<{ displayId: string; submittedAt: string }> {
  const failure = 'submission failed';
  const { slug, ...rest } = fields;
  const args: PortalSubmission = { requesterName: rest.requesterName, sourceText: rest.sourceText, captchaToken: rest.captchaToken };
  if (rest.requesterEmail) args.requesterEmail = rest.requesterEmail;
  if (rest.requesterType) args.requesterType = rest.requesterType;
  if (rest.customFieldsJson) args.customFieldsJson = rest.customFieldsJson;
  const data = resultOf(await publicDataClient().mutations.submitPublicRequest(withSlug(slug, args)), failure);
  if (!nonEmpty(data.displayId)) throw new Error(failure);
  return { displayId: data.displayId, submittedAt: textOr(data.submittedAt, '') };
}

export async function lookupPublicStatus(slug: string | undefined, displayId: string, requesterEmail: string): Promise<PublicRequestStatus> {
  const data: PublicRequestStatusRow = resultOf(
    await publicDataClient().queries.getPublicRequestStatus(withSlug(slug, { displayId, requesterEmail })),
    'lookup failed',
  );
  return {
    found: data.found === true,
    displayId: textOr(data.displayId, ''),
    status: textOr(data.status, ''),
    initialResponseDue: textOr(data.initialResponseDue, ''),
    substantiveResponseDue: textOr(data.substantiveResponseDue, ''),
    appealWindowEnds: textOr(data.appealWindowEnds, ''),
  };
}

export async function fetchPublicRelease(slug: string | undefined, displayId: string, requesterEmail: string): Promise<ReleaseFileListing> {
  const failure = 'download failed';
  const result = await publicDataClient().mutations.getPublicReleaseDownload(withSlug(slug, { displayId, requesterEmail }));
  raiseOnErrors(result, failure);
  return normalizeReleaseListing(jsonAnswer(result.data, failure));
}

export async function openReleaseReview(token: string, redeemSecret: string): Promise<ReleaseFileListing> {
  const failure = 'open failed';
  const result = await publicDataClient().mutations.getReleaseReview({ op: 'view', token, redeemSecret });
  raiseOnErrors(result, failure);
  return normalizeReleaseListing(jsonAnswer(result.data, failure));
}

/** The whole shelf, page after page; the first failed page fails it. */
export async function loadPublicLibrary(slug: string | undefined): Promise<PublicLibraryListing> {
  const failure = 'library load failed';
  const entries: PublicLibraryEntry[] = [];
  let expiresIn: number | null = null;
  let nextToken: string | null = null;
  do {
    const result = await publicDataClient().queries.getPublicLibrary(withSlug(slug, nextToken === null ? {} : { nextToken }));
    raiseOnErrors(result, failure);
    const page = normalizeLibraryListing(jsonAnswer(result.data, failure));
    entries.push(...page.entries);
    expiresIn ??= page.expiresIn;
    // a page that points at itself would never end
    nextToken = page.nextToken === nextToken ? null : page.nextToken;
  } while (nextToken !== null);
  return { entries, expiresIn, nextToken: null };
}

/** The portal's configuration; any failure gives `EMPTY_PORTAL_CONFIG`, so the page shows it is unavailable. */
/** The slug of the agency whose proven web address this page is on, or "" (also when the service cannot be asked). */
export async function findCustomPortalSlug(): Promise<string> {
  try {
    const result = await publicDataClient().queries.getPublicPortalHost({});
    if (result.errors && result.errors.length > 0) return '';
    const slug = typeof result.data === 'string' ? result.data.trim().toLowerCase() : '';
    return isValidPortalSlug(slug) ? slug : '';
  } catch {
    return '';
  }
}

export async function loadPortalConfig(slug: string | undefined): Promise<PortalConfig> {
  try {
    const result = await publicDataClient().queries.getPublicPortalConfig(withSlug(slug, {}));
    if (result.errors && result.errors.length > 0) return EMPTY_PORTAL_CONFIG;
    const data = result.data;
    if (!data) return EMPTY_PORTAL_CONFIG;
    return {
      branding: parseBranding(data.branding),
      intakeFields: parseIntakeFields(data.intakeFields),
      requesterStatusPageEnabled: data.requesterStatusPageEnabled === true,
      libraryPublishingEnabled: data.libraryPublishingEnabled === true,
      tenantResolved: data.tenantResolved === true,
    };
  } catch {
    return EMPTY_PORTAL_CONFIG;
  }
}
