// The request log: every request of the tenant, filtered and sorted on the page, and
// downloaded exactly as shown.
import { useCallback, useMemo, useState } from 'react';
import { Link } from 'react-router';
import { toCsvFile } from '../admin/csv';
import { useLoad } from '../data/loadAndWrite';
import { FormField, ScrollTable, SpacerRow, StatusPill, StepHeader, useErrorBanner, useRowWindow } from '../kit';
import { downloadFile } from '../kit/download';
import { REQUEST_STATUS_ORDER, requestStatusLabel } from '../kit/labels';
import {
  countLine,
  filterLogRows,
  INITIAL_SORT,
  lightRows,
  type LitRow,
  mergeSortedRows,
  nextSort,
  NO_FILTERS,
  REQUEST_LOG_COLUMNS,
  requestLogFileName,
  sortRequestRows,
  type DeadlineFilter,
  type LogFilters,
  type LogSort,
  type SortColumn,
} from './requestLog';
import { logRead, type LoadedLog } from './requestLogData';
import './requestLog.css';
import { LIGHT_WORDS } from '../deadlines/lightWords';
import { useAgencyToday } from '../data/useAgencyToday';

interface SortedRows {
  source: readonly LitRow[];
  sort: LogSort;
  rows: LitRow[];
}

/** `all` in the sort's order, merging in only what was added to the rows sorted last. */
function sortedAgain(last: SortedRows, all: readonly LitRow[], sort: LogSort): SortedRows {
  const n = last.source.length;
  const grown = last.sort === sort && all.length >= n && (n === 0 || all[n - 1] === last.source[n - 1]);
  return { source: all, sort, rows: grown ? mergeSortedRows(last.rows, all.slice(n), sort) : sortRequestRows(all, sort) };
}

const ARROWS = { asc: '▲', desc: '▼' } as const;
const COLUMN_NAMES: Record<SortColumn, string> = { status: 'Status', deadline: 'Deadline', received: 'Received' };

function SortHead({ column, sort, onSort }: { column: SortColumn; sort: LogSort; onSort: (c: SortColumn) => void }) {
  const active = sort.column === column;
  return (
    <th scope="col" aria-sort={active ? (sort.direction === 'asc' ? 'ascending' : 'descending') : 'none'}>
      <button type="button" className="rl-sort" onClick={() => onSort(column)}>
        {COLUMN_NAMES[column]} <span aria-hidden="true">{active ? ARROWS[sort.direction] : '↕'}</span>
      </button>
    </th>
  );
}

