// The one CSV writer for spreadsheets handed to people. Every cell is guarded so a
// spreadsheet never reads it as a formula: a leading "=", "+", "-" or "@" — and a leading
// tab or carriage return, which some spreadsheets strip before looking — gets an apostrophe.

export interface CsvColumn<Row> {
  header: string;
  value: (row: Row) => string | number | null | undefined;
}

const FORMULA_LEAD = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /["\n\r,]/;

export function csvCell(text: string): string {
  const guarded = FORMULA_LEAD.test(text) ? `'${text}` : text;
  return NEEDS_QUOTES.test(guarded) ? `"${guarded.replace(/"/g, '""')}"` : guarded;
}

const csvLine = (cells: readonly string[]) => cells.map(csvCell).join(',');

/** The header line of a sheet, without its line end. */
export function csvHeader<Row>(columns: readonly CsvColumn<Row>[]): string {
  return csvLine(columns.map((c) => c.header));
}

/** One row's line of a sheet, without its line end. */
export function csvRow<Row>(columns: readonly CsvColumn<Row>[], row: Row): string {
  return csvLine(
    columns.map((c) => {
      const v = c.value(row);
      return v === null || v === undefined ? '' : String(v);
    }),
  );
}

/** A whole sheet: the header, then a line for each row, lines ended by CRLF but the last. */
export function toCsv<Row>(columns: readonly CsvColumn<Row>[], rows: readonly Row[]): string {
  return [csvHeader(columns), ...rows.map((row) => csvRow(columns, row))].join('\r\n');
}

/**
 * The byte-order mark every sheet handed to people begins with: a spreadsheet that would
 * otherwise guess the local code page then reads the text as UTF-8 ("Zoë", not "ZoÃ«").
 */
export const CSV_BYTE_ORDER_MARK = '\uFEFF';

/** A sheet as the file a person opens: the mark, then the sheet. */
export function toCsvFile<Row>(columns: readonly CsvColumn<Row>[], rows: readonly Row[]): string {
  return CSV_BYTE_ORDER_MARK + toCsv(columns, rows);
}
