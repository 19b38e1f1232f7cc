// The release operations of the hosted service, each raising its first error message or
// its fixed fallback.
import { customMutations } from '../data/customMutations';
import { dataClient, listAll, listSideBySide, LONG_LIST_PAGE, raiseOnErrors } from '../data/dataClient';
import type { AssembleReleasePackageArgs, FileNode, Request, WorkOrder } from '../data/models.generated';
import { releasableFiles } from '../requests/requestPageData';
import { offeredForNewPackage, parseReleaseContents, QUEUE_FILE_FILTER, QUEUE_REQUEST_FILTER, type PackageContent } from './releaseRules';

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

/** What the release queue reads: the open requests with their cleared files, work orders and releases. */
export async function loadQueue() {
  const client = dataClient();
  const [requests, files, workOrders, packages, contents] = await Promise.all([
    // the long lists' pages side by side, from the starts the service hands out; the rows are sorted after
    listSideBySide<Request>({
      model: 'Request',
      filter: QUEUE_REQUEST_FILTER,
      page: (page) =>
        client.models.Request.list({
          ...page,
          selectionSet: ['id', 'displayId', 'status', 'requesterName', 'requesterEmail', 'initialResponseDue', 'substantiveResponseDue'],
        }),
    }),
    listSideBySide<FileNode>({
      model: 'FileNode',
      filter: QUEUE_FILE_FILTER,
      page: (page) =>
        client.models.FileNode.list({
          ...page,
          selectionSet: ['id', 'requestId', 'state', 'pairedRedactedId', 'reopenedByAppealId'],
        }),
    }),
    listSideBySide<WorkOrder>({ model: 'WorkOrder', page: (page) => client.models.WorkOrder.list({ ...page, selectionSet: ['id', 'requestId', 'status'] }) }),
    listAll(
      (page) => client.models.ReleasePackage.list({ ...page, selectionSet: ['id', 'requestId', 'status', 'deliveredTo', 'sentAt', 'revokedAt'] }),
      undefined,
      LONG_LIST_PAGE,
    ),
    loadReleaseContents(),
  ]);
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
