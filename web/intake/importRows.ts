// The rules of a spreadsheet import: which columns feed the eight request fields (by
// header aliases or a vendor preset), what a row must hold once the user's fixes are laid
// over it, the keys that keep a request from coming in twice, the tally and the template.
// Pure; the page and the run call these.
import { toCsv } from '../admin/csv';
import { isRealYmd } from '../deadlines';
import type { IntakeChannel, RequesterType } from '../data/models.generated';
import type { ImportRow } from './importTable';

export const IMPORT_FIELDS = [
  { field: 'displayId', label: 'Your existing request number', required: false },
  { field: 'requesterName', label: 'Requester name', required: true },
  { field: 'requesterEmail', label: 'Requester email', required: false },
  { field: 'requesterType', label: 'Requester type (reporting only)', required: false },
  { field: 'channel', label: 'How was it received?', required: false },
  { field: 'sourceText', label: 'Request text', required: true },
  { field: 'arrivalDate', label: 'Arrival date', required: true },
  { field: 'arrivalTime', label: 'Arrival time', required: false },
] as const;

export type ImportField = (typeof IMPORT_FIELDS)[number]['field'];

/** Field → zero-based column, for the mapped fields only. */
export type ColumnMap = Partial<Record<ImportField, number>>;
/** What the user typed over a row's cells. */
export type RowFix = Partial<Record<ImportField, string>>;

export interface ImportValue {
  displayId?: string;
  requesterName: string;
  requesterEmail?: string;
  requesterType: ImportRequesterType;
  channel: IntakeChannel;
  sourceText: string;
  /** "YYYY-MM-DD" */
  arrivalDate: string;
  /** "HH:MM" */
  arrivalTime: string;
  arrivalTimeDefaulted: boolean;
}

export type ImportRowResult = { ok: false; row: ImportRow; errors: string[] } | { ok: true; row: ImportRow; value: ImportValue };

// the import leaves out "incarcerated": no tracking sheet records it reliably
export const IMPORT_REQUESTER_TYPES = ['citizen', 'media', 'attorney', 'commercial', 'campaign', 'other'] as const satisfies readonly RequesterType[];
export type ImportRequesterType = (typeof IMPORT_REQUESTER_TYPES)[number];
export const IMPORT_CHANNELS = ['email', 'mail', 'phone', 'walk_in', 'portal'] as const satisfies readonly IntakeChannel[];

export const DEFAULT_ARRIVAL_TIME = '09:00';
const SERIAL_FIRST = 18264; // 1950-01-01
const SERIAL_LAST = 73415; // 2100-12-31
const SERIAL_DAY_ZERO = Date.UTC(1899, 11, 30);
const DAY_MS = 86_400_000;

export const HEADER_ALIASES: Readonly<Record<ImportField, readonly string[]>> = {
  displayId: ['displayid', 'requestid', 'requestnumber', 'referenceid', 'referenceno', 'trackingnumber', 'id', 'legacyid'],
  requesterName: ['requestername', 'requester', 'name', 'requestorname', 'requestor', 'contactname'],
  requesterEmail: ['requesteremail', 'email', 'requestoremail', 'contactemail'],
  requesterType: ['requestertype', 'type', 'requestortype', 'category'],
  channel: ['channel', 'source', 'method', 'receivedvia', 'submittedvia'],
  sourceText: ['sourcetext', 'request', 'requesttext', 'description', 'details', 'summary', 'subject'],
  arrivalDate: ['arrivaldate', 'receiveddate', 'datereceived', 'received', 'submitteddate', 'datesubmitted', 'createddate', 'date'],
  arrivalTime: ['arrivaltime', 'receivedtime', 'timereceived', 'time'],
};

export interface ImportPreset {
  id: string;
  label: string;
  headers: Partial<Record<ImportField, string>>;
}

