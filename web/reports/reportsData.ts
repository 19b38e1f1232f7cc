// What the compliance reports read: each request as the service judges it and the stored record of
// letters, releases, appeals and files, figured afresh each time, and the activity history
// for auditors.
import { dataClient, listAll, LONG_LIST_PAGE } from '../data/dataClient';
import { loadDepartmentNames, loadMemberDirectory } from '../data/directories';
import type { Appeal, Event, FileNode, Letter, ReleasePackage, Tenant } from '../data/models.generated';
import { listScorecardRows } from '../data/requestRows';
import { loadTenant } from '../data/tenantCache';
import { tenantTimeZone } from '../deadlines/tenantCalendar';
import type { MemberDirectory } from '../kit/labels';
import { BUILT_IN_EXEMPTIONS, exemptionsById, type ExemptionOption } from '../letters/exemptionCatalogue';
import { loadExemptionCatalogue } from '../release/lettersData';
import { auditLogCsv, NO_TENANT_FOR_EXPORT } from './activityExport';
import { returnDates } from './annualReport';
import type { ScorecardRequest } from './scorecard';

export type ReportRequest = ScorecardRequest & { id: string };

type ReportLetter = Pick<Letter, 'requestId' | 'deliveryState' | 'body' | 'sentAt'>;
type ReportRelease = Pick<ReleasePackage, 'requestId' | 'status' | 'sentAt' | 'revokedAt'>;

/** The appeal fields both reports read; the decision date tells a reversed denial from a later one. */
export const REPORT_APPEAL_FIELDS = ['requestId', 'status', 'determinationKind', 'determinedAt'] as const;

export interface ResolutionRecord {
  requests: ReportRequest[];
  letters: ReportLetter[];
  releases: ReportRelease[];
  exemptions: ReadonlyMap<string, ExemptionOption>;
}

/**
 * What both reports read beside their own rows: each request as the service judges it (overdue,
 * answered on time) on the agency's today; the letters, whose
 * citations count among the reasons records were withheld, and the releases that undo a
 * reversed denial's; and the exemption catalogue that names the reasons.
 */
export async function loadResolutionRecord(): Promise<ResolutionRecord> {
  const client = dataClient();
  const [requests, letters, releases, catalogue] = await Promise.all([
    listScorecardRows(),
    listAll((page) => client.models.Letter.list({ ...page, selectionSet: ['requestId', 'deliveryState', 'body', 'sentAt'] }), undefined, LONG_LIST_PAGE),
    listAll((page) => client.models.ReleasePackage.list({ ...page, selectionSet: ['requestId', 'status', 'sentAt', 'revokedAt'] }), undefined, LONG_LIST_PAGE),
    // the agency's own reasons are named when they load; the built-in ones always are
    loadExemptionCatalogue().catch(() => [...BUILT_IN_EXEMPTIONS]),
  ]);
  return {
    requests,
    letters,
    releases,
    exemptions: exemptionsById(catalogue),
  };
}

export interface LoadedRecord extends ResolutionRecord {
  appeals: Pick<Appeal, (typeof REPORT_APPEAL_FIELDS)[number]>[];
  files: Pick<FileNode, 'requestId' | 'state' | 'exemptions'>[];
  tenant: Tenant | null;
}

export async function loadRecord(): Promise<LoadedRecord> {
  const client = dataClient();
  const [tenant, record, appeals, files] = await Promise.all([
    loadTenant(),
    loadResolutionRecord(),
    listAll((page) => client.models.Appeal.list({ ...page, selectionSet: REPORT_APPEAL_FIELDS })),
    // only a withheld file's reasons count: the others are not read at all
    listAll(
      (page) => client.models.FileNode.list({ ...page, filter: { state: { eq: 'withheld' } }, selectionSet: ['requestId', 'state', 'exemptions'] }),
      undefined,
      LONG_LIST_PAGE,
    ),
  ]);
  return { ...record, appeals, files, tenant };
}

const EVENT_FIELDS = ['id', 'occurredAt', 'type', 'actor', 'requestId', 'workOrderId', 'fileNodeId', 'appealId', 'payloadJson'] as const;

export async function buildActivityCsv(tenantId: string | null | undefined): Promise<string> {
  if (!tenantId) throw new Error(NO_TENANT_FOR_EXPORT);
  const client = dataClient();
  const [events, members] = await Promise.all([
    listAll<Pick<Event, (typeof EVENT_FIELDS)[number]>>((page) =>
      client.models.Event.listEventsByTenant({ tenantId }, { ...page, selectionSet: EVENT_FIELDS }),
    ),
    // the names are a courtesy: the export goes ahead with the stored actors alone
    loadMemberDirectory().catch((): MemberDirectory => new Map()),
  ]);
  return auditLogCsv(events, members);
}

/** The board packet's rows: the shared record with the appeals, files, work orders (dated by their returns) and fees. */
export async function loadReportRows() {
  const client = dataClient();
  const tenant = await loadTenant();
  const tenantId = tenant?.id;
  const [record, appeals, files, workOrders, fees, names, moves] = await Promise.all([
    loadResolutionRecord(),
    listAll((page) => client.models.Appeal.list({ ...page, selectionSet: [...REPORT_APPEAL_FIELDS, 'contested'] })),
    listAll((page) => client.models.FileNode.list({ ...page, selectionSet: ['requestId', 'state', 'exemptions'] })),
    listAll((page) => client.models.WorkOrder.list({ ...page, selectionSet: ['id', 'requestId', 'deptId', 'status', 'internalDue'] })),
    listAll((page) => client.models.Fee.list({ ...page, selectionSet: ['requestId', 'status', 'amountCents', 'lineItemsJson'] })),
    loadDepartmentNames(),
    // returns are dated from the work orders' audit trail
    tenantId
      ? listAll((page) =>
          client.models.Event.listEventsByTenant(
            { tenantId },
            { ...page, filter: { type: { eq: 'workorder.transitioned' } }, selectionSet: ['type', 'occurredAt', 'workOrderId', 'payloadJson'] },
          ),
        )
      : Promise.resolve([]),
  ]);
  const returned = returnDates(moves, tenantTimeZone(tenant));
  return {
    ...record,
    tenant,
    appeals,
    files,
    workOrders: workOrders.map((wo) => ({ ...wo, returnedOn: returned.get(wo.id) ?? null })),
    fees,
    names,
  };
}