export function RequestLogPage() {
  const errors = useErrorBanner();
  const [partial, setPartial] = useState<LoadedLog>();
  const load = useCallback(() => logRead.read(setPartial), []);
  const { value: complete } = useLoad(load, errors);
  const loaded = complete ?? partial;
  const loading = complete === undefined;
  const [filters, setFilters] = useState<LogFilters>(NO_FILTERS);
  const [sort, setSort] = useState<LogSort>(INITIAL_SORT);
  const set = useCallback(<K extends keyof LogFilters>(key: K, value: LogFilters[K]) => setFilters((f) => ({ ...f, [key]: value })), []);

  const today = useAgencyToday();
  const all = useMemo(
    () => (loaded === undefined ? [] : loaded.today === today ? loaded.rows : lightRows(loaded.rows, loaded.calendar, today)),
    [loaded, today],
  );
  // sorted once: rows read since the last showing are merged in, and only a new sort, a new
  // day or the rows built again with their departments sort them all again
  const [sorted, setSorted] = useState<SortedRows>({ source: [], sort, rows: [] });
  if (sorted.source !== all || sorted.sort !== sort) setSorted(sortedAgain(sorted, all, sort));
  const shown = useMemo(() => filterLogRows(sorted.rows, filters), [sorted.rows, filters]);

  // only the rows in view are drawn; the rest are spacer height
  const rowWindow = useRowWindow(shown.length, (i) => shown[i]?.id ?? i);

  const download = () => {
    downloadFile(requestLogFileName(new Date()), toCsvFile(REQUEST_LOG_COLUMNS, shown), 'text/csv;charset=utf-8');
  };

  return (
    <div className="rl-page">
      <StepHeader
        title="All requests"
        lede="Every request — open or closed — searchable by request number or requester and filterable by status, received date, and department. Download exactly the rows you're looking at."
      />
      <div className="rl-actions">
        {/* the visible text stays the button's name (a spoken command must match what is
            seen); the longer wording is its description */}
        <button type="button" className="btn btn-primary" disabled={loading || shown.length === 0} aria-describedby="rl-download-what" onClick={download}>
          Download spreadsheet ({shown.length})
        </button>
        <span id="rl-download-what" className="sr-only">
          Download the {shown.length} requests shown as a spreadsheet
        </span>
      </div>
      {errors.banner}
      <form className="card card-pad rl-filters" aria-label="Filters" onSubmit={(e) => e.preventDefault()}>
        <FormField label="Request number">
          <input type="search" placeholder="number contains…" value={filters.number} onChange={(e) => set('number', e.target.value)} />
        </FormField>
        <FormField label="Status">
          <select value={filters.status} onChange={(e) => set('status', e.target.value)}>
            <option value="">any</option>
            {REQUEST_STATUS_ORDER.map((s) => (
              <option key={s} value={s}>
                {requestStatusLabel(s)}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label="Department">
          <select value={filters.deptId} onChange={(e) => set('deptId', e.target.value)}>
            <option value="">any</option>
            {(loaded?.departments ?? []).map((d) => (
              <option key={d.id} value={d.id}>
                {d.name}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label="Requester">
          <input type="search" placeholder="name contains…" value={filters.requester} onChange={(e) => set('requester', e.target.value)} />
        </FormField>
        <FormField label="Deadline">
          <select value={filters.deadline} onChange={(e) => set('deadline', e.target.value as DeadlineFilter)}>
            <option value="any">any</option>
            <option value="due-soon">Overdue or due soon</option>
            <option value="over">Overdue only</option>
          </select>
        </FormField>
        <fieldset className="rl-range">
          <legend className="field-label">Received between</legend>
          <input type="date" aria-label="Received on or after" value={filters.receivedFrom} onChange={(e) => set('receivedFrom', e.target.value)} />
          <span>and</span>
          <input type="date" aria-label="Received on or before" value={filters.receivedTo} onChange={(e) => set('receivedTo', e.target.value)} />
        </fieldset>
      </form>
      {/* the spoken status changes twice, not with every page read; the line below counts them */}
      <p className="rl-count" role="status">
        {loading ? 'Loading requests…' : countLine(shown.length, all.length)}
      </p>
      {loading && (
        <p className="rl-progress muted">
          <progress aria-label="Loading requests" /> {loaded === undefined ? '' : `${countLine(shown.length, all.length)} read so far`}
        </p>
      )}
      <ScrollTable label="Requests" className="card rl-scroll rows-windowed" ref={rowWindow.scroller} onKeyDown={rowWindow.onKeyDown} reflow>
        <table className="ledger rl-table" aria-rowcount={shown.length + 1}>
          <thead>
            <tr aria-rowindex={1}>
              <th scope="col">Request</th>
              <th scope="col">Requester</th>
              <SortHead column="status" sort={sort} onSort={(c) => setSort((s) => nextSort(s, c))} />
              <SortHead column="deadline" sort={sort} onSort={(c) => setSort((s) => nextSort(s, c))} />
              <SortHead column="received" sort={sort} onSort={(c) => setSort((s) => nextSort(s, c))} />
              <th scope="col">Final response due</th>
              <th scope="col">Departments</th>
            </tr>
          </thead>
          <tbody>
            {shown.length === 0 ? (
              <tr>
                <td colSpan={7} className="muted">
                  No requests match the filters.
                </td>
              </tr>
            ) : (
              <>
                <SpacerRow height={rowWindow.above} columns={7} />
                {rowWindow.drawn.map(({ index, key }) => {
                  const r = shown[index];
                  if (r === undefined) return null;
                  return (
                    <tr key={key} data-index={index} ref={rowWindow.measure} aria-rowindex={index + 2}>
                      <td className="mono">
                        <Link to={`/requests/${r.id}`}>{r.displayId || r.id}</Link>
                      </td>
                      <td data-label="Requester">
                        {r.requesterName === '' ? '—' : r.requesterId ? <Link to={`/requesters/${r.requesterId}`}>{r.requesterName}</Link> : r.requesterName}
                      </td>
                      <td data-label="Status">{r.status === '' ? '—' : <StatusPill state="neutral" size="sm" label={requestStatusLabel(r.status)} />}</td>
                      <td data-label="Deadline">
                        <StatusPill state={r.light} size="sm" label={LIGHT_WORDS[r.light]} />
                      </td>
                      <td className="mono" data-label="Received">
                        {r.arrivalDate}
                      </td>
                      <td className="mono" data-label="Final response due">
                        {r.due === '' ? '—' : r.due}
                      </td>
                      <td data-label="Departments">{r.departments.length === 0 ? '—' : r.departments.join(', ')}</td>
                    </tr>
                  );
                })}
                <SpacerRow height={rowWindow.below} columns={7} />
              </>
            )}
          </tbody>
        </table>
      </ScrollTable>
    </div>
  );
}