export const IMPORT_PRESETS: readonly ImportPreset[] = [
  {
    id: 'govqa',
    label: 'GovQA export',
    headers: {
      displayId: 'Reference No',
      requesterName: 'Contact',
      requesterEmail: 'Email',
      requesterType: 'Requester Type',
      channel: 'Received Via',
      sourceText: 'Request Description',
      arrivalDate: 'Date Received',
    },
  },
  {
    id: 'nextrequest',
    label: 'NextRequest export',
    headers: {
      displayId: 'Request ID',
      requesterName: 'Requester Name',
      requesterEmail: 'Requester Email',
      requesterType: 'Requester Type',
      channel: 'Channel',
      sourceText: 'Request Text',
      arrivalDate: 'Date Created',
    },
  },
  {
    id: 'justfoia',
    label: 'JustFOIA export',
    headers: {
      displayId: 'Request Number',
      requesterName: 'Requestor Name',
      requesterEmail: 'Requestor Email',
      requesterType: 'Requestor Type',
      channel: 'Submitted Via',
      sourceText: 'Request Details',
      arrivalDate: 'Submitted Date',
    },
  },
];

export function normalizeHeader(header: string): string {
  return header.toLowerCase().replace(/[^a-z0-9]/g, '');
}

/** For each field, the leftmost header among its aliases; one column may serve several fields. */
export function guessColumnMap(headers: readonly string[]): ColumnMap {
  const normalized = headers.map(normalizeHeader);
  const map: ColumnMap = {};
  for (const { field } of IMPORT_FIELDS) {
    const at = normalized.findIndex((h) => HEADER_ALIASES[field].includes(h));
    if (at >= 0) map[field] = at;
  }
  return map;
}

export function presetColumnMap(preset: ImportPreset, headers: readonly string[]): ColumnMap {
  const normalized = headers.map(normalizeHeader);
  const map: ColumnMap = {};
  for (const { field } of IMPORT_FIELDS) {
    const wanted = preset.headers[field];
    if (wanted === undefined) continue;
    const at = normalized.indexOf(normalizeHeader(wanted));
    if (at >= 0) map[field] = at;
  }
  return map;
}

export function missingRequiredColumns(map: ColumnMap): ImportField[] {
  return IMPORT_FIELDS.filter((f) => f.required && map[f.field] === undefined).map((f) => f.field);
}

