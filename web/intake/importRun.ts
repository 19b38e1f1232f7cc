// Reading a chosen spreadsheet into worksheets, the keys already on file, and the run that
// creates the ready rows one at a time with their clocks rebuilt. Every call goes through
// the dependencies handed in.
import { jsonRecord, raiseOnErrors, type OperationResult } from '../data/dataClient';
import type { BusinessCalendar } from '../deadlines';
import { instantToZonedTime, zonedTimeToInstant } from '../deadlines/timeZones';
import type { AllocateDisplayIdsArgs, ImportRequestArgs, Request } from '../data/models.generated';
import { classifyErrorMessage, errorMessageOf, UserFacingError } from '../kit/errors';
import { idKey, nameDateKey, type ImportValue } from './importRows';
import { csvText, parseCsvTable, readXlsxSheets, type ImportSheet } from './importTable';
import { detectCampaigns, type CampaignCandidate, type CampaignGroup } from './nearDuplicates';
import { newRequestClock, newRequestFields, referenceYear, requestReference } from './newRequest';
import { requireTenantId } from '../session/sessionTenant';

export const LEGACY_XLS_TEXT = 'Legacy .xls files aren\'t supported. Open the file in Excel and choose "Save As" → "Excel Workbook (.xlsx)", then re-upload.';
export const NO_IMPORTABLE_ROWS_TEXT = 'This file has no rows we can import.';

export interface ChosenFile {
  name: string;
  bytes: () => Promise<ArrayBuffer>;
}

/** The worksheets of a chosen file, by its name: .xlsx as a workbook, .xls refused, anything else as CSV. */
export async function readImportFile(file: ChosenFile): Promise<ImportSheet[]> {
  const name = file.name.toLowerCase();
  if (name.endsWith('.xlsx')) return readXlsxSheets(await file.bytes());
  if (name.endsWith('.xls')) throw new UserFacingError(LEGACY_XLS_TEXT);
  return [{ name: file.name, sheet: parseCsvTable(csvText(await file.bytes())) }];
}

/** The first worksheet that has a table; refuses a file with none. */
export function firstTableSheet(sheets: readonly ImportSheet[]): number {
  const at = sheets.findIndex((s) => s.sheet !== null);
  if (at < 0) throw new UserFacingError(NO_IMPORTABLE_ROWS_TEXT);
  return at;
}

export type ExistingKeyRow = Pick<Request, 'displayId' | 'requesterName' | 'arrivalAt'>;

/** The id and name-and-date keys of every request on file; an arrival that does not convert gives no date. */
export function existingImportKeys(requests: readonly ExistingKeyRow[], timeZone: string): Set<string> {
  const keys = new Set<string>();
  for (const r of requests) {
    const id = idKey(r.displayId);
    if (id !== undefined) keys.add(id);
    let date: string | undefined;
    try {
      date = r.arrivalAt ? instantToZonedTime(r.arrivalAt, timeZone).date : undefined;
    } catch {
      date = undefined;
    }
    const nk = nameDateKey(r.requesterName, date);
    if (nk !== undefined) keys.add(nk);
  }
  return keys;
}

/** A row's failure as the results list shows it, under the heading "Why it was not imported": a service
 *  refusal as it stands, a plumbing failure in plain words, as a sentence with no "Error:" label. */
