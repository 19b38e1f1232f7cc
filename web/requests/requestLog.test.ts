import { describe, expect, it } from 'vitest';
import { toCsv } from '../admin/csv';
import { tenantBusinessCalendar } from '../deadlines/tenantCalendar';
import type { RequestRow } from '../data/requestRows';
import {
  buildLogRows,
  filterLogRows,
  lightRows,
  mergeSortedRows,
  nextSort,
  NO_FILTERS,
  REQUEST_LOG_COLUMNS,
  requestLogFileName,
  sortRequestRows,
  type LitRow,
  type LogFilters,
  type LogSort,
} from './requestLog';

const calendar = tenantBusinessCalendar(null);
const TODAY = '2025-03-12'; // a Wednesday

// Arrivals in UTC; the log shows their New York dates.
const REQUESTS: RequestRow[] = [
  {
    id: 'a',
    displayId: 'REQ-2025-0101',
    status: 'routed',
    requesterName: 'Pat Doe',
    arrivalAt: '2025-03-01T15:00:00.000Z',
    initialResponseDue: '2025-03-10',
    deptIds: ['police', 'clerk'],
  },
  {
    id: 'b',
    displayId: 'REQ-2025-0102',
    status: 'intake',
    requesterName: '=HYPERLINK("x")',
    arrivalAt: '2025-03-03T15:00:00.000Z',
    initialResponseDue: '2025-03-13',
    substantiveResponseDue: '',
  },
  { id: 'c', displayId: 'REQ-2025-0103', status: 'closed', requesterName: 'Lee, Kim', arrivalAt: '2025-02-01T15:00:00.000Z', initialResponseDue: '2025-02-07' },
  {
    id: 'd',
    displayId: 'REQ-2025-0104',
    status: 'routed',
    requesterName: 'Sam Roe',
    arrivalAt: '2025-03-05T15:00:00.000Z',
    substantiveResponseDue: '2025-04-30',
    initialResponseDue: '2025-03-12',
    deptIds: ['gone'],
  },
  { id: 'e', displayId: 'REQ-2025-0105', status: 'intake', requesterName: '', arrivalAt: '2025-03-11T03:30:00.000Z' },
  { id: 'f', displayId: 'REQ-2025-0106', status: 'routed', requesterName: 'Pat Doe', arrivalAt: '2025-03-02T15:00:00.000Z', initialResponseDue: '2025-03-20' },
];
const NAMES = new Map([
  ['police', 'Police'],
  ['clerk', 'Clerk'],
]);

const rows: LitRow[] = lightRows(buildLogRows(REQUESTS, NAMES, 'America/New_York'), calendar, TODAY);
const ids = (list: readonly LitRow[]) => list.map((r) => r.id).join('');

describe('log rows', () => {
  it('names each department, the id when it has no name, and dates the arrival in the tenant zone', () => {
    const a = rows.find((r) => r.id === 'a')!;
    expect(a.deptIds).toEqual(['police', 'clerk']);
    expect(rows.find((r) => r.id === 'd')!.departments).toEqual(['gone']);
    // 03:30 UTC on the 11th is the evening of the 10th in New York
    expect(rows.find((r) => r.id === 'e')!.arrivalDate).toBe('2025-03-10');
  });

  it.each([
    ['a', '2025-03-10', 'over'],
    ['b', '2025-03-13', 'warn'], // empty final date: the first reply date is used
    ['c', '2025-02-07', 'neutral'], // closed and past due, never overdue
    ['d', '2025-04-30', 'ok'],
    ['e', '', 'neutral'],
  ])('row %s is due %s and reads %s', (id, due, light) => {
    const row = rows.find((r) => r.id === id)!;
    expect([row.due, row.light]).toEqual([due, light]);
  });

  it('has no lights before the calendar is known', () => {
    expect(new Set(lightRows(buildLogRows(REQUESTS, NAMES, 'UTC'), undefined, TODAY).map((r) => r.light))).toEqual(new Set(['neutral']));
  });
});

