import { useMemo, useRef, useState } from 'react';
import { firstTableSheet, readImportFile } from '../../intake/importRun';
import { SpreadsheetFileStep } from '../../intake/SpreadsheetFileStep';
import type { ImportSheet } from '../../intake/importTable';
import { Banner, FormField, InfoTip, LiveMessage, ProgressBar, ScrollTable, StatusPill } from '../../kit';
import { friendlyError } from '../../kit/errors';
import type { AdminLists, SectionHost } from '../controller/sections';
import type { DepartmentsSlice } from './useDepartmentsSlice';
import {
  departmentLookup,
  INVENTORY_IMPORT_FIELDS,
  inventoryTally,
  matchInventoryColumns,
  missingInventoryFields,
  validateInventoryRow,
  type InventoryColumnMap,
  type InventoryField,
  type InventoryRunResult,
  type InventoryRunRow,
} from './inventoryImport';

const UNMAPPED = '';

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The records-inventory import; its state lives only while it is open. */
/** What the import reads of the departments card's controller. */
type InventoryImportController = Pick<AdminLists, 'depts'> & Pick<SectionHost, 'busy'> & Pick<DepartmentsSlice, 'bulkAddRecords'>;

export function InventoryImport({ ctl }: { ctl: InventoryImportController }) {
  const busy = ctl.busy.departments;
  const noDepartments = ctl.depts.length === 0;
  const [fileName, setFileName] = useState<string | null>(null);
  const [sheets, setSheets] = useState<ImportSheet[]>([]);
  const [sheetIndex, setSheetIndex] = useState(0);
  const [map, setMap] = useState<InventoryColumnMap>({});
  const [readError, setReadError] = useState<string | null>(null);
  const [runError, setRunError] = useState<string | null>(null);
  const [progress, setProgress] = useState<readonly InventoryRunResult[] | null>(null);
  const [results, setResults] = useState<readonly InventoryRunResult[] | null>(null);
  const [ran, setRan] = useState(false);
  const running = useRef(false);

  const table = sheets[sheetIndex]?.sheet ?? null;
  const lookup = useMemo(() => departmentLookup(ctl.depts), [ctl.depts]);
  const rows = useMemo(() => (table?.rows ?? []).map((row, index) => validateInventoryRow(row, map, lookup, index)), [table, map, lookup]);
  const tally = useMemo(() => inventoryTally(rows), [rows]);
  const missing = missingInventoryFields(map);
  const ready: InventoryRunRow[] = rows.flatMap((r) => (r.ok ? [{ index: r.index, rowNumber: r.row.rowNumber, value: r.value }] : []));
  const canRun = table !== null && missing.length === 0 && ready.length > 0 && !busy && !ran;
  const disabledInput = busy || noDepartments;

  const clearRun = () => {
    setRunError(null);
    setProgress(null);
    setResults(null);
    setRan(false);
  };

  const onFile = async (file: File) => {
    setReadError(null);
    clearRun();
    setFileName(file.name);
    try {
      const read = await readImportFile({ name: file.name, bytes: () => file.arrayBuffer() });
      const first = firstTableSheet(read);
      setSheets(read);
      setSheetIndex(first);
      setMap(matchInventoryColumns(read[first]?.sheet?.headers ?? []));
    } catch (failure) {
      setSheets([]);
      setMap({});
      // the readers' own refusals (.xls, no header row, no rows) are shown as they stand
      setReadError(friendlyError(failure));
    }
  };

  const chooseSheet = (index: number) => {
    setSheetIndex(index);
    clearRun();
    setMap(matchInventoryColumns(sheets[index]?.sheet?.headers ?? []));
  };

  const mapField = (field: InventoryField, column: string) =>
    setMap((m) => {
      const next = { ...m };
      if (column === UNMAPPED) delete next[field];
      else next[field] = Number(column);
      return next;
    });

  const onRun = async () => {
    if (!canRun || running.current) return;
    running.current = true;
    clearRun();
    setProgress([]);
    try {
      const outcome = await ctl.bulkAddRecords(ready, setProgress);
      if (outcome !== undefined) {
        setResults(outcome);
        setRan(true);
      }
    } catch (failure) {
      setRunError(friendlyError(failure));
    } finally {
      running.current = false;
      setProgress(null);
    }
  };

  const headers = table?.headers ?? [];
  const added = results?.filter((r) => r.ok).length ?? 0;
  const failed = results?.filter((r) => !r.ok) ?? [];
  const labelOf = (field: InventoryField) => INVENTORY_IMPORT_FIELDS.find((f) => f.field === field)?.label ?? field;

  return (
    <section className="card card-pad stack dept-import" aria-labelledby="inventory-import-title">
      <header>
        <h3 id="inventory-import-title">Import a records inventory from a spreadsheet</h3>
        <p className="step-lede">
          Bringing a long record schedule? Upload it once as a CSV or Excel (.xlsx) file instead of typing each series by hand. Every row lists which department
          holds the record, what it is, where it lives, how long it's kept, and any keywords — and lands under the right department in one pass.
        </p>
      </header>
      {noDepartments && (
        <Banner tone="warn" icon="⚠" title="Add a department first">
          A records inventory is organized by department, so add at least one department above before importing — each row in your spreadsheet has to name a
          department you've already created.
        </Banner>
      )}
      {readError !== null && (
        <Banner tone="over" icon="⚠" title="We couldn't read that file">
          {readError}
        </Banner>
      )}
      {runError !== null && (
        <Banner tone="over" icon="⚠" title="The import ran into a problem">
          {runError}
        </Banner>
      )}

      <div className="stack">
        <h4 className="dept-step-title">
          <span className="step-kicker mono step-kicker-faint">1</span> Choose your file
        </h4>
        <SpreadsheetFileStep
          disabled={disabledInput}
          onFile={onFile}
          fileName={fileName}
          sheets={sheets}
          sheetIndex={sheetIndex}
          onChooseSheet={chooseSheet}
          sheetDisabled={busy}
          holding="with your records inventory."
          dropClassName="dept-drop"
          dropOverClassName="dept-drop-over"
          fileTestId="inventory-file"
        />
      </div>

      {table !== null && (
        <div className="stack">
          <h4 className="dept-step-title">
            <span className="step-kicker mono step-kicker-faint">2</span> Match your columns
          </h4>
          <p className="muted">We took a guess from your column headers — check it and fix anything that's off.</p>
          <p className="muted">
            <span aria-hidden="true">*</span> required field
          </p>
          <div className="dept-import-map">
            {INVENTORY_IMPORT_FIELDS.map((f) => (
              <div key={f.field} className="dept-import-map-field">
                <FormField label={f.label} required={f.required}>
                  <select
                    value={map[f.field] === undefined ? UNMAPPED : String(map[f.field])}
                    disabled={busy}
                    onChange={(e) => mapField(f.field, e.currentTarget.value)}
                  >
                    <option value={UNMAPPED}>— not mapped —</option>
                    {headers.map((h, i) => (
                      <option key={i} value={String(i)}>
                        {h === '' ? `(column ${i + 1})` : h}
                      </option>
                    ))}
                  </select>
                </FormField>
                {'hint' in f && <InfoTip label="About keywords">{f.hint}</InfoTip>}
              </div>
            ))}
          </div>
          {missing.length > 0 && (
            <Banner tone="warn" title="Match these required fields to continue:">
              <strong>{missing.map(labelOf).join(', ')}</strong>
            </Banner>
          )}
        </div>
      )}

      {table !== null && (
        <div className="stack">
          <h4 className="dept-step-title">
            <span className="step-kicker mono step-kicker-faint">3</span> Preview
          </h4>
          <ul className="dept-tallies" aria-label="Tally">
            <li>
              <StatusPill state="ok" label={`${tally.ready} ready`} />
            </li>
            <li>
              <StatusPill state={tally.invalid > 0 ? 'over' : 'neutral'} label={`${tally.invalid} ${tally.invalid === 1 ? 'has' : 'have'} problems`} />
            </li>
          </ul>
          <p data-testid="inventory-summary">
            {plural(tally.total, 'row', 'rows')}: {tally.ready} ready
            {tally.invalid > 0 ? `, ${tally.invalid} ${tally.invalid === 1 ? 'needs' : 'need'} fixing` : ''}
          </p>
          {tally.ready > 0 && <p data-testid="inventory-targets">Will be added to: {tally.targets.map((t) => `${t.label} (${t.count})`).join(', ')}</p>}
          <ScrollTable label="Records inventory import preview table">
            <table className="ledger" aria-label="Records inventory import preview">
              <thead>
                <tr>
                  <th scope="col">Row</th>
                  <th scope="col">Department</th>
                  <th scope="col">Record type</th>
                  <th scope="col">Where it lives</th>
                  <th scope="col">Kept</th>
                  <th scope="col">Keywords</th>
                  <th scope="col">Status</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((r) => {
                  const cell = (field: InventoryField) => {
                    const at = map[field];
                    return at === undefined ? '' : (r.row.cells[at] ?? '').trim();
                  };
                  const dept = r.ok ? r.value.deptLabel : cell('department');
                  const name = r.ok ? r.value.name : cell('name');
                  const system = r.ok ? (r.value.system ?? '') : cell('system');
                  const retention = r.ok ? (r.value.retention ?? '') : cell('retention');
                  const keywords = r.ok ? r.value.keywords.join(', ') : cell('keywords');
                  return (
                    <tr key={r.index} className={r.ok ? undefined : 'dept-row-problem'} data-row={r.row.rowNumber}>
                      <td className="mono">{r.row.rowNumber}</td>
                      <td>{dept || '—'}</td>
                      <td>{name || '—'}</td>
                      <td>{system || '—'}</td>
                      <td>{retention || '—'}</td>
                      <td>{keywords || '—'}</td>
                      <td>{r.ok ? <StatusPill size="sm" state="ok" label="ready" /> : r.errors.join('; ')}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </ScrollTable>
          <p className="muted">
            Row numbers match your spreadsheet (the header is row 1). Each row must name a department you've already added and a record type. Rows with problems
            show the reason — fix them in your spreadsheet and re-upload, then the run only creates the rows marked ready.
          </p>
          <div>
            <button type="button" className="btn btn-primary" disabled={!canRun} onClick={() => void onRun()}>
              {busy && progress !== null ? 'Importing…' : `Import ${plural(ready.length, 'record', 'records')}`}
            </button>
          </div>
          <LiveMessage>
            {progress !== null && (
              <p className="muted">
                {progress.length} of {ready.length} processed
              </p>
            )}
          </LiveMessage>
          {progress !== null && (
            <ProgressBar
              label="Import progress"
              value={progress.length}
              max={Math.max(ready.length, 1)}
              valueText={`${progress.length} of ${ready.length} processed`}
            />
          )}
        </div>
      )}

      {results !== null && (
        <div className="stack">
          <h4 className="dept-step-title">
            <span className="step-kicker mono step-kicker-faint">✓</span> Import complete
          </h4>
          <p data-testid="inventory-result">
            {added} added, {failed.length} failed. Imported records now show under their departments above.
          </p>
          {failed.length > 0 && (
            <>
              <h5>Rows that failed</h5>
              <ScrollTable label="Rows that failed table">
                <table className="ledger" aria-label="Rows that failed to import">
                  <thead>
                    <tr>
                      <th scope="col">Row</th>
                      <th scope="col">Why it was not imported</th>
                    </tr>
                  </thead>
                  <tbody>
                    {failed.map((f) => (
                      <tr key={f.index}>
                        <td className="mono">{f.rowNumber}</td>
                        <td>{f.error}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </ScrollTable>
            </>
          )}
        </div>
      )}
    </section>
  );
}
