// The release operations of the hosted service, each raising its first error message or
// its fixed fallback.
import { customMutations } from '../data/customMutations';
import { dataClient, listAll, raiseOnErrors } from '../data/dataClient';
import type { AssembleReleasePackageArgs } from '../data/models.generated';
import { listCompactRows } from '../data/requestRows';
import { releasableFiles } from '../requests/requestPageData';
import {
  offeredForNewPackage,
  parseReleaseContents,
  type PackageContent,
  type QueueFile,
  type QueuePackage,
  type QueueRequest,
  type QueueWorkOrder,
} from './releaseRules';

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

// an open request with something to release as the service answers it: with its cleared or
// blacked-out files, its work orders' statuses and its packages
type QueueAnswer = QueueRequest & {
  files?: Omit<QueueFile, 'requestId'>[];
  workOrders?: Omit<QueueWorkOrder, 'requestId'>[];
  packages?: Omit<QueuePackage, 'requestId'>[];
};

/** What the release queue reads: the open requests with their cleared files, work orders and releases. */
export async function loadQueue() {
  const [answers, contents] = await Promise.all([listCompactRows<QueueAnswer>('listReleaseQueueRows'), loadReleaseContents()]);
  const requests: QueueRequest[] = [];
  const files: QueueFile[] = [];
  const workOrders: QueueWorkOrder[] = [];
  const packages: QueuePackage[] = [];
  for (const { files: own, workOrders: orders, packages: releases, ...request } of answers) {
    const requestId = request.id;
    requests.push(request);
    for (const f of own ?? []) files.push({ ...f, requestId });
    for (const w of orders ?? []) workOrders.push({ ...w, requestId });
    for (const p of releases ?? []) packages.push({ ...p, requestId });
  }
  return { requests, files, workOrders, packages, contents };
}

const FILE_FIELDS = ['id', 'name', 'state', 'pairedRedactedId', 'legalHold', 'reopenedByAppealId', 'channel'] as const;
const APPEAL_FIELDS = ['id', 'receivedAt', 'status', 'contested', 'determinationKind'] as const;
const RELEASE_FIELDS = ['id', 'status', 'fileCount', 'deliveredTo', 'sentAt', 'revokedAt'] as const;

/** What assembling a request's release starts from: the files not yet in a package, its fees, appeals and releases. */
export async function loadAssembly(requestId: string) {
  const client = dataClient();
  const [files, fees, appeals, releases, contents] = await Promise.all([
    listAll((page) => client.models.FileNode.list({ ...page, filter: { requestId: { eq: requestId } }, selectionSet: FILE_FIELDS })),
    listAll((page) => client.models.Fee.listFeesByRequest({ requestId }, page)),
    listAll((page) => client.models.Appeal.list({ ...page, filter: { requestId: { eq: requestId } }, selectionSet: APPEAL_FIELDS })),
    listAll((page) => client.models.ReleasePackage.listReleasesByRequest({ requestId }, { ...page, selectionSet: RELEASE_FIELDS })),
    loadReleaseContents(requestId),
  ]);
  const releasable = releasableFiles(files);
  const offered = offeredForNewPackage(releasable, releases, contents);
  return { files: offered, held: releasable.length - offered.length, fees, appeals, releases };
}
