import { describe, expect, it } from 'vitest';
import {
  buildImportTemplate,
  findInFileDuplicates,
  guessColumnMap,
  IMPORT_PRESETS,
  importTally,
  matchExisting,
  missingRequiredColumns,
  parseImportDate,
  parseImportTime,
  presetColumnMap,
  previewStatus,
  rowWasFixed,
  validateImportRow,
  type RowFix,
  type ColumnMap,
  type ImportRowResult,
} from './importRows';
import { parseCsvTable } from './importTable';

describe('dates', () => {
  it.each([
    ['2024-03-15', '2024-03-15'],
    ['2024-03-15T10:00:00Z', '2024-03-15'],
    ['2024-03-15 10:00', '2024-03-15'],
    ['3/15/2024', '2024-03-15'],
    ['03-05-2024', '2024-03-05'], // month first: March 5
    ['15/3/2024', undefined],
    ['2024-02-30', undefined],
    ['2/29/2023', undefined],
    ['2/29/2024', '2024-02-29'],
    ['3/15/24', undefined],
    ['45000', '2023-03-15'],
    ['45000.75', '2023-03-15'],
    ['60', undefined], // the serial a spreadsheet calls 1900-02-29 lies outside the range
    ['61', undefined],
    ['18263', undefined],
    ['18264', '1950-01-01'],
    ['73415', '2100-12-31'],
    ['73416', undefined],
    ['March 15, 2024', undefined],
  ])('%s → %s', (text, date) => {
    expect(parseImportDate(text)).toBe(date);
  });
});

describe('times', () => {
  it.each([
    ['9:05', '09:05'],
    ['23:59:59', '23:59'],
    ['24:00', undefined],
    ['12:60', undefined],
    ['7:5', undefined],
    ['12:30 am', '00:30'],
    ['12:05 p.m.', '12:05'],
    ['1:15PM', '13:15'],
    ['11:59 a.m', '11:59'],
    ['0:30 am', undefined],
    ['13:00 pm', undefined],
  ])('%s → %s', (text, time) => {
    expect(parseImportTime(text)).toBe(time);
  });
});

describe('column maps', () => {
  it('guesses by header aliases, leftmost first, one column serving several fields', () => {
    expect(guessColumnMap(['ID', 'Requester', 'E-mail', 'Name', 'Request', 'Date Received', 'Time'])).toEqual({
      displayId: 0,
      requesterName: 1,
      requesterEmail: 2,
      sourceText: 4,
      arrivalDate: 5,
      arrivalTime: 6,
    });
    // "Received" names the date; "Source" the channel
    expect(guessColumnMap(['Received', 'Source'])).toEqual({ arrivalDate: 0, channel: 1 });
  });

  const presetHeaders: Record<string, string[]> = {
    govqa: ['Reference No', 'Contact', 'Email', 'Requester Type', 'Received Via', 'Request Description', 'Date Received'],
    nextrequest: ['Request ID', 'Requester Name', 'Requester Email', 'Requester Type', 'Channel', 'Request Text', 'Date Created'],
    justfoia: ['Request Number', 'Requestor Name', 'Requestor Email', 'Requestor Type', 'Submitted Via', 'Request Details', 'Submitted Date'],
  };
  const all = { displayId: 0, requesterName: 1, requesterEmail: 2, requesterType: 3, channel: 4, sourceText: 5, arrivalDate: 6 };

  // what the header guess alone leaves unmapped in each vendor's export: why the presets exist
  const guessMisses: Record<string, string[]> = {
    govqa: ['requesterName', 'sourceText'],
    nextrequest: ['arrivalDate'],
    justfoia: ['sourceText'],
  };

  it.each(IMPORT_PRESETS.map((p) => [p.id, p] as const))('the %s preset maps its whole export', (id, preset) => {
    const headers = presetHeaders[id] ?? [];
    expect(presetColumnMap(preset, headers)).toEqual(all);
    // headers match after normalising, wherever they stand
    expect(presetColumnMap(preset, ['x', ...headers.map((h) => h.toUpperCase())]).arrivalDate).toBe(7);
    expect(missingRequiredColumns(guessColumnMap(headers))).toEqual(guessMisses[id]);
  });

  it('names the unmapped required fields in field order', () => {
    expect(missingRequiredColumns({ requesterName: 0 })).toEqual(['sourceText', 'arrivalDate']);
  });
});

const MAP: ColumnMap = {
  displayId: 0,
  requesterName: 1,
  requesterEmail: 2,
  requesterType: 3,
  channel: 4,
  sourceText: 5,
  arrivalDate: 6,
  arrivalTime: 7,
};
const row = (cells: string[], rowNumber = 2) => ({ rowNumber, cells });
const good = ['', ' Ada Byron ', '', '', '', 'Permits', '2024-03-15', ''];
const withCell = (i: number, v: string) => good.map((c, j) => (j === i ? v : c));

