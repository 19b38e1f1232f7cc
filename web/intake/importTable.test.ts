import { describe, expect, it } from 'vitest';
import { buildXlsx } from '../tests/support/xlsxWorkbook';
import { csvRecords, csvText, parseCsvTable, readXlsxSheets, workbookCellText } from './importTable';

describe('CSV records', () => {
  it.each([
    [
      'LF',
      'a,b\n1,2\n',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'CRLF',
      'a,b\r\n1,2\r\n',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'lone CR',
      'a,b\r1,2',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'no final line break',
      'a,b\n1,2',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    ['quoted comma and doubled quote', '"x, y","say ""hi"""', [['x, y', 'say "hi"']]],
    ['embedded CRLF in a quoted cell', '"line 1\r\nline 2",b\n', [['line 1\r\nline 2', 'b']]],
    // a quote inside an unquoted cell is a character (an inch mark), never the start of a section
    ['quote mid-cell', 'pipe 3" wide,next,"end"\nz', [['pipe 3" wide', 'next', 'end'], ['z']]],
    ['two quotes mid-cell', 'a 3"x,y" b,c', [['a 3"x', 'y" b', 'c']]],
    ['a quote after leading spaces', ' "x",y', [[' "x"', 'y']]],
    ['text after a closed quoted section', '"12" pipe,b', [['12 pipe', 'b']]],
    ['an empty quoted cell', '"",b', [['', 'b']]],
    ['trailing empty cell', 'a,\n', [['a', '']]],
    ['empty text', '', []],
    ['only a comma', ',', [['', '']]],
  ])('%s', (_name, text, records) => {
    expect(csvRecords(text)).toEqual(records);
  });
});

describe('parseCsvTable', () => {
  it('takes the first non-blank row as the header and keeps sheet row numbers across blank rows', () => {
    const table = parseCsvTable('\n , \n Name , Date \n\nAda,2024-01-02\n,\r\nBo,2024-01-03\n');
    expect(table.headers).toEqual(['Name', 'Date']);
    expect(table.rows).toEqual([
      { rowNumber: 5, cells: ['Ada', '2024-01-02'] },
      { rowNumber: 7, cells: ['Bo', '2024-01-03'] },
    ]);
  });

  it('a header alone is a table without rows; no non-blank row is refused', () => {
    expect(parseCsvTable('a,b\r\n')).toEqual({ headers: ['a', 'b'], rows: [] });
    expect(() => parseCsvTable('\n , \n')).toThrow('The file has no header row.');
  });

  it('drops a leading byte-order mark from the file text', () => {
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('name,date\n')]);
    expect(parseCsvTable(csvText(bytes)).headers).toEqual(['name', 'date']);
  });
});

describe('workbook cells', () => {
  it.each([
    [null, ''],
    [new Date(Date.UTC(2024, 2, 15)), '2024-03-15'],
    [true, 'true'],
    [45000, '45000'],
    [0.1 + 0.2, '0.30000000000000004'],
    [' text ', ' text '],
  ])('%s reads as %j', (value, text) => {
    expect(workbookCellText(value)).toBe(text);
  });

  it('reads every worksheet in order, dates as dates and plain numbers as numbers', async () => {
    const bytes = buildXlsx([
      { name: 'Empty', rows: [] },
      {
        name: 'Requests',
        rows: [
          ['Name', 'Date', 'Serial'],
          [null, null, null],
          ['Ada', { date: 45366 }, 45366],
        ],
      },
    ]);
    const sheets = await readXlsxSheets(bytes.slice().buffer);
    expect(sheets.map((s) => s.name)).toEqual(['Empty', 'Requests']);
    expect(sheets[0]?.sheet).toBeNull();
    expect(sheets[1]?.sheet).toEqual({ headers: ['Name', 'Date', 'Serial'], rows: [{ rowNumber: 3, cells: ['Ada', '2024-03-15', '45366'] }] });
  });
});
