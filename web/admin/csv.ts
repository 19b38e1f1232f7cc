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

export function toCsv<Row>(columns: readonly CsvColumn<Row>[], rows: readonly Row[]): string {
  const line = (cells: readonly string[]) => cells.map(csvCell).join(',');
  const lines = [line(columns.map((c) => c.header))];
  for (const row of rows) {
    lines.push(line(columns.map((c) => {
      const v = c.value(row);
      return v === null || v === undefined ? '' : String(v);
    })));
  }
  return lines.join('\r\n');
}