describe('validateImportRow', () => {
  it('defaults what is blank and trims what is read', () => {
    expect(validateImportRow(row(good), MAP)).toEqual({
      ok: true,
      row: row(good),
      value: {
        requesterName: 'Ada Byron',
        requesterType: 'citizen',
        channel: 'email',
        sourceText: 'Permits',
        arrivalDate: '2024-03-15',
        arrivalTime: '09:00',
        arrivalTimeDefaulted: true,
      },
    });
  });

  it.each([
    [4, 'Walk-in', { channel: 'walk_in' }],
    [4, ' in  person ', { channel: 'walk_in' }],
    [4, 'Online', { channel: 'portal' }],
    [3, 'MEDIA', { requesterType: 'media' }],
    [0, ' A-17 ', { displayId: 'A-17' }],
    [0, 'REQ-2024-10000', { displayId: 'REQ-2024-10000' }],
    [2, 'ada@example.org', { requesterEmail: 'ada@example.org' }],
    [7, '2:30 pm', { arrivalTime: '14:30', arrivalTimeDefaulted: false }],
  ])('column %i = %j reads as %j', (i, cell, expected) => {
    const result = validateImportRow(row(withCell(i, cell)), MAP);
    expect(result.ok && result.value).toMatchObject(expected);
  });

  it.each([
    [4, 'Fax', 'channel "fax" is not one of email, mail, phone, walk_in, portal'],
    [3, 'Incarcerated', 'requester type "incarcerated" is not one of citizen, media, attorney, commercial, campaign, other'],
    [2, 'ada@example', 'email "ada@example" is not a valid address'],
    [6, '15/3/2024', 'arrival date "15/3/2024" is not a recognized date'],
    [7, '7:5', 'arrival time "7:5" is not a recognized time'],
    // a number that starts like ours must be ours, as the service holds it
    [0, 'REQ-24-17', 'request number "REQ-24-17" must read REQ-YYYY-NNNN'],
    [0, 'req-2024-0101', 'request number "req-2024-0101" must read REQ-YYYY-NNNN'],
    [0, 'A'.repeat(65), 'request number must be one line of at most 64 bytes'],
  ])('column %i = %j is refused', (i, cell, message) => {
    expect(validateImportRow(row(withCell(i, cell)), MAP)).toMatchObject({ ok: false, errors: [message] });
  });

  it.each([
    ["after the agency's today", '2099-06-01', false],
    ["the agency's today", '2024-03-15', true],
  ])('a row received %s is ready: %s', (_name, cell, ready) => {
    const result = validateImportRow(row(withCell(6, cell)), MAP, undefined, '2024-03-15');
    expect(result.ok).toBe(ready);
    if (!result.ok) expect(result.errors).toEqual([`arrival date ${cell} is in the future`]);
  });

  it('collects every message in order', () => {
    expect(validateImportRow(row(['', ' ', '', '', 'fax', '', '', 'noon']), MAP)).toMatchObject({
      ok: false,
      errors: [
        'requester name is required',
        'request text is required',
        'arrival date is required',
        'arrival time "noon" is not a recognized time',
        'channel "fax" is not one of email, mail, phone, walk_in, portal',
      ],
    });
  });

  it('a fix replaces its mapped cell (padding a short row); a fix of an unmapped field is ignored', () => {
    const short = row(['', 'Ada', '', '', '', 'Permits']);
    expect(validateImportRow(short, MAP).ok).toBe(false);
    const fixed = validateImportRow(short, MAP, { arrivalDate: '3/15/2024', arrivalTime: '10:00' });
    expect(fixed.ok && fixed.value).toMatchObject({ arrivalDate: '2024-03-15', arrivalTime: '10:00' });
    const { arrivalDate: _unmapped, ...noDate } = MAP;
    expect(validateImportRow(short, noDate, { arrivalDate: '2024-03-15' })).toMatchObject({ ok: false, errors: ['arrival date is required'] });
  });
});

