// The release rules every release screen shares: which files may be released, which
// package is a request's current one, what the queue lists, and how an assembly after
// an overturned appeal is tagged as its corrected release.
import { deadlineLight, LIGHT_ORDER, type BusinessCalendar, type DeadlineLight, type Ymd } from '../deadlines/calendar';
import { isClosedWorkOrderStatus } from '../deadlines/statusMachines';
import type { AssembleReleasePackageArgs, Appeal, FileNode, ReleasePackage, Request, WorkOrder } from '../data/models.generated';
import { parsedJson } from '../data/json';

/** Cleared or blacked out, and not a file that has a blacked-out copy (released through the copy). */
export function isReleaseReady(file: Pick<FileNode, 'state' | 'pairedRedactedId'>): boolean {
  return (file.state === 'cleared' || file.state === 'redacted') && !file.pairedRedactedId;
}

export interface CurrentRelease {
  id: string;
  sent: boolean;
  deliveredTo?: string;
}

type RankedPackage = Pick<ReleasePackage, 'id' | 'status' | 'sentAt' | 'revokedAt' | 'deliveredTo'>;

const isSent = (status: string | null | undefined) => status === 'sent' || status === 'downloaded';
const sentTime = (p: RankedPackage) => {
  const t = p.sentAt ? Date.parse(p.sentAt) : Number.NaN;
  return Number.isNaN(t) ? Number.NEGATIVE_INFINITY : t;
};

/** A sent package beats an unsent one, then the later `sentAt`, then the smaller id; revoked ones never count. */
export function currentRelease(packages: readonly RankedPackage[]): CurrentRelease | undefined {
  let best: RankedPackage | undefined;
  for (const p of packages) {
    if (!p.id || p.revokedAt) continue;
    if (best === undefined) {
      best = p;
      continue;
    }
    const rank = Number(isSent(p.status)) - Number(isSent(best.status));
    const time = sentTime(p) - sentTime(best);
    if (rank > 0 || (rank === 0 && (time > 0 || (time === 0 && p.id < best.id)))) best = p;
  }
  if (best === undefined) return undefined;
  return { id: best.id, sent: isSent(best.status), ...(best.deliveredTo ? { deliveredTo: best.deliveredTo } : {}) };
}

export type QueueRequest = Pick<Request, 'id' | 'displayId' | 'status' | 'requesterName' | 'requesterEmail' | 'initialResponseDue' | 'substantiveResponseDue'>;
export type QueueFile = Pick<FileNode, 'id' | 'requestId' | 'state' | 'pairedRedactedId' | 'reopenedByAppealId'>;
export type QueueWorkOrder = Pick<WorkOrder, 'requestId' | 'status'>;
export type QueuePackage = RankedPackage & Pick<ReleasePackage, 'requestId'>;

/** What a package was made of, as the service recorded it at assembly. */
export interface PackageContent {
  fileIds: string[];
  correctingAppealId?: string;
}

/** Package id -> what it was made of. */
export type PackageContents = ReadonlyMap<string, PackageContent>;

/** The service's record of package contents (`listReleaseContents`) as a map; anything malformed is dropped. */
export function parseReleaseContents(value: unknown): Map<string, PackageContent> {
  const parsed = parsedJson(value);
  const releases = (parsed as { releases?: unknown } | null)?.releases;
  const out = new Map<string, PackageContent>();
  if (!Array.isArray(releases)) return out;
  for (const entry of releases as unknown[]) {
    const { releaseId, fileIds, correctingAppealId } = (entry ?? {}) as { releaseId?: unknown; fileIds?: unknown; correctingAppealId?: unknown };
    if (typeof releaseId !== 'string' || !Array.isArray(fileIds)) continue;
    out.set(releaseId, {
      fileIds: fileIds.filter((id): id is string => typeof id === 'string'),
      ...(typeof correctingAppealId === 'string' && correctingAppealId !== '' ? { correctingAppealId } : {}),
    });
  }
  return out;
}

export interface ReleaseQueueRow {
  id: string;
  displayId: string;
  requesterName: string;
  requesterEmail?: string;
  status: string | null | undefined;
  filesReady: number;
  pendingResponses: number;
  due?: Ymd;
  light: DeadlineLight;
  release?: CurrentRelease;
}

const RESOLVED = new Set(['closed', 'withdrawn', 'deflected']);

function groupBy<T extends { requestId?: string | null }>(rows: readonly T[]): Map<string, T[]> {
  const out = new Map<string, T[]>();
  for (const row of rows) {
    if (!row.requestId) continue;
    const list = out.get(row.requestId);
    if (list === undefined) out.set(row.requestId, [row]);
    else list.push(row);
  }
  return out;
}

// Whether a ready file is already in one of the request's unrevoked packages: sent ones went
// out, and an unsent one's wait for its own delivery control. A file reopened by an appeal
// counts only in a package that corrects that appeal, so its corrected release is offered.
function inAPackage(
  file: Pick<FileNode, 'id' | 'reopenedByAppealId'>,
  packages: readonly Pick<ReleasePackage, 'id' | 'status' | 'revokedAt'>[],
  contents: PackageContents,
): boolean {
  return packages.some((p) => {
    if (!p.id || p.revokedAt || p.status === 'revoked') return false;
    const content = contents.get(p.id);
    if (content === undefined || !content.fileIds.includes(file.id)) return false;
    return !file.reopenedByAppealId || content.correctingAppealId === file.reopenedByAppealId;
  });
}

