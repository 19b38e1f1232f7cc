import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent } from 'react';
import { Link } from 'react-router';
import { Banner, ErrorBanner, FormField, InfoTip, LiveMessage, ProgressBar, ScrollTable, SpacerRow, StatusPill, useRowWindow } from '../kit';
import { friendlyError, UserFacingError } from '../kit/errors';
import { countOf } from '../kit/labels';
import { useAgencyToday } from '../data/useAgencyToday';
import { listExistingImportKeys, liveImportDependencies } from './importData';
import {
  buildImportTemplate,
  findInFileDuplicates,
  guessColumnMap,
  IMPORT_CHANNELS,
  IMPORT_FIELDS,
  IMPORT_PRESETS,
  IMPORT_REQUESTER_TYPES,
  IMPORT_TEMPLATE_NAME,
  importTally,
  matchExisting,
  missingRequiredColumns,
  previewStatus,
  rowWasFixed,
  presetColumnMap,
  validateImportRow,
  type ColumnMap,
  type ImportField,
  type RowFix,
} from './importRows';
import { firstTableSheet, readImportFile, runImport, type ImportRowOutcome, type ImportRunRow } from './importRun';
import type { ImportSheet } from './importTable';
import { IMPORT_HEADER } from './pageHeaders';
import { SpreadsheetFileStep } from './SpreadsheetFileStep';
import type { CampaignGroup } from './nearDuplicates';
import './intake.css';

const UNMAPPED = '';