/** The row's cells with its fixes laid over the mapped fields (fixes of unmapped fields do nothing). */
export function fixedCells(cells: readonly string[], map: ColumnMap, fix: RowFix | undefined): string[] {
  const out = [...cells];
  if (fix === undefined) return out;
  for (const { field } of IMPORT_FIELDS) {
    const text = fix[field];
    const column = map[field];
    if (text === undefined || column === undefined) continue;
    while (out.length <= column) out.push('');
    out[column] = text;
  }
  return out;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "YYYY-MM-DD" of an ISO date or timestamp, a US month-first date, or a spreadsheet serial day. */
export function parseImportDate(text: string): string | undefined {
  const iso = /^(\d{4})-(\d{2})-(\d{2})(?:[T ].*)?$/s.exec(text);
  if (iso) {
    const ymd = `${iso[1]}-${iso[2]}-${iso[3]}`;
    return isRealYmd(ymd) ? ymd : undefined;
  }
  const us = /^(\d{1,2})[/-](\d{1,2})[/-](\d{4})$/.exec(text);
  if (us) {
    const ymd = `${us[3]}-${pad2(Number(us[1]))}-${pad2(Number(us[2]))}`;
    return isRealYmd(ymd) ? ymd : undefined;
  }
  if (/^\d+(?:\.\d+)?$/.test(text)) {
    const day = Math.floor(Number(text));
    if (day < SERIAL_FIRST || day > SERIAL_LAST) return undefined;
    return new Date(SERIAL_DAY_ZERO + day * DAY_MS).toISOString().slice(0, 10);
  }
  return undefined;
}

/** "HH:MM" of a 24-hour time (seconds dropped) or of an am/pm time. */
export function parseImportTime(text: string): string | undefined {
  const h24 = /^(\d{1,2}):(\d{2})(?::(\d{2}))?$/.exec(text);
  if (h24) {
    const h = Number(h24[1]);
    const m = Number(h24[2]);
    if (h > 23 || m > 59 || (h24[3] !== undefined && Number(h24[3]) > 59)) return undefined;
    return `${pad2(h)}:${pad2(m)}`;
  }
  const ampm = /^(\d{1,2}):(\d{2})\s*([ap])\.?m\.?$/i.exec(text);
  if (ampm) {
    const h = Number(ampm[1]);
    const m = Number(ampm[2]);
    if (h < 1 || h > 12 || m > 59) return undefined;
    const pm = ampm[3]?.toLowerCase() === 'p';
    const hours = h === 12 ? (pm ? 12 : 0) : pm ? h + 12 : h;
    return `${pad2(hours)}:${pad2(m)}`;
  }
  return undefined;
}

const CHANNEL_ALIASES: Readonly<Record<string, IntakeChannel>> = {
  email: 'email',
  e_mail: 'email',
  mail: 'mail',
  paper: 'mail',
  post: 'mail',
  phone: 'phone',
  telephone: 'phone',
  call: 'phone',
  walk_in: 'walk_in',
  walkin: 'walk_in',
  in_person: 'walk_in',
  portal: 'portal',
  web: 'portal',
  online: 'portal',
};

export function normalizeChannel(text: string): string {
  const key = text
    .toLowerCase()
    .trim()
    .replace(/[\s-]+/g, '_');
  return Object.hasOwn(CHANNEL_ALIASES, key) ? (CHANNEL_ALIASES[key] ?? key) : key;
}

const isImportRequesterType = (v: string): v is ImportRequesterType => (IMPORT_REQUESTER_TYPES as readonly string[]).includes(v);
const isImportChannel = (v: string): v is IntakeChannel => (IMPORT_CHANNELS as readonly string[]).includes(v);
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

const OUR_REFERENCE = /^REQ-\d{4}-\d{4,15}$/;
const KEPT_NUMBER_BYTES = 64;

/**
 * The service's rule for a sheet's own request number, so the preview never calls ready a row
 * the service refuses: one that starts like ours ("REQ-", any case) must be one of ours; any
 * other is kept as written when it is one line of at most 64 bytes.
 */
export function sheetNumberProblem(number: string): string | undefined {
  if (number.slice(0, 4).toUpperCase() === 'REQ-') return OUR_REFERENCE.test(number) ? undefined : `request number "${number}" must read REQ-YYYY-NNNN`;
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(number) || new TextEncoder().encode(number).length > KEPT_NUMBER_BYTES)
    return 'request number must be one line of at most 64 bytes';
  return undefined;
}

/** Every problem of a row, after its fixes; never throws. `today` is the agency's date: a row received
 *  after it is refused by the service, so it is not offered as ready. */
