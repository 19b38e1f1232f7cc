import { ErrorBanner, LiveMessage } from '../../kit';
import type { ExportSlice } from './useExportSlice';

export function ExportsCard({ ctl }: { ctl: ExportSlice }) {
  const { runExport, exporting, exportError, exportRowsRead } = ctl;
  return (
    <section className="card card-pad stack admin-card" aria-labelledby="admin-exports-title">
      <header className="admin-card-head">
        <h2 id="admin-exports-title">Exports &amp; log</h2>
        <p className="step-lede">Pull everything this agency holds into one download, anytime.</p>
      </header>
      <p>
        The export gathers <strong>every request</strong>, the document list, and the full activity log into one ZIP. It is an agency record you own: useful at
        contract exit, and it answers a records request aimed at the request log or activity log itself.
      </p>
      <p className="muted">
        The package is three spreadsheets (requests, document list, activity log) plus a plain-text guide. The document files themselves are not included — they
        stay in storage and are only released through the normal release step; the list records what exists (name, decision, and a content fingerprint).
      </p>
      {/* the button was disabled while the export ran: the refusal takes focus */}
      <ErrorBanner text={exportError} title="Export failed" />
      <div>
        <button type="button" className="btn btn-primary" disabled={exporting} onClick={() => void runExport()}>
          {exporting ? 'Preparing export…' : 'Export everything (ZIP)'}
        </button>
      </div>
      <LiveMessage>
        {exportRowsRead !== null && exportRowsRead > 0 && (
          <p className="muted" data-testid="export-progress">
            {exportRowsRead} rows read so far…
          </p>
        )}
      </LiveMessage>
    </section>
  );
}