function fieldInput(field: ImportField, value: string, onChange: (v: string) => void, disabled: boolean) {
  const change = (e: ChangeEvent<HTMLInputElement | HTMLSelectElement>) => onChange(e.currentTarget.value);
  if (field === 'requesterType' || field === 'channel') {
    const options: readonly string[] = field === 'requesterType' ? IMPORT_REQUESTER_TYPES : IMPORT_CHANNELS;
    // a cell value outside the list stays choosable, so the panel shows what the sheet says
    const shown = value === '' || options.includes(value) ? options : [value, ...options];
    return (
      <select value={value} onChange={change} disabled={disabled}>
        <option value="" />
        {shown.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    );
  }
  const placeholder = field === 'arrivalDate' ? 'YYYY-MM-DD' : field === 'arrivalTime' ? 'HH:MM' : field === 'requesterEmail' ? 'name@example.com' : undefined;
  return <input type="text" value={value} placeholder={placeholder} onChange={change} disabled={disabled} />;
}

const FIX_LABELS: Readonly<Record<ImportField, string>> = {
  displayId: 'Your existing request number',
  requesterName: 'Requester name',
  requesterEmail: 'Requester email',
  requesterType: 'Requester type',
  channel: 'How was it received?',
  sourceText: 'Request text',
  arrivalDate: 'Arrival date',
  arrivalTime: 'Arrival time',
};

export function ImportPage() {
  const [fileName, setFileName] = useState<string | null>(null);
  const [sheets, setSheets] = useState<ImportSheet[]>([]);
  const [sheetIndex, setSheetIndex] = useState(0);
  const [map, setMap] = useState<ColumnMap>({});
  const [presetId, setPresetId] = useState('');
  const [fixes, setFixes] = useState<ReadonlyMap<number, RowFix>>(new Map());
  const [existing, setExisting] = useState<ReadonlySet<string> | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  const [runError, setRunError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const runningNow = useRef(false);
  const [outcomes, setOutcomes] = useState<readonly ImportRowOutcome[] | null>(null);
  const [runTotal, setRunTotal] = useState(0);
  const [done, setDone] = useState(false);
  const [campaigns, setCampaigns] = useState<CampaignGroup[] | null>(null);
  const doneRef = useRef<HTMLElement>(null);

  const table = sheets[sheetIndex]?.sheet ?? null;
  const rows = useMemo(() => table?.rows ?? [], [table]);

  const today = useAgencyToday();
  const results = useMemo(() => rows.map((r) => validateImportRow(r, map, fixes.get(r.rowNumber), today)), [rows, map, fixes, today]);
  const existingMatches = useMemo(() => results.map((r) => (r.ok && existing !== null ? matchExisting(r.value, existing) : undefined)), [results, existing]);
  const inFile = useMemo(() => findInFileDuplicates(results), [results]);
  const tally = useMemo(() => importTally(results, existingMatches, inFile), [results, existingMatches, inFile]);
  const missing = useMemo(() => missingRequiredColumns(map), [map]);
  const fixedRows = useMemo(() => {
    const set = new Set<number>();
    for (const r of rows) if (rowWasFixed(r, map, fixes.get(r.rowNumber))) set.add(r.rowNumber);
    return set;
  }, [rows, map, fixes]);
  const statuses = useMemo(
    () => results.map((r, i) => previewStatus(r, existingMatches[i], inFile[i], (n) => fixedRows.has(n))),
    [results, existingMatches, inFile, fixedRows],
  );
  // a long sheet draws only the rows in view, each with its fix panel when it has one
  const keyOfResult = useCallback((i: number) => results[i]?.row.rowNumber ?? i, [results]);
  const estimateOf = useCallback((i: number) => (results[i]?.ok === false || fixedRows.has(results[i]?.row.rowNumber ?? -1) ? 360 : 41), [results, fixedRows]);
  const previewWindow = useRowWindow(results.length, keyOfResult, { estimate: estimateOf });
  const readyRows: ImportRunRow[] = useMemo(
    () => results.flatMap((r, i) => (r.ok && !existingMatches[i]?.duplicate && !inFile[i]?.duplicate ? [{ rowNumber: r.row.rowNumber, value: r.value }] : [])),
    [results, existingMatches, inFile],
  );
  const defaultedTimes = results.filter((r) => r.ok && r.value.arrivalTimeDefaulted).length;

  useEffect(() => {
    if (done) doneRef.current?.focus();
  }, [done]);

  const resetRun = () => {
    setOutcomes(null);
    setRunError(null);
    setDone(false);
    setCampaigns(null);
  };

  const onFile = async (file: File) => {
    setReading(true);
    setReadError(null);
    resetRun();
    setPresetId('');
    setFixes(new Map());
    setFileName(file.name);
    setSheetIndex(0);
    try {
      const read = await readImportFile({ name: file.name, bytes: () => file.arrayBuffer() });
      const first = firstTableSheet(read);
      setSheets(read);
      setSheetIndex(first);
      setMap(guessColumnMap(read[first]?.sheet?.headers ?? []));
    } catch (failure) {
      setSheets([]);
      setMap({});
      setReadError(failure instanceof UserFacingError ? failure.message : friendlyError(failure));
    }
    try {
      setExisting(await listExistingImportKeys());
    } catch (failure) {
      console.warn('[import] existing requests not listed; the already-imported test is off', failure);
      setExisting(null);
    } finally {
      setReading(false);
    }
  };

  const chooseSheet = (index: number) => {
    setSheetIndex(index);
    setPresetId('');
    resetRun();
    setFixes(new Map());
    setMap(guessColumnMap(sheets[index]?.sheet?.headers ?? []));
  };

  const choosePreset = (id: string) => {
    setPresetId(id);
    const headers = table?.headers ?? [];
    const preset = IMPORT_PRESETS.find((p) => p.id === id);
    setMap(preset === undefined ? guessColumnMap(headers) : presetColumnMap(preset, headers));
  };

  const mapField = (field: ImportField, column: string) => {
    setPresetId('');
    setMap((m) => {
      const next = { ...m };
      if (column === UNMAPPED) delete next[field];
      else next[field] = Number(column);
      return next;
    });
    setFixes((all) => {
      const next = new Map<number, RowFix>();
      for (const [n, fix] of all) {
        const rest = { ...fix };
        delete rest[field];
        next.set(n, rest);
      }
      return next;
    });
  };

  const setFix = (rowNumber: number, field: ImportField, text: string) =>
    setFixes((all) => new Map(all).set(rowNumber, { ...all.get(rowNumber), [field]: text }));

  const downloadTemplate = () => {
    const url = URL.createObjectURL(new Blob([buildImportTemplate()], { type: 'text/csv' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = IMPORT_TEMPLATE_NAME;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  };

  // not while the keys on file are still loading, or a row already imported would be created again
  const canRun = table !== null && missing.length === 0 && readyRows.length > 0 && !running && !done && !reading;

  const onRun = async () => {
    if (!canRun || runningNow.current) return;
    runningNow.current = true;
    setRunning(true);
    resetRun();
    setRunTotal(readyRows.length);
    setOutcomes([]);
    try {
      const result = await runImport(readyRows, liveImportDependencies, setOutcomes);
      setOutcomes(result.outcomes);
      setCampaigns(result.campaigns ?? null);
      setDone(true);
    } catch (failure) {
      setRunError(friendlyError(failure));
    } finally {
      runningNow.current = false;
      setRunning(false);
    }
  };

  const processed = outcomes?.length ?? 0;
  const imported = outcomes?.filter((o) => o.ok).length ?? 0;
  const failed = outcomes?.filter((o) => !o.ok) ?? [];
  const headers = table?.headers ?? [];
  const campaignMembers = campaigns?.reduce((n, g) => n + g.members.length, 0) ?? 0;

  return (
    <div className="intake-page import-page stack">
      {IMPORT_HEADER}

      <section className="card card-pad stack" aria-labelledby="import-step-file">
        <h2 id="import-step-file" className="import-step-title">
          <span className="step-kicker mono step-kicker-faint">Step 1</span> Choose your file
        </h2>
        <SpreadsheetFileStep
          disabled={running}
          onFile={onFile}
          fileName={fileName}
          sheets={sheets}
          sheetIndex={sheetIndex}
          onChooseSheet={chooseSheet}
          sheetDisabled={running}
          holding="with your requests so none of your data is left behind."
          dropClassName="card card-pad intake-drop import-drop"
          fileTestId="import-file"
        >
          <p className="muted">
            Don't have a spreadsheet yet?{' '}
            <button type="button" className="import-link" onClick={downloadTemplate}>
              Download example CSV
            </button>{' '}
            to see the expected format and fill it in.
          </p>
          {reading && (
            <p className="muted" role="status">
              Reading the file…
            </p>
          )}
          {readError !== null && (
            <Banner tone="over" icon="⚠" title="We couldn't read that file">
              {readError}
            </Banner>
          )}
        </SpreadsheetFileStep>
      </section>

      {table !== null && (
        <section className="card card-pad stack" aria-labelledby="import-step-map">
          <h2 id="import-step-map" className="import-step-title">
            <span className="step-kicker mono step-kicker-faint">Step 2</span> Match your columns
          </h2>
          <p className="step-lede">We took a guess from your column headers — check it and fix anything that's off.</p>
          <div className="import-preset">
            <FormField label="Start from a preset">
              <select value={presetId} disabled={running} onChange={(e) => choosePreset(e.currentTarget.value)}>
                <option value="">Match columns automatically</option>
                {IMPORT_PRESETS.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.label}
                  </option>
                ))}
              </select>
            </FormField>
            <InfoTip label="What presets do">
              If your spreadsheet is an export from GovQA, NextRequest or JustFOIA, pick that system and we match its columns for you; otherwise leave “Match
              columns automatically” selected.
            </InfoTip>
          </div>
          <p className="muted">
            <span aria-hidden="true">*</span> required field
          </p>
          <div className="import-map">
            {IMPORT_FIELDS.map(({ field, label, required }) => (
              <FormField key={field} label={label} required={required}>
                <select
                  value={map[field] === undefined ? UNMAPPED : String(map[field])}
                  disabled={running}
                  onChange={(e) => mapField(field, e.currentTarget.value)}
                >
                  <option value={UNMAPPED}>— not mapped —</option>
                  {headers.map((h, i) => (
                    <option key={i} value={String(i)}>
                      {h === '' ? `(column ${i + 1})` : h}
                    </option>
                  ))}
                </select>
              </FormField>
            ))}
          </div>
          {missing.length > 0 && (
            <Banner tone="warn" title="Match these required fields to continue:">
              <strong>{missing.map((f) => IMPORT_FIELDS.find((x) => x.field === f)?.label ?? f).join(', ')}</strong>
            </Banner>
          )}
        </section>
      )}

      {table !== null && (
        <section className="card card-pad stack" aria-labelledby="import-step-preview">
          <h2 id="import-step-preview" className="import-step-title">
            <span className="step-kicker mono step-kicker-faint">Step 3</span> Preview
          </h2>
          <ul className="import-tallies" aria-label="Tally">
            <li>
              <StatusPill state="ok" label={`${tally.ready} ready`} />
            </li>
            {tally.alreadyImported > 0 && (
              <li>
                <StatusPill state="neutral" label={`${tally.alreadyImported} already imported`} />
              </li>
            )}
            {tally.intraDuplicates > 0 && (
              <li>
                <StatusPill state="neutral" label={`${countOf(tally.intraDuplicates, 'duplicate')} in this file`} />
              </li>
            )}
            <li>
              <StatusPill state={tally.invalid > 0 ? 'over' : 'neutral'} label={`${tally.invalid} ${tally.invalid === 1 ? 'has' : 'have'} problems`} />
            </li>
          </ul>
          <p data-testid="import-summary">
            {countOf(tally.total, 'row')}:{' '}
            {[
              `${tally.ready} ready`,
              ...(tally.alreadyImported > 0 ? [`${tally.alreadyImported} already imported`] : []),
              ...(tally.intraDuplicates > 0 ? [`${countOf(tally.intraDuplicates, 'duplicate')} in this file`] : []),
              ...(tally.invalid > 0 ? [`${tally.invalid} ${tally.invalid === 1 ? 'needs' : 'need'} fixing`] : []),
            ].join(', ')}
          </p>
          {defaultedTimes > 0 && (
            <Banner tone="warn" title="Some rows had no arrival time">
              {countOf(defaultedTimes, 'row')} had a date but no time, so we assumed <strong>09:00</strong> (start of the business day). The arrival time sets
              the legal deadline clock — the rows below are flagged so you can correct any that are wrong before importing.
            </Banner>
          )}
          <ScrollTable label="Import preview" className="import-preview-scroll rows-windowed" ref={previewWindow.scroller} onKeyDown={previewWindow.onKeyDown}>
            <table className="ledger import-preview">
              <caption className="sr-only">Import preview</caption>
              <thead>
                <tr>
                  <th scope="col">Row</th>
                  <th scope="col">Existing #</th>
                  <th scope="col">Requester</th>
                  <th scope="col">Arrived</th>
                  <th scope="col">Status</th>
                </tr>
              </thead>
              {previewWindow.above > 0 && (
                <tbody>
                  <SpacerRow height={previewWindow.above} columns={5} />
                </tbody>
              )}
              {previewWindow.drawn.map(({ index: i, key }) => {
                const r = results[i];
                if (r === undefined) return null;
                const status = statuses[i] ?? { state: 'neutral', label: '', skipped: false };
                const cells = r.row.cells;
                const cellOf = (f: ImportField) => (map[f] === undefined ? '' : (cells[map[f]] ?? '').trim());
                const fix = fixes.get(r.row.rowNumber);
                const number = r.ok ? r.value.displayId : (fix?.displayId ?? cellOf('displayId')).trim() || undefined;
                const requester = r.ok ? r.value.requesterName : (fix?.requesterName ?? cellOf('requesterName')).trim();
                const showFix = !r.ok || fixedRows.has(r.row.rowNumber);
                const rowClass = !r.ok ? 'import-row-problem' : status.skipped ? 'import-row-skipped' : undefined;
                // a row and its fix panel are one item of the window, measured together
                return (
                  <tbody key={key} ref={previewWindow.measure} data-index={i}>
                    <tr className={rowClass} data-row={r.row.rowNumber}>
                      <td className="mono">{r.row.rowNumber}</td>
                      <td className="mono">{number ?? '(new)'}</td>
                      <td>{requester === '' ? '—' : requester}</td>
                      <td className="mono">
                        {r.ok ? (
                          <>
                            {r.value.arrivalDate} {r.value.arrivalTime}
                            {r.value.arrivalTimeDefaulted && (
                              <>
                                {' '}
                                <span className="muted" title="Time not provided — defaulted to 09:00">
                                  (assumed)
                                </span>
                              </>
                            )}
                          </>
                        ) : (
                          cellOf('arrivalDate') || '—'
                        )}
                      </td>
                      <td>
                        <StatusPill size="sm" state={status.state} label={status.label} />
                      </td>
                    </tr>
                    {showFix && (
                      <tr className="import-fix-row">
                        <td colSpan={5}>
                          <fieldset className="import-fix" disabled={running}>
                            <legend>Fix row {r.row.rowNumber}</legend>
                            <p className="muted">Fix the values below to bring this row in — no need to edit your spreadsheet.</p>
                            <div className="import-fix-fields">
                              {IMPORT_FIELDS.filter(({ field }) => map[field] !== undefined).map(({ field }) => {
                                const original = cells[map[field] ?? -1] ?? '';
                                const value = fix?.[field] ?? original;
                                return (
                                  <FormField
                                    key={field}
                                    label={FIX_LABELS[field]}
                                    hint={value !== original ? <span className="import-edited">edited</span> : undefined}
                                  >
                                    {fieldInput(field, value, (v) => setFix(r.row.rowNumber, field, v), running)}
                                  </FormField>
                                );
                              })}
                            </div>
                          </fieldset>
                        </td>
                      </tr>
                    )}
                  </tbody>
                );
              })}
              {previewWindow.below > 0 && (
                <tbody>
                  <SpacerRow height={previewWindow.below} columns={5} />
                </tbody>
              )}
            </table>
          </ScrollTable>
          <p className="muted import-note">
            Row numbers match your spreadsheet (the header is row 1). Rows with problems show a “Fix” panel — correct the values right here and the row turns
            ready, no spreadsheet edit or re-upload needed. Rows marked “already exists” match a request you have imported before and won't be created again.
            Rows marked “duplicate of row N” repeat an earlier row in this same file — only the first copy is imported; if you fixed two rows into the same
            request, the later one says “now matches row N you also fixed” so you can see why it's skipped.
          </p>
          <div className="import-run">
            <button type="button" className="btn btn-primary" disabled={!canRun} onClick={() => void onRun()}>
              {running ? `Importing… (${processed}/${runTotal})` : `Import ${countOf(readyRows.length, 'request')}`}
            </button>
            <LiveMessage>
              {running && (
                <p className="muted">
                  {processed} of {runTotal} processed
                </p>
              )}
            </LiveMessage>
          </div>
          {running && <ProgressBar label="Import progress" value={processed} max={Math.max(runTotal, 1)} valueText={`${processed} of ${runTotal} processed`} />}
          {/* the Import button was disabled while the run went: the refusal takes focus */}
          <ErrorBanner text={runError} title="The import ran into a problem" />
        </section>
      )}

      {done && outcomes !== null && (
        <section className="card card-pad stack" aria-labelledby="import-done" tabIndex={-1} ref={doneRef}>
          <h2 id="import-done" className="import-step-title">
            Import complete
          </h2>
          <p data-testid="import-result">
            {imported} imported, {failed.length} failed. Imported rows keep your existing request number, and their deadlines are now running.
          </p>
          {campaigns !== null && campaigns.length > 0 && (
            <Banner
              tone="campaign"
              title="These may be campaigns"
              actions={
                <Link className="btn btn-primary btn-sm" to="/campaigns">
                  Review campaigns
                </Link>
              }
            >
              We found <strong>{countOf(campaigns.length, 'group')}</strong> of near-identical requests ({campaignMembers} requests). Each one keeps its own
              deadline — this is just a suggestion to review.
            </Banner>
          )}
          {failed.length > 0 && (
            <>
              <h3>Rows that failed</h3>
              <ScrollTable label="Rows that failed to import">
                <table className="ledger">
                  <caption className="sr-only">Rows that failed to import</caption>
                  <thead>
                    <tr>
                      <th scope="col">Row</th>
                      <th scope="col">Existing #</th>
                      <th scope="col">Why it was not imported</th>
                    </tr>
                  </thead>
                  <tbody>
                    {failed.map((o) => (
                      <tr key={o.rowNumber}>
                        <td className="mono">{o.rowNumber}</td>
                        <td className="mono">{o.sheetNumber ?? '(new)'}</td>
                        <td>{o.error}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </ScrollTable>
            </>
          )}
        </section>
      )}
    </div>
  );
}