export function validateImportRow(row: ImportRow, map: ColumnMap, fix?: RowFix, today?: string): ImportRowResult {
  const cells = fixedCells(row.cells, map, fix);
  const read = (field: ImportField): string => {
    const column = map[field];
    return column === undefined ? '' : (cells[column] ?? '').trim();
  };
  const errors: string[] = [];

  const requesterName = read('requesterName');
  if (requesterName === '') errors.push('requester name is required');
  const sourceText = read('sourceText');
  if (sourceText === '') errors.push('request text is required');

  const dateText = read('arrivalDate');
  let arrivalDate: string | undefined;
  if (dateText === '') errors.push('arrival date is required');
  else {
    arrivalDate = parseImportDate(dateText);
    if (arrivalDate === undefined) errors.push(`arrival date "${dateText}" is not a recognized date`);
    else if (today !== undefined && arrivalDate > today) errors.push(`arrival date ${arrivalDate} is in the future`);
  }

  const timeText = read('arrivalTime');
  const arrivalTimeDefaulted = timeText === '';
  const arrivalTime = arrivalTimeDefaulted ? DEFAULT_ARRIVAL_TIME : parseImportTime(timeText);
  if (arrivalTime === undefined) errors.push(`arrival time "${timeText}" is not a recognized time`);

  const email = read('requesterEmail');
  if (email !== '' && !EMAIL.test(email)) errors.push(`email "${email}" is not a valid address`);

  const typeText = read('requesterType').toLowerCase();
  const requesterType = typeText === '' ? 'citizen' : typeText;
  if (!isImportRequesterType(requesterType)) errors.push(`requester type "${typeText}" is not one of ${IMPORT_REQUESTER_TYPES.join(', ')}`);

  const channelText = normalizeChannel(read('channel'));
  const channel = channelText === '' ? 'email' : channelText;
  if (!isImportChannel(channel)) errors.push(`channel "${channelText}" is not one of ${IMPORT_CHANNELS.join(', ')}`);

  const displayId = read('displayId');
  const numberProblem = displayId === '' ? undefined : sheetNumberProblem(displayId);
  if (numberProblem !== undefined) errors.push(numberProblem);
  if (errors.length > 0 || arrivalDate === undefined || arrivalTime === undefined || !isImportRequesterType(requesterType) || !isImportChannel(channel))
    return { ok: false, row, errors };
  return {
    ok: true,
    row,
    value: {
      ...(displayId === '' ? {} : { displayId }),
      requesterName,
      ...(email === '' ? {} : { requesterEmail: email }),
      requesterType,
      channel,
      sourceText,
      arrivalDate,
      arrivalTime,
      arrivalTimeDefaulted,
    },
  };
}

// ---- duplicates ----

export type MatchedBy = 'displayId' | 'requesterName+date';

const normalizeKey = (text: string): string => text.toLowerCase().replace(/\s+/g, ' ').trim();

export function idKey(displayId: string | null | undefined): string | undefined {
  const n = normalizeKey(displayId ?? '');
  return n === '' ? undefined : `id:${n}`;
}

export function nameDateKey(requesterName: string | null | undefined, date: string | null | undefined): string | undefined {
  const name = normalizeKey(requesterName ?? '');
  if (name === '' || !date) return undefined;
  return `nk:${name}|${date}`;
}

export interface ExistingMatch {
  duplicate: boolean;
  matchedBy?: MatchedBy;
}

export function matchExisting(value: ImportValue, existing: ReadonlySet<string>): ExistingMatch {
  const id = idKey(value.displayId);
  if (id !== undefined && existing.has(id)) return { duplicate: true, matchedBy: 'displayId' };
  const nk = nameDateKey(value.requesterName, value.arrivalDate);
  if (nk !== undefined && existing.has(nk)) return { duplicate: true, matchedBy: 'requesterName+date' };
  return { duplicate: false };
}

export interface InFileMatch extends ExistingMatch {
  /** Sheet row number of the first copy. */
  firstRow?: number;
}

/** Per validated row: whether an earlier ok row of the file is the same request. */
export function findInFileDuplicates(results: readonly ImportRowResult[]): InFileMatch[] {
  const firstSeen = new Map<string, number>();
  return results.map((r) => {
    if (!r.ok) return { duplicate: false };
    const keys: [MatchedBy, string | undefined][] = [
      ['displayId', idKey(r.value.displayId)],
      ['requesterName+date', nameDateKey(r.value.requesterName, r.value.arrivalDate)],
    ];
    for (const [matchedBy, key] of keys) {
      if (key === undefined) continue;
      const first = firstSeen.get(key);
      if (first !== undefined) return { duplicate: true, matchedBy, firstRow: first };
      firstSeen.set(key, r.row.rowNumber);
    }
    return { duplicate: false };
  });
}

export interface ImportTally {
  total: number;
  ready: number;
  alreadyImported: number;
  intraDuplicates: number;
  invalid: number;
}

