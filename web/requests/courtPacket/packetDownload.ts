// The request page's packet action: reads what the page does not hold, shapes the whole
// record into the packet's input and saves the PDF. Loaded on first use, with the builder.
import { dataClient, jsonRecord, listAll, textMember, type DataClient } from '../../data/dataClient';
import type { Appeal, Event, FileNode, Letter, Request, Tenant, WorkOrder } from '../../data/models.generated';
import { downloadPdf } from '../../kit/download';
import type { MemberDirectory } from '../../kit/labels';
import { parseClockState } from '../clockWrite';
import { sortWorkOrders, wallTime, type PageRelease } from '../requestPageData';
import { buildLitigationPacket, litigationPacketFileName, type LitigationPacketInput, type PacketLetterhead } from './litigationPacket';

/** What the page already holds when the button is pressed. */
export interface PacketPageRecord {
  request: Request;
  workOrders: readonly WorkOrder[];
  releases: readonly PageRelease[];
  departmentNames: ReadonlyMap<string, string>;
  members: MemberDirectory;
  tenant: Tenant | null;
  /** The tenant's zone; unknown until read, when times show in UTC. */
  zone: string | undefined;
}

const FILE_FIELDS = ['id', 'name', 'state', 'exemptions', 'otherReason'] as const;
const APPEAL_FIELDS = [
  'id',
  'receivedAt',
  'contested',
  'appellant',
  'basisText',
  'status',
  'determinationKind',
  'determinationReason',
  'determinedAt',
] as const;
const LETTER_FIELDS = ['id', 'sentAt', 'createdAt', 'kind', 'subject', 'channel', 'recipientName', 'body', 'deliveryState', 'deliveryDetail'] as const;
const EVENT_FIELDS = ['id', 'type', 'occurredAt', 'actor'] as const;

export type PacketFileRow = Pick<FileNode, (typeof FILE_FIELDS)[number]>;
export type PacketAppealRow = Pick<Appeal, (typeof APPEAL_FIELDS)[number]>;
export type PacketLetterRow = Pick<Letter, (typeof LETTER_FIELDS)[number]>;
export type PacketEventRow = Pick<Event, (typeof EVENT_FIELDS)[number]>;

export interface PacketRows {
  files: readonly PacketFileRow[];
  appeals: readonly PacketAppealRow[];
  letters: readonly PacketLetterRow[];
  events: readonly PacketEventRow[];
}

/** The agency name and address of the stored letterhead; anything unreadable is empty. */
export function packetLetterhead(stored: unknown): PacketLetterhead {
  const record = jsonRecord(stored);
  return { agencyName: textMember(record, 'agencyName') ?? '', address: textMember(record, 'address') ?? '' };
}

const byText =
  <T>(key: (row: T) => string | null | undefined) =>
  (a: T, b: T) => {
    const x = key(a) ?? '';
    const y = key(b) ?? '';
    return x < y ? -1 : x > y ? 1 : 0;
  };

/** The packet's input from the page's record and the rows read for it, at `now`. */
export function litigationPacketInput(page: PacketPageRecord, rows: PacketRows, now: Date): LitigationPacketInput {
  const { request, zone } = page;
  const clock = parseClockState(request.clockStateJson);
  const at = (instant: string | null | undefined) => wallTime(instant, zone);
  return {
    letterhead: packetLetterhead(page.tenant?.letterheadJson),
    request: {
      displayId: request.displayId,
      status: request.status,
      requesterName: request.requesterName,
      requesterType: request.requesterType,
      channel: request.channel,
      sourceText: request.sourceText,
      arrivalDate: at(request.arrivalAt).slice(0, 10),
      deemedReceiptDate: clock?.deemedReceipt?.date,
      initialResponseDue: clock?.initialResponseDue?.date,
      substantiveResponseDue: clock?.substantiveResponseDue?.date,
      appealWindowEnds: clock?.appealWindowEnds?.date,
    },
    workOrders: sortWorkOrders(page.workOrders).map((w) => ({
      deptName: (w.deptId && page.departmentNames.get(w.deptId)) || w.deptId,
      status: w.status,
      internalDue: w.internalDue,
      noResponsiveRecords: w.noResponsiveRecords,
      whereSearchedAttestation: w.whereSearchedAttestation,
      recordsProvidedAttestation: w.recordsProvidedAttestation,
      bounceReason: w.bounceReason,
    })),
    files: [...rows.files]
      .sort((a, b) => (a.name ?? '').localeCompare(b.name ?? ''))
      .map((f) => ({
        name: f.name,
        state: f.state,
        exemptions: (f.exemptions ?? []).filter((e): e is string => typeof e === 'string' && e !== ''),
        otherReason: f.otherReason,
      })),
    appeals: [...rows.appeals].sort(byText((a) => a.receivedAt)).map((a) => ({
      receivedDate: a.receivedAt,
      contested: a.contested,
      appellant: a.appellant,
      basisText: a.basisText,
      status: a.status,
      determinationKind: a.determinationKind,
      determinationReason: a.determinationReason,
      determinedDate: a.determinedAt,
    })),
    letters: rows.letters
      .map((l) => ({
        sentAt: at(l.sentAt),
        savedAt: at(l.createdAt),
        kind: l.kind,
        subject: l.subject,
        channel: l.channel,
        recipientName: l.recipientName,
        body: l.body,
        deliveryState: l.deliveryState,
        deliveryDetail: l.deliveryDetail,
      }))
      // a letter never delivered takes its place by when it was saved
      .sort(byText((l) => l.sentAt || l.savedAt)),
    releases: page.releases.map((r) => ({ status: r.status, fileCount: r.fileCount, deliveredTo: r.deliveredTo, sentAt: at(r.sentAt) })),
    // oldest first by the instant, so an hour repeated at a clock change keeps its order
    events: [...rows.events].sort(byText((e) => e.occurredAt)).map((e) => ({ occurredAt: at(e.occurredAt), type: e.type, actor: e.actor })),
    members: page.members,
    generatedAt: at(now.toISOString()),
  };
}

/** Reads the request's files, appeals, letters and audit events, each in full, at once. */
export async function loadPacketRows(requestId: string, client: DataClient = dataClient()): Promise<PacketRows> {
  const [files, appeals, letters, events] = await Promise.all([
    listAll((page) => client.models.FileNode.list({ ...page, filter: { requestId: { eq: requestId } }, selectionSet: FILE_FIELDS })),
    listAll((page) => client.models.Appeal.list({ ...page, filter: { requestId: { eq: requestId } }, selectionSet: APPEAL_FIELDS })),
    listAll((page) => client.models.Letter.list({ ...page, filter: { requestId: { eq: requestId } }, selectionSet: LETTER_FIELDS })),
    listAll((page) => client.models.Event.listEventsByRequest({ requestId }, { ...page, selectionSet: EVENT_FIELDS })),
  ]);
  return { files, appeals, letters, events };
}

/** Builds the packet from the live record and offers it as a download; nothing is stored. */
export async function downloadLitigationPacket(page: PacketPageRecord, client: DataClient = dataClient()): Promise<void> {
  const rows = await loadPacketRows(page.request.id, client);
  const bytes = await buildLitigationPacket(litigationPacketInput(page, rows, new Date()));
  downloadPdf(bytes, litigationPacketFileName(page.request.displayId ?? page.request.id));
}