/** Said beside the files offered for a new package when some wait in a prepared one already. */
export function heldInPreparedText(count: number): string {
  return count === 1
    ? "1 file is already in a prepared package that hasn't been sent, so it isn't offered again."
    : `${count} files are already in a prepared package that hasn't been sent, so they aren't offered again.`;
}

/**
 * The files to offer for a new package: those not already waiting in a prepared, unsent
 * package of the request. Sent packages do not hold a file back: it may go out again.
 */
export function offeredForNewPackage<F extends Pick<FileNode, 'id' | 'reopenedByAppealId'>>(
  files: readonly F[],
  packages: readonly Pick<ReleasePackage, 'id' | 'status' | 'revokedAt'>[],
  contents: PackageContents,
): F[] {
  const prepared = packages.filter((p) => p.status === 'assembled');
  return files.filter((f) => !inAPackage(f, prepared, contents));
}

/**
 * The requests with records to release, most urgent first. A request is left out once it
 * is resolved (closed, withdrawn, no records), and when every ready file is already in one
 * of its packages, unless an unsent package of it waits. What a package holds is the
 * service's record of it, never a guess from the times files were decided.
 */
export function releaseQueueRows(
  requests: readonly QueueRequest[],
  files: readonly QueueFile[],
  workOrders: readonly QueueWorkOrder[],
  calendar: BusinessCalendar,
  today: Ymd,
  packages: readonly QueuePackage[],
  contents: PackageContents,
): ReleaseQueueRow[] {
  const filesOf = groupBy(files);
  const ordersOf = groupBy(workOrders);
  const packagesOf = groupBy(packages);
  const rows: ReleaseQueueRow[] = [];
  for (const r of requests) {
    if (RESOLVED.has(r.status ?? '')) continue;
    const own = packagesOf.get(r.id) ?? [];
    const filesReady = (filesOf.get(r.id) ?? []).filter((f) => isReleaseReady(f) && !inAPackage(f, own, contents)).length;
    const release = currentRelease(own);
    if (filesReady === 0 && (release === undefined || release.sent)) continue;
    const due = r.substantiveResponseDue || r.initialResponseDue || undefined;
    rows.push({
      id: r.id,
      displayId: r.displayId ?? r.id,
      requesterName: r.requesterName || '—',
      ...(r.requesterEmail ? { requesterEmail: r.requesterEmail } : {}),
      status: r.status,
      filesReady,
      pendingResponses: (ordersOf.get(r.id) ?? []).filter((w) => !isClosedWorkOrderStatus(w.status)).length,
      ...(due ? { due } : {}),
      light: deadlineLight(calendar, due, today, 'running'),
      ...(release ? { release } : {}),
    });
  }
  return rows.sort(
    (a, b) =>
      LIGHT_ORDER[a.light] - LIGHT_ORDER[b.light] ||
      ((a.due ?? '9999') < (b.due ?? '9999') ? -1 : (a.due ?? '9999') > (b.due ?? '9999') ? 1 : 0) ||
      a.displayId.localeCompare(b.displayId),
  );
}

export interface CorrectionPlan {
  correctingAppealId?: string;
  correctedReleaseOf?: string;
}

export interface PlanInput {
  releasableFiles: readonly Pick<FileNode, 'id' | 'reopenedByAppealId'>[];
  selectedFileIds: readonly string[];
  appeals: readonly Pick<Appeal, 'id' | 'status' | 'determinationKind'>[];
  releases: readonly Pick<ReleasePackage, 'id' | 'status'>[];
}

/** The appeal an assembly corrects and the package it corrects, named by their ids. */
export function correctedReleasePlan({ releasableFiles, selectedFileIds, appeals, releases }: PlanInput): CorrectionPlan {
  const picked = new Set(selectedFileIds);
  const reopenedBy = new Set(releasableFiles.filter((f) => picked.has(f.id) && f.reopenedByAppealId).map((f) => f.reopenedByAppealId as string));
  if (reopenedBy.size === 0) return {};
  const appeal = appeals.find(
    (a) => reopenedBy.has(a.id) && a.status === 'determined' && (a.determinationKind === 'reversed' || a.determinationKind === 'partial'),
  );
  if (appeal === undefined) return {};
  const corrected = releases.find((p) => isSent(p.status)) ?? releases.find((p) => p.status === 'assembled');
  return { correctingAppealId: appeal.id, ...(corrected ? { correctedReleaseOf: corrected.id } : {}) };
}

export interface AssemblyInputArgs extends PlanInput {
  requestId: string;
  feeId?: string;
  deliveredTo: string;
}

/** The arguments of `assembleReleasePackage`: only what was chosen, the address trimmed. */
export function releaseAssemblyInput(input: AssemblyInputArgs): AssembleReleasePackageArgs {
  const plan = correctedReleasePlan(input);
  const deliveredTo = input.deliveredTo.trim();
  return {
    requestId: input.requestId,
    fileIds: [...input.selectedFileIds],
    ...(input.feeId ? { feeId: input.feeId } : {}),
    ...(deliveredTo !== '' ? { deliveredTo } : {}),
    ...(plan.correctingAppealId ? { correctingAppealId: plan.correctingAppealId } : {}),
    ...(plan.correctingAppealId && plan.correctedReleaseOf ? { correctedReleaseOf: plan.correctedReleaseOf } : {}),
  };
}