export function rowErrorText(failure: unknown): string {
  const message = errorMessageOf(failure);
  const text =
    failure instanceof UserFacingError && message !== ''
      ? message
      : (classifyErrorMessage(message.toLowerCase()) ?? (message === '' ? "the request couldn't be created" : message));
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export interface ImportRunRow {
  rowNumber: number;
  value: ImportValue;
}

export interface ImportRowOutcome {
  rowNumber: number;
  /** The request number from the sheet, when it had one. */
  sheetNumber?: string;
  /** The reference the request was created with. */
  displayId?: string;
  ok: boolean;
  error?: string;
}

export interface ImportDependencies {
  tenantId: () => Promise<string | undefined>;
  timeZone: () => Promise<string>;
  calendar: () => Promise<BusinessCalendar>;
  /** Several of the year's new numbers at once, as `{ numbers: [...] }`. */
  allocateDisplayIds: (args: AllocateDisplayIdsArgs) => Promise<OperationResult<unknown>>;
  importRequest: (args: ImportRequestArgs) => Promise<OperationResult<Request>>;
  listRequests: () => Promise<readonly CampaignCandidate[]>;
}

export interface ImportRunResult {
  outcomes: ImportRowOutcome[];
  /** Undefined when the requests could not be listed afterwards. */
  campaigns?: CampaignGroup[];
}

const minutesOf = (hhmm: string): number => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3, 5));

/** The most new numbers taken in one call: a long sheet waits on a few dozen calls, not one a
 *  row, and a run stopped part way passes over only a handful. */
export const IMPORT_NUMBERS_AT_ONCE = 25;

/** The years' new numbers handed out in the order they are asked for, each call to the service
 *  taking as many as the year's rows still to ask (at most `atOnce`). A failed call fails the row
 *  that asked; the next one asks again. */
function numberSource(
  allocate: ImportDependencies['allocateDisplayIds'],
  rowsOfYear: ReadonlyMap<string, number>,
  atOnce: number,
): (year: string) => Promise<number> {
  const free = new Map<string, number[]>();
  const asked = new Map<string, number>();
  const turns = new Map<string, Promise<unknown>>();
  return (year) => {
    const place = asked.get(year) ?? 0;
    asked.set(year, place + 1);
    const turn = (turns.get(year) ?? Promise.resolve())
      .catch(() => undefined)
      .then(async () => {
        let numbers = free.get(year) ?? [];
        if (numbers.length === 0) {
          const count = Math.max(1, Math.min(atOnce, (rowsOfYear.get(year) ?? 0) - place));
          const allocated = await allocate({ year, count });
          raiseOnErrors(allocated, 'id allocation failed');
          const list = jsonRecord(allocated.data)['numbers'];
          numbers = Array.isArray(list) ? list.filter((n): n is number => Number.isInteger(n)) : [];
          if (numbers.length === 0) throw new Error('id allocation returned nothing');
          free.set(year, numbers);
        }
        return numbers.shift() as number;
      });
    turns.set(year, turn);
    return turn;
  };
}

/** The create call of one row: its own number or a new one, its clock from the sheet's arrival. */
export async function createImportedRequest(
  value: ImportValue,
  context: { timeZone: string; calendar: BusinessCalendar },
  deps: Pick<ImportDependencies, 'importRequest'> & { takeNumber: (year: string) => Promise<number> },
): Promise<string> {
  let displayId = value.displayId;
  if (displayId === undefined) displayId = requestReference(value.arrivalDate, await deps.takeNumber(referenceYear(value.arrivalDate)));
  const arrival = { date: value.arrivalDate, minutes: minutesOf(value.arrivalTime) };
  const arrivalAt = zonedTimeToInstant(arrival.date, arrival.minutes, context.timeZone);
  const fields = newRequestFields({
    form: {
      requesterName: value.requesterName,
      requesterEmail: value.requesterEmail ?? '',
      requesterType: value.requesterType,
      channel: value.channel,
      sourceText: value.sourceText,
      answers: new Map(),
      receivedDate: arrival.date,
      receivedTime: value.arrivalTime,
    },
    // an import stores no agency answers and touches no requester row
    fields: [],
    displayId,
    arrivalAt,
    clock: newRequestClock(context.calendar, arrival),
  });
  // the import's own operation: the agency's required answers (which a sheet never had) are not asked for
  const created = await deps.importRequest(fields);
  raiseOnErrors(created, 'create failed');
  if (!created.data?.id) throw new Error('create failed');
  return displayId;
}