describe('duplicates and tally', () => {
  const csv = [
    'id,name,request,date',
    'REQ-2024-0042,Ada,a,2024-03-15', // 2
    ' REQ-2024-0042 ,Bo,b,2024-03-16', // 3: same number, other spacing
    ',Cy Dee,c,2024-03-17', // 4
    ',cy  DEE,d,2024-03-17', // 5: same name and date
    ',Cy Dee,e,2024-03-18', // 6
    ',,f,2024-03-19', // 7: invalid
    'OLD-1,Eve,g,2024-03-20', // 8: on file by number
    ',Fay,h,2024-03-21', // 9: on file by name and date
  ].join('\n');
  const table = parseCsvTable(csv);
  const map = guessColumnMap(table.headers);
  const results: ImportRowResult[] = table.rows.map((r) => validateImportRow(r, map));
  const existing = new Set(['id:old-1', 'nk:fay|2024-03-21']);

  it('marks later copies in the file and rows already on file', () => {
    expect(findInFileDuplicates(results).map((d) => (d.duplicate ? `${d.matchedBy}@${d.firstRow}` : '-'))).toEqual([
      '-',
      'displayId@2',
      '-',
      'requesterName+date@4',
      '-',
      '-',
      '-',
      '-',
    ]);
    expect(results.map((r) => (r.ok ? (matchExisting(r.value, existing).matchedBy ?? '-') : 'x'))).toEqual([
      '-',
      '-',
      '-',
      '-',
      '-',
      'x',
      'displayId',
      'requesterName+date',
    ]);
  });

  it('counts each row once', () => {
    const onFile = results.map((r) => (r.ok ? matchExisting(r.value, existing) : undefined));
    expect(importTally(results, onFile, findInFileDuplicates(results))).toEqual({
      total: 8,
      ready: 3,
      alreadyImported: 2,
      intraDuplicates: 2,
      invalid: 1,
    });
    // with the on-file test off nothing is already imported
    expect(importTally(results, [], findInFileDuplicates(results)).alreadyImported).toBe(0);
  });
});

describe('preview status', () => {
  // rows 2-5; rows 3 and 5 are fixed into copies of earlier rows
  const table = parseCsvTable(['name,request,date,time', 'Ada,a,2024-03-15,10:00', 'Bo,b,2024-03-16,', 'Cy,c,2024-03-17,11:00', 'Di,d,bad,12:00'].join('\n'));
  const map = guessColumnMap(table.headers);
  const statusWith = (fixes: Map<number, RowFix>, existing = new Set<string>()) => {
    const results = table.rows.map((r) => validateImportRow(r, map, fixes.get(r.rowNumber)));
    const inFile = findInFileDuplicates(results);
    const fixed = new Set(table.rows.filter((r) => rowWasFixed(r, map, fixes.get(r.rowNumber))).map((r) => r.rowNumber));
    return results.map((r, i) => {
      const s = previewStatus(r, r.ok ? matchExisting(r.value, existing) : undefined, inFile[i], (n) => fixed.has(n));
      return `${s.state}:${s.label}`;
    });
  };

  it.each([
    ['nothing fixed', new Map(), ['ok:ready', 'warn:ready · time assumed', 'ok:ready', 'over:arrival date "bad" is not a recognized date']],
    [
      'a fix that only retypes the cell is no fix',
      new Map<number, RowFix>([[2, { requesterName: 'Ada' }]]),
      ['ok:ready', 'warn:ready · time assumed', 'ok:ready', 'over:arrival date "bad" is not a recognized date'],
    ],
    [
      'a fixed row that now repeats an earlier one',
      new Map<number, RowFix>([[3, { requesterName: 'Ada', arrivalDate: '2024-03-15' }]]),
      ['ok:ready', 'neutral:now matches row 2 you also fixed — will be skipped', 'ok:ready', 'over:arrival date "bad" is not a recognized date'],
    ],
    [
      'a row that repeats an earlier one the user fixed',
      new Map<number, RowFix>([[2, { requesterName: 'Cy', arrivalDate: '2024-03-17' }]]),
      [
        'ok:fixed · ready',
        'warn:ready · time assumed',
        'neutral:now matches row 2, which you fixed — will be skipped',
        'over:arrival date "bad" is not a recognized date',
      ],
    ],
    [
      'a problem fixed in place',
      new Map<number, RowFix>([[5, { arrivalDate: '2024-03-18' }]]),
      ['ok:ready', 'warn:ready · time assumed', 'ok:ready', 'ok:fixed · ready'],
    ],
  ])('%s', (_name, fixes, expected) => {
    expect(statusWith(fixes)).toEqual(expected);
  });

  it('a row on file is skipped before anything else', () => {
    expect(statusWith(new Map(), new Set(['nk:ada|2024-03-15']))[0]).toBe('neutral:already exists — will be skipped');
  });
});

describe('template', () => {
  it('reads back through the CSV reader and the header guess into eight valid fields', () => {
    const text = buildImportTemplate();
    expect(text.startsWith('request_number,requester_name,requester_email,requester_type,channel,request_text,arrival_date,arrival_time\r\n')).toBe(true);
    expect(text.endsWith('\r\n')).toBe(true);
    expect(text.split('\r\n')).toHaveLength(4);
    const table = parseCsvTable(text);
    const map = guessColumnMap(table.headers);
    expect(Object.keys(map)).toHaveLength(8);
    const [first, second] = table.rows.map((r) => validateImportRow(r, map));
    expect(first).toMatchObject({ ok: true, value: { displayId: 'REQ-2024-0042', requesterType: 'citizen', channel: 'email', arrivalTime: '10:30' } });
    expect(second).toMatchObject({ ok: true, value: { requesterType: 'media', channel: 'portal', arrivalDate: '2024-03-18' } });
    expect(second?.ok && second.value.displayId).toBeUndefined();
  });
});
