import { describe, expect, it } from 'vitest';
import { csvCell, toCsv, toCsvFile } from './csv';

describe('csvCell', () => {
  it.each([
    ['plain', 'Jane Roe', 'Jane Roe'],
    ['formula', '=SUM(A1)', "'=SUM(A1)"],
    ['plus', '+1 555', "'+1 555"],
    ['at', '@cmd', "'@cmd"],
    ['leading tab', '\t=1', "'\t=1"],
    ['leading carriage return', '\r=1', `"'\r=1"`],
    ['comma', 'Roe, Jane', '"Roe, Jane"'],
    ['minus with quote', '-a "b"', `"'-a ""b"""`],
    ['only a line feed', '\n', '"\n"'],
    ['empty', '', ''],
  ])('%s', (_name, input, expected) => {
    expect(csvCell(input)).toBe(expected);
  });
});

describe('toCsv', () => {
  const columns = [
    { header: 'Name', value: (r: { name: string; n?: number }) => r.name },
    { header: 'Count', value: (r: { name: string; n?: number }) => r.n },
  ];
  it('joins lines with CRLF and writes absent values as empty cells', () => {
    expect(toCsv(columns, [{ name: 'A', n: 2 }, { name: '=B' }])).toBe("Name,Count\r\nA,2\r\n'=B,");
  });
  it('writes the header line alone for no rows', () => {
    expect(toCsv(columns, [])).toBe('Name,Count');
  });
  it('begins a sheet handed to people with the byte-order mark, a guarded first cell after it', () => {
    const file = toCsvFile([{ header: '=Name', value: (r: { name: string }) => r.name }], [{ name: 'Zoë' }]);
    expect(new TextEncoder().encode(file).slice(0, 3)).toEqual(new Uint8Array([0xef, 0xbb, 0xbf]));
    expect(file.slice(1)).toBe("'=Name\r\nZoë");
  });
});