/** Rows sent side by side: one fewer than a browser's six connections to one host, so the page's own reads
 *  still get through, and the service's writers take turns without sleeping between them. */
export const IMPORT_SIDE_BY_SIDE = 5;
/** Progress is said at most this often: redrawing after every row of a long sheet is what made it slow. */
export const IMPORT_PROGRESS_MS = 250;

export interface ImportRunOptions {
  sideBySide?: number;
  progressEveryMs?: number;
  numbersAtOnce?: number;
  now?: () => number;
}

/**
 * Creates the rows a few side by side, those keeping their own number first, each group in
 * sheet order of starting; a failing row is recorded
 * and the run goes on. Progress (the rows finished so far, in sheet order) is reported at most
 * every `progressEveryMs` and once at the end. Rejects only for a failure before the first row
 * (no tenant, no time zone).
 */
export async function runImport(
  rows: readonly ImportRunRow[],
  deps: ImportDependencies,
  onProgress: (outcomes: readonly ImportRowOutcome[]) => void = () => {},
  {
    sideBySide = IMPORT_SIDE_BY_SIDE,
    progressEveryMs = IMPORT_PROGRESS_MS,
    numbersAtOnce = IMPORT_NUMBERS_AT_ONCE,
    now = () => performance.now(),
  }: ImportRunOptions = {},
): Promise<ImportRunResult> {
  // a session without a tenant is refused before any row is filed
  requireTenantId(await deps.tenantId());
  const [timeZone, calendar] = await Promise.all([deps.timeZone(), deps.calendar()]);

  const slots: (ImportRowOutcome | undefined)[] = new Array<ImportRowOutcome | undefined>(rows.length);
  const finished = () => slots.filter((o): o is ImportRowOutcome => o !== undefined);
  let lastReport = -Infinity;
  // Rows that keep the sheet's own number are all on file before any row takes a new one:
  // the year's numbering passes over a kept number only once that request exists.
  const kept = rows.flatMap((r, at) => (r.value.displayId === undefined ? [] : [at]));
  const numbered = rows.flatMap((r, at) => (r.value.displayId === undefined ? [at] : []));
  const rowsOfYear = new Map<string, number>();
  for (const at of numbered) {
    const year = referenceYear((rows[at] as ImportRunRow).value.arrivalDate);
    rowsOfYear.set(year, (rowsOfYear.get(year) ?? 0) + 1);
  }
  const create = { importRequest: deps.importRequest, takeNumber: numberSource(deps.allocateDisplayIds, rowsOfYear, numbersAtOnce) };
  let order: number[] = [];
  let next = 0;
  const worker = async () => {
    for (let at = order[next++]; at !== undefined; at = order[next++]) {
      const { rowNumber, value } = rows[at] as ImportRunRow;
      const sheetNumber = value.displayId === undefined ? {} : { sheetNumber: value.displayId };
      try {
        const displayId = await createImportedRequest(value, { timeZone, calendar }, create);
        slots[at] = { rowNumber, ...sheetNumber, displayId, ok: true };
      } catch (failure) {
        console.warn('[import] row', rowNumber, 'not created', failure);
        slots[at] = { rowNumber, ...sheetNumber, ok: false, error: rowErrorText(failure) };
      }
      const t = now();
      if (t - lastReport >= progressEveryMs) {
        lastReport = t;
        onProgress(finished());
      }
    }
  };
  for (const phase of [kept, numbered]) {
    order = phase;
    next = 0;
    await Promise.all(Array.from({ length: Math.max(1, Math.min(sideBySide, phase.length)) }, worker));
  }
  const outcomes = finished();
  onProgress(outcomes);

  let campaigns: CampaignGroup[] | undefined;
  try {
    campaigns = detectCampaigns(await deps.listRequests());
  } catch {
    campaigns = undefined;
  }
  return { outcomes, ...(campaigns === undefined ? {} : { campaigns }) };
}
