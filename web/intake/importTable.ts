// The two table readers of the spreadsheet import (CSV text and .xlsx workbooks), which
// the administration imports reuse. Both end in the same table: trimmed headers from the
// first non-blank row, data rows that remember their row number in the sheet as read.
import { UserFacingError } from '../kit/errors';

export interface ImportRow {
  /** Position among all rows of the sheet as read, blank ones included; the first row is 1. */
  rowNumber: number;
  /** Cell texts as read, not trimmed. */
  cells: string[];
}

export interface ImportTable {
  headers: string[];
  rows: ImportRow[];
}

export interface ImportSheet {
  name: string;
  /** Null when the sheet holds no non-blank cell. */
  sheet: ImportTable | null;
}

export const NO_HEADER_ROW_TEXT = 'The file has no header row.';

const hasContent = (cells: readonly string[]): boolean => cells.some((c) => c.trim() !== '');

/** The table of a sheet's rows as read, or null when no row holds a non-blank cell. */
export function tableFromRows(records: readonly string[][]): ImportTable | null {
  const headerAt = records.findIndex(hasContent);
  if (headerAt < 0) return null;
  const rows: ImportRow[] = [];
  for (let i = headerAt + 1; i < records.length; i++) {
    const cells = records[i] ?? [];
    if (hasContent(cells)) rows.push({ rowNumber: i + 1, cells });
  }
  return { headers: (records[headerAt] ?? []).map((h) => h.trim()), rows };
}

/**
 * CSV records in one pass. A double quote opens a quoted section only where a cell starts;
 * anywhere else it is a character of the cell (an inch mark: 12" pipe), as spreadsheet
 * programs read it, so it never swallows the rows after it. CR, LF and CRLF all end a record.
 */
export function csvRecords(text: string): string[][] {
  const records: string[][] = [];
  let record: string[] = [];
  let cell = '';
  let quoted = false;
  // nothing of the current cell read yet: only here does a quote open a quoted section
  let atCellStart = true;
  const endCell = () => {
    record.push(cell);
    cell = '';
    atCellStart = true;
  };
  const endRecord = () => {
    endCell();
    records.push(record);
    record = [];
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          cell += '"';
          i++;
        } else quoted = false;
      } else cell += ch;
      continue;
    }
    if (ch === ',') endCell();
    else if (ch === '\n') endRecord();
    else if (ch === '\r') {
      endRecord();
      if (text[i + 1] === '\n') i++;
    } else if (ch === '"' && atCellStart) {
      quoted = true;
      atCellStart = false;
    } else {
      cell += ch;
      atCellStart = false;
    }
  }
  if (cell !== '' || record.length > 0 || (text !== '' && records.length === 0)) endRecord();
  return records;
}

export function parseCsvTable(text: string): ImportTable {
  const table = tableFromRows(csvRecords(text));
  if (table === null) throw new UserFacingError(NO_HEADER_ROW_TEXT);
  return table;
}

/** A file's text as UTF-8, without a leading byte-order mark. */
export function csvText(bytes: ArrayBuffer | Uint8Array): string {
  const text = new TextDecoder('utf-8').decode(bytes);
  return text.startsWith('\uFEFF') ? text.slice(1) : text;
}

/** What the workbook reader hands back for a cell. */
export type WorkbookCell = string | number | boolean | Date | null | undefined;

const pad2 = (n: number) => String(n).padStart(2, '0');

/** A workbook cell as text: dates by their UTC calendar date, numbers in shortest form. */
export function workbookCellText(value: WorkbookCell): string {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) {
    if (Number.isNaN(value.getTime())) return '';
    return `${String(value.getUTCFullYear()).padStart(4, '0')}-${pad2(value.getUTCMonth() + 1)}-${pad2(value.getUTCDate())}`;
  }
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'number') return String(value);
  return value;
}

export interface WorkbookSheet {
  sheet?: string | null;
  data: readonly (readonly WorkbookCell[])[];
}

/** The sheets of a read workbook, in workbook order. */
export function sheetsFromWorkbook(sheets: readonly WorkbookSheet[]): ImportSheet[] {
  return sheets.map((s, i) => ({
    name: s.sheet !== undefined && s.sheet !== null && s.sheet !== '' ? s.sheet : `Sheet${i + 1}`,
    sheet: tableFromRows(s.data.map((row) => row.map(workbookCellText))),
  }));
}

/** Every worksheet of an .xlsx file; the workbook reader is loaded on first use. */
export async function readXlsxSheets(file: Blob | ArrayBuffer): Promise<ImportSheet[]> {
  const { default: readWorkbook } = await import('read-excel-file/universal');
  // cells are kept as typed; the row rules trim what they read
  const sheets = await readWorkbook(file, { trim: false });
  return sheetsFromWorkbook(sheets as unknown as WorkbookSheet[]);
}