/** `existing` is undefined when the "already imported" test is off. */
export function importTally(
  results: readonly ImportRowResult[],
  existing: readonly (ExistingMatch | undefined)[],
  inFile: readonly InFileMatch[],
): ImportTally {
  const tally: ImportTally = { total: results.length, ready: 0, alreadyImported: 0, intraDuplicates: 0, invalid: 0 };
  results.forEach((r, i) => {
    if (!r.ok) tally.invalid++;
    else if (existing[i]?.duplicate) tally.alreadyImported++;
    else if (inFile[i]?.duplicate) tally.intraDuplicates++;
    else tally.ready++;
  });
  return tally;
}

// ---- preview ----

/** Whether the user's fixes change any mapped cell of the row. */
export function rowWasFixed(row: ImportRow, map: ColumnMap, fix: RowFix | undefined): boolean {
  if (fix === undefined) return false;
  return IMPORT_FIELDS.some(({ field }) => {
    const column = map[field];
    const text = fix[field];
    return column !== undefined && text !== undefined && text !== (row.cells[column] ?? '');
  });
}

/** How the preview shows a row: its pill and whether it is skipped. */
export interface PreviewStatus {
  state: 'ok' | 'warn' | 'over' | 'neutral';
  label: string;
  skipped: boolean;
}

export function previewStatus(
  result: ImportRowResult,
  existing: ExistingMatch | undefined,
  inFile: InFileMatch | undefined,
  fixed: (rowNumber: number) => boolean,
): PreviewStatus {
  if (!result.ok) return { state: 'over', label: result.errors.join('; '), skipped: false };
  if (existing?.duplicate) return { state: 'neutral', label: 'already exists — will be skipped', skipped: true };
  if (inFile?.duplicate && inFile.firstRow !== undefined) {
    const first = inFile.firstRow;
    if (fixed(result.row.rowNumber)) return { state: 'neutral', label: `now matches row ${first} you also fixed — will be skipped`, skipped: true };
    if (fixed(first)) return { state: 'neutral', label: `now matches row ${first}, which you fixed — will be skipped`, skipped: true };
    return { state: 'neutral', label: `duplicate of row ${first} — will be skipped`, skipped: true };
  }
  if (fixed(result.row.rowNumber)) return { state: 'ok', label: 'fixed · ready', skipped: false };
  if (result.value.arrivalTimeDefaulted) return { state: 'warn', label: 'ready · time assumed', skipped: false };
  return { state: 'ok', label: 'ready', skipped: false };
}

// ---- template ----

export const IMPORT_TEMPLATE_NAME = 'ledgrove-import-template.csv';

interface TemplateRow {
  number: string;
  name: string;
  email: string;
  type: string;
  channel: string;
  text: string;
  date: string;
  time: string;
}

const TEMPLATE_COLUMNS = [
  { header: 'request_number', value: (r: TemplateRow) => r.number },
  { header: 'requester_name', value: (r: TemplateRow) => r.name },
  { header: 'requester_email', value: (r: TemplateRow) => r.email },
  { header: 'requester_type', value: (r: TemplateRow) => r.type },
  { header: 'channel', value: (r: TemplateRow) => r.channel },
  { header: 'request_text', value: (r: TemplateRow) => r.text },
  { header: 'arrival_date', value: (r: TemplateRow) => r.date },
  { header: 'arrival_time', value: (r: TemplateRow) => r.time },
];

const TEMPLATE_ROWS: readonly TemplateRow[] = [
  {
    number: 'REQ-2024-0042',
    name: 'Dana Whitfield',
    email: 'dana.whitfield@example.com',
    type: 'citizen',
    channel: 'email',
    text: 'Copies of all building permits issued in Ward 3 during 2023.',
    date: '2024-03-15',
    time: '10:30',
  },
  {
    number: '',
    name: 'Hudson Valley Gazette',
    email: 'newsroom@hvgazette.example',
    type: 'media',
    channel: 'portal',
    text: 'All contracts awarded to Riverside Paving LLC between 2020 and 2023, with their amendments.',
    date: '2024-03-18',
    time: '14:00',
  },
];

/** The example file; every line, the last too, ends in CRLF. */
export function buildImportTemplate(): string {
  return `${toCsv(TEMPLATE_COLUMNS, TEMPLATE_ROWS)}\r\n`;
}