// A request answered long ago whose appeal awaits decision: its deadline is the decision's.
describe('rows with an appeal awaiting decision', () => {
  const appealed = (decision: string, open: boolean): Pick<RequestRow, 'appealOpen' | 'appealDue'> => (open ? { appealOpen: true, appealDue: decision } : {});
  const requests: RequestRow[] = [
    {
      id: 'p',
      displayId: 'REQ-2025-0201',
      status: 'closed',
      arrivalAt: '2025-01-01T15:00:00.000Z',
      initialResponseDue: '2025-01-08',
      ...appealed('2025-03-13', true),
    },
    {
      id: 'q',
      displayId: 'REQ-2025-0202',
      status: 'responded',
      arrivalAt: '2025-01-02T15:00:00.000Z',
      initialResponseDue: '2025-01-09',
      ...appealed('2025-03-11', true),
    },
    {
      id: 'r',
      displayId: 'REQ-2025-0203',
      status: 'closed',
      arrivalAt: '2025-01-03T15:00:00.000Z',
      initialResponseDue: '2025-01-10',
      ...appealed('2025-03-11', false),
    },
    {
      id: 's',
      displayId: 'REQ-2025-0204',
      status: 'routed',
      arrivalAt: '2025-01-04T15:00:00.000Z',
      substantiveResponseDue: '2025-03-20',
      ...appealed('2025-03-20', false),
    },
  ];
  const lit = lightRows(buildLogRows(requests, NAMES, 'America/New_York'), calendar, TODAY);

  it.each([
    ['p', 'closed: its open appeal still counts', '2025-01-08', '2025-03-13', 'warn'],
    ['q', 'its first reply is long past, the decision is not', '2025-01-09', '2025-03-11', 'over'],
    ['r', 'a decided appeal counts no more', '2025-01-10', '2025-01-10', 'neutral'],
    ['s', 'an open request without an open appeal keeps its own date', '2025-03-20', '2025-03-20', 'ok'],
  ])('row %s (%s): column %s, counted against %s, reads %s', (id, _why, due, deadlineDue, light) => {
    const row = lit.find((r) => r.id === id)!;
    expect([row.due, row.deadlineDue, row.light]).toEqual([due, deadlineDue, light]);
  });

  it('sorts by the date the light counts against', () => {
    expect(ids(sortRequestRows(lit, { column: 'deadline', direction: 'desc' }))).toBe('qpsr');
  });
});

describe('filters', () => {
  it.each<[string, Partial<LogFilters>, string]>([
    ['number, trimmed and in any case', { number: ' req-2025-010 ' }, 'abcdef'],
    ['number', { number: '0103' }, 'c'],
    ['status', { status: 'intake' }, 'be'],
    ['department', { deptId: 'clerk' }, 'a'],
    ['a department matches no request without work orders', { deptId: 'police' }, 'a'],
    ['requester', { requester: ' PAT ' }, 'af'],
    ['overdue or due soon', { deadline: 'due-soon' }, 'ab'],
    ['overdue only', { deadline: 'over' }, 'a'],
    ['received on or after', { receivedFrom: '2025-03-03' }, 'bde'],
    ['received on or before', { receivedTo: '2025-03-01' }, 'ac'],
    ['received between, by the zoned date', { receivedFrom: '2025-03-10', receivedTo: '2025-03-10' }, 'e'],
    ['combined', { requester: 'pat', status: 'routed', deadline: 'over' }, 'a'],
  ])('%s', (_, filter, expected) => {
    expect(ids(filterLogRows(rows, { ...NO_FILTERS, ...filter }))).toBe(expected);
  });
});

