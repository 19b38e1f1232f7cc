// The request log: every request of the tenant, filtered and sorted on the page, and
// downloaded exactly as shown.
import { useCallback, useMemo, useState } from 'react';
import { Link } from 'react-router';
import { toCsv } from '../admin/csv';
import { dataClient, listAll } from '../data/dataClient';
import { loadDepartmentNames } from '../data/directories';
import { useLoad } from '../data/loadAndWrite';
import { loadTenant, loadTenantTimeZone, tenantBusinessCalendar } from '../data/tenantCache';
import { LIGHT_WORDS, todayLocalYmd, type BusinessCalendar } from '../deadlines/calendar';
import { ScrollTable, StatusPill, StepHeader, useErrorBanner } from '../kit';
import { downloadFile } from '../kit/download';
import { REQUEST_STATUS_ORDER, requestStatusLabel } from '../kit/labels';
import {
  buildLogRows,
  countLine,
  filterLogRows,
  INITIAL_SORT,
  lightRows,
  nextSort,
  NO_FILTERS,
  REQUEST_LOG_COLUMNS,
  requestLogFileName,
  sortRequestRows,
  type DeadlineFilter,
  type LogFilters,
  type LogRow,
  type LogSort,
  type SortColumn,
} from './requestLog';
import './requestLog.css';

interface LoadedLog {
  rows: LogRow[];
  departments: { id: string; name: string }[];
  calendar: BusinessCalendar;
}

async function loadLog(): Promise<LoadedLog> {
  const client = dataClient();
  const [requests, workOrders, names, zone, tenant] = await Promise.all([
    listAll((page) => client.models.Request.list(page)),
    listAll((page) => client.models.WorkOrder.list({ ...page, selectionSet: ['requestId', 'deptId'] })),
    loadDepartmentNames(),
    loadTenantTimeZone(),
    loadTenant(),
  ]);
  const departments = [...names].map(([id, name]) => ({ id, name: name || id })).sort((a, b) => a.name.localeCompare(b.name));
  return { rows: buildLogRows(requests, workOrders, names, zone), departments, calendar: tenantBusinessCalendar(tenant) };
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
  const { value: loaded } = useLoad(loadLog, errors);
  const [filters, setFilters] = useState<LogFilters>(NO_FILTERS);
  const [sort, setSort] = useState<LogSort>(INITIAL_SORT);
  const set = useCallback(<K extends keyof LogFilters>(key: K, value: LogFilters[K]) => setFilters((f) => ({ ...f, [key]: value })), []);

  const today = todayLocalYmd(new Date());
  const all = useMemo(() => lightRows(loaded?.rows ?? [], loaded?.calendar, today), [loaded, today]);
  const shown = useMemo(() => sortRequestRows(filterLogRows(all, filters), sort), [all, filters, sort]);

  const download = () => {
    downloadFile(requestLogFileName(new Date()), toCsv(REQUEST_LOG_COLUMNS, shown), 'text/csv;charset=utf-8');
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
        <button type="button" className="btn btn-primary" disabled={shown.length === 0} aria-describedby="rl-download-what" onClick={download}>
          Download spreadsheet ({shown.length})
        </button>
        <span id="rl-download-what" className="sr-only">
          Download the {shown.length} requests shown as a spreadsheet
        </span>
      </div>
      {errors.banner}
      <form className="card card-pad rl-filters" aria-label="Filters" onSubmit={(e) => e.preventDefault()}>
        <label className="field">
          <span className="field-label">Request number</span>
          <input type="search" placeholder="number contains…" value={filters.number} onChange={(e) => set('number', e.target.value)} />
        </label>
        <label className="field">
          <span className="field-label">Status</span>
          <select value={filters.status} onChange={(e) => set('status', e.target.value)}>
            <option value="">any</option>
            {REQUEST_STATUS_ORDER.map((s) => (
              <option key={s} value={s}>
                {requestStatusLabel(s)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field-label">Department</span>
          <select value={filters.deptId} onChange={(e) => set('deptId', e.target.value)}>
            <option value="">any</option>
            {(loaded?.departments ?? []).map((d) => (
              <option key={d.id} value={d.id}>
                {d.name}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field-label">Requester</span>
          <input type="search" placeholder="name contains…" value={filters.requester} onChange={(e) => set('requester', e.target.value)} />
        </label>
        <label className="field">
          <span className="field-label">Deadline</span>
          <select value={filters.deadline} onChange={(e) => set('deadline', e.target.value as DeadlineFilter)}>
            <option value="any">any</option>
            <option value="due-soon">Overdue or due soon</option>
            <option value="over">Overdue only</option>
          </select>
        </label>
        <fieldset className="rl-range">
          <legend className="field-label">Received between</legend>
          <input type="date" aria-label="Received on or after" value={filters.receivedFrom} onChange={(e) => set('receivedFrom', e.target.value)} />
          <span>and</span>
          <input type="date" aria-label="Received on or before" value={filters.receivedTo} onChange={(e) => set('receivedTo', e.target.value)} />
        </fieldset>
      </form>
      <p className="rl-count" role="status">
        {countLine(shown.length, all.length)}
      </p>
      <ScrollTable label="Requests" className="card">
        <table className="ledger rl-table">
          <thead>
            <tr>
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
              shown.map((r) => (
                <tr key={r.id}>
                  <td className="mono">
                    <Link to={`/requests/${r.id}`}>{r.displayId || r.id}</Link>
                  </td>
                  <td>{r.requesterName === '' ? '—' : r.requesterId ? <Link to={`/requesters/${r.requesterId}`}>{r.requesterName}</Link> : r.requesterName}</td>
                  <td>{r.status === '' ? '—' : <StatusPill state="neutral" size="sm" label={requestStatusLabel(r.status)} />}</td>
                  <td>
                    <StatusPill state={r.light} size="sm" label={LIGHT_WORDS[r.light]} />
                  </td>
                  <td className="mono">{r.arrivalDate}</td>
                  <td className="mono">{r.due === '' ? '—' : r.due}</td>
                  <td>{r.departments.length === 0 ? '—' : r.departments.join(', ')}</td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </ScrollTable>
    </div>
  );
}
