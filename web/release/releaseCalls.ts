// The release operations of the hosted service, each raising its first error message or
// its fixed fallback.
import { customMutations } from '../data/customMutations';
import { dataClient, raiseOnErrors } from '../data/dataClient';
import type { AssembleReleasePackageArgs } from '../data/models.generated';
import { parseReleaseContents, type PackageContent } from './releaseRules';

function parsed(text: unknown): unknown {
  if (typeof text !== 'string') return text;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** The new package's id; a result that holds no text `id` is a failure even without errors. */
export async function assembleRelease(input: AssembleReleasePackageArgs): Promise<string> {
  const result = await dataClient().mutations.assembleReleasePackage(input);
  raiseOnErrors(result, 'release assembly failed');
  const value = parsed(result.data);
  const id = typeof value === 'object' && value !== null ? (value as { id?: unknown }).id : undefined;
  if (typeof id !== 'string' || id === '') throw new Error('release assembly failed');
  return id;
}

/** What each of the tenant's packages (or one request's) was made of, as the service recorded it. */
export async function loadReleaseContents(requestId?: string): Promise<Map<string, PackageContent>> {
  const result = await dataClient().queries.listReleaseContents(requestId === undefined ? {} : { requestId });
  raiseOnErrors(result, 'list failed');
  return parseReleaseContents(result.data);
}

export async function markReleaseSent(releaseId: string, deliveredTo?: string): Promise<void> {
  raiseOnErrors(await dataClient().mutations.markReleaseSent({ releaseId, ...(deliveredTo ? { deliveredTo } : {}) }), 'send failed');
}

export async function sendReleaseLink(releaseId: string, email: string): Promise<void> {
  raiseOnErrors(await dataClient().mutations.sendReleaseLink({ op: 'issue', releaseId, email }), 'send failed');
}

/** Every address of the result's `urls` that has one; nothing when the result is not JSON. */
export async function releaseDownloadUrls(releaseId: string): Promise<string[]> {
  const result = await dataClient().mutations.getReleaseDownloadUrl({ releaseId });
  raiseOnErrors(result, 'download failed');
  const value = parsed(result.data);
  const urls = typeof value === 'object' && value !== null ? (value as { urls?: unknown }).urls : undefined;
  if (!Array.isArray(urls)) return [];
  return urls.flatMap((entry: unknown) => {
    const url = typeof entry === 'object' && entry !== null ? (entry as { url?: unknown }).url : undefined;
    return typeof url === 'string' && url !== '' ? [url] : [];
  });
}

export async function publishRelease(releaseId: string, publish: boolean): Promise<void> {
  raiseOnErrors(await customMutations.publishToLibrary({ releaseId, publish }), 'publish failed');
}

/** Each address in a new browsing context of its own, without a way back to this page. */
export function openEach(urls: readonly string[]): void {
  for (const url of urls) window.open(url, '_blank', 'noopener');
}