describe('sorting', () => {
  it('runs Deadline ascending as the exact reverse of descending, rows of equal urgency too', () => {
    const tied: RequestRow[] = ['x', 'y', 'z'].map((id, i) => ({
      id,
      status: 'routed',
      arrivalAt: `2025-03-0${3 - i}T15:00:00.000Z`,
      initialResponseDue: '2025-03-20',
    }));
    const list = lightRows(buildLogRows([...REQUESTS, ...tied], NAMES, 'America/New_York'), calendar, TODAY);
    const desc = ids(sortRequestRows(list, { column: 'deadline', direction: 'desc' }));
    // f, y and x are due the same day and tie: arrival, then id, puts them in one order
    expect(desc).toBe('abzfyxdce');
    expect(ids(sortRequestRows([...list].reverse(), { column: 'deadline', direction: 'asc' }))).toBe([...desc].reverse().join(''));
  });

  it.each<[LogSort, string]>([
    [{ column: 'received', direction: 'desc' }, 'edbfac'],
    [{ column: 'received', direction: 'asc' }, 'cafbde'],
    // one status keeps arrival order in both directions
    [{ column: 'status', direction: 'asc' }, 'beafdc'],
    [{ column: 'status', direction: 'desc' }, 'cafdbe'],
    // most urgent first; among neutral rows a missing due date comes last
    [{ column: 'deadline', direction: 'desc' }, 'abfdce'],
    [{ column: 'deadline', direction: 'asc' }, 'ecdfba'],
  ])('%j', (sort, expected) => {
    expect(ids(sortRequestRows(rows, sort))).toBe(expected);
  });

  it.each<LogSort>([
    { column: 'received', direction: 'desc' },
    { column: 'status', direction: 'asc' },
    { column: 'status', direction: 'desc' },
    { column: 'deadline', direction: 'desc' },
    { column: 'deadline', direction: 'asc' },
  ])('merges rows read later into the sorted ones as sorting them all would, ties included: %j', (sort) => {
    // rows of one arrival time and status tie on Received and Status; pages come in any order
    const twins = rows.map((r) => ({ ...r, id: `${r.id}2` }));
    const pages = [
      [rows[3]!, twins[0]!],
      [...rows.slice(0, 3), twins[3]!],
      [...rows.slice(4), ...twins.slice(1, 3), ...twins.slice(4)],
    ];
    let sorted: LitRow[] = [];
    let read: LitRow[] = [];
    for (const page of pages) {
      sorted = mergeSortedRows(sorted, page, sort);
      read = [...read, ...page];
      expect(sorted.map((r) => r.id)).toEqual(sortRequestRows(read, sort).map((r) => r.id));
    }
  });

  it('puts an unknown status after every known one', () => {
    const odd = { ...rows[0]!, id: 'z', status: 'archived' };
    expect(ids(sortRequestRows([odd, ...rows], { column: 'status', direction: 'asc' })).at(-1)).toBe('z');
  });

  it.each<[LogSort, 'status' | 'deadline' | 'received', LogSort]>([
    [{ column: 'received', direction: 'desc' }, 'received', { column: 'received', direction: 'asc' }],
    [{ column: 'received', direction: 'desc' }, 'status', { column: 'status', direction: 'asc' }],
    [{ column: 'status', direction: 'asc' }, 'deadline', { column: 'deadline', direction: 'desc' }],
    [{ column: 'deadline', direction: 'asc' }, 'received', { column: 'received', direction: 'desc' }],
  ])('from %j a click on %s gives %j', (from, clicked, to) => {
    expect(nextSort(from, clicked)).toEqual(to);
  });
});

describe('download', () => {
  it('writes the twelve columns of the rows shown, guarded and quoted', () => {
    const csv = toCsv(REQUEST_LOG_COLUMNS, sortRequestRows(filterLogRows(rows, { ...NO_FILTERS, number: '0102' }), { column: 'received', direction: 'desc' }));
    expect(csv.split('\r\n')).toEqual([
      'Request,Requester,Requester type,How it arrived,Status,Received,Received (exact time),Clock start date,First reply due,Final response due,Appeal window ends,Departments',
      `REQ-2025-0102,"'=HYPERLINK(""x"")",,—,New,2025-03-03,2025-03-03T15:00:00.000Z,,2025-03-13,,,`,
    ]);
    const a = toCsv(REQUEST_LOG_COLUMNS, [rows.find((r) => r.id === 'a')!]).split('\r\n')[1];
    expect(a?.endsWith(',Police; Clerk')).toBe(true);
  });

  it('names the file with the UTC date: 23:30 on New Year’s Eve in New York is already January', () => {
    expect(requestLogFileName(new Date('2026-01-01T04:30:00.000Z'))).toBe('ledgrove-request-log-2026-01-01.csv');
  });
});
