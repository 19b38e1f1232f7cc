// How the agency is doing, figured from the stored record each time, with the activity
// history download for auditors.
import { useCallback, useMemo, useState } from 'react';
import { useLoad, type ErrorReport } from '../data/loadAndWrite';
import { agencyToday } from '../deadlines/timeZones';
import { tenantTimeZone } from '../deadlines/tenantCalendar';
import { Banner, ErrorBanner, InfoTip, ScrollTable, StatusPill, StepHeader, usePageTitle } from '../kit';
import { downloadFile } from '../kit/download';
import { exemptionReasonLabel } from '../letters/exemptionCatalogue';
import { auditLogFileName } from './activityExport';
import { DEFAULT_REPORT_PERIOD, filterByReportPeriod, resolveReportPeriod, type ReportPeriod } from './periods';
import { ReportPeriodPicker } from './ReportPeriodPicker';
import { buildActivityCsv, loadRecord } from './reportsData';
import { computeScorecard, EMPTY_SCORECARD } from './scorecard';
import './reports.css';

const ACTIVITY_TIP =
  'A complete "who did what, when" record — every view, status change, routing, upload, decision, release, hold, and deadline calculation. It can be read and downloaded, but never edited, so it holds up as a record for an auditor or attorney.';

export function ComplianceScorecardPage() {
  usePageTitle('Compliance scorecard');
  const [failed, setFailed] = useState(false);
  const report = useMemo<ErrorReport>(() => ({ showError: () => setFailed(true), clearError: () => setFailed(false) }), []);
  const { value: record, loading } = useLoad(loadRecord, report);
  const [period, setPeriod] = useState<ReportPeriod>(DEFAULT_REPORT_PERIOD);
  const [downloading, setDownloading] = useState(false);
  const [downloadFailed, setDownloadFailed] = useState(false);
  const loaded = record !== undefined && !failed;
  const pending = record === undefined && !failed;

  const zone = tenantTimeZone(record?.tenant);
  const today = agencyToday(zone);
  const resolved = useMemo(() => resolveReportPeriod(period, new Date(), zone), [period, zone]);
  const card = useMemo(() => {
    if (record === undefined) return EMPTY_SCORECARD;
    const { requests, keep } = filterByReportPeriod(record.requests, resolved);
    return computeScorecard(requests, keep(record.appeals), keep(record.files), today, {
      letters: keep(record.letters),
      releases: keep(record.releases),
    });
  }, [record, resolved, today]);

  const download = useCallback(async () => {
    setDownloading(true);
    setDownloadFailed(false);
    try {
      const csv = await buildActivityCsv(record?.tenant?.id);
      downloadFile(auditLogFileName(today), csv, 'text/csv;charset=utf-8');
    } catch {
      setDownloadFailed(true);
    } finally {
      setDownloading(false);
    }
  }, [record, today]);

  const status = failed ? "Couldn't load the record" : pending || loading ? 'Computing from the record…' : `As of ${today}`;
  const value = (text: string | number) => (pending ? <span aria-label="loading">…</span> : text);
  const pct = card.onTimePct === undefined ? undefined : `${card.onTimePct}%`;

  return (
    <div className="rp-page">
      <StepHeader
        title="How we're doing"
        lede={
          <>
            These numbers update on their own as the desk works — nothing is kept as a running total. <span className="rp-gloss">{status}</span>
          </>
        }
      />
      <ReportPeriodPicker
        value={period}
        resolved={resolved}
        onChange={setPeriod}
        disabled={!loaded}
        legend="Scorecard period"
        hint={
          <InfoTip label="About the period">
            Pick a period to scope the figures below (by when each request arrived). The activity-history download further down stays the complete record, not
            just this period.
          </InfoTip>
        }
      />
      {failed ? (
        <Banner tone="over" title="Couldn't load the scorecard">
          Something went wrong loading these numbers, so the scorecard and the activity-history download are unavailable. Please refresh the page.
        </Banner>
      ) : (
        <>
          <ul className="rp-figures" aria-label="Headline figures">
            <li className="rp-figure">
              <span>Months active</span>
              <span className="rp-big">{value(card.monthsActive)}</span>
              <span className="rp-note">{card.monthsActive === 1 ? 'month' : 'months'}</span>
            </li>
            <li className="rp-figure">
              <span>Requests handled</span>
              <span className="rp-big">{value(card.totalRequests)}</span>
              <span className="rp-note">{card.totalRequests === 1 ? 'request' : 'requests'}</span>
            </li>
            <li className="rp-figure">
              <span>On-time</span>
              <span className="rp-big">{pending ? value('') : pct === undefined ? <span aria-label="no data yet">—</span> : pct}</span>
              <span className="rp-note">of resolved</span>
            </li>
            <li className={`rp-figure${card.lostAppeals > 0 ? ' rp-figure-over' : ''}`}>
              <span>Appeals we lost</span>
              <span className="rp-big">{value(card.lostAppeals)}</span>
              <span className="rp-note">{card.lostAppeals === 1 ? 'appeal' : 'appeals'}</span>
            </li>
          </ul>

          <section className="rp-section card card-pad" aria-labelledby="sc-summary">
            <h2 id="sc-summary">Request &amp; appeal summary</h2>
            <p className="rp-gloss">
              {pending ? 'Computing from the record…' : period.preset === 'all' ? `The desk's standing as of ${today}.` : `Scoped to ${resolved.label}.`}
            </p>
            <table className="ledger">
              <caption className="sr-only">Open, overdue, resolved, on-time, and appeal counts.</caption>
              <tbody>
                <tr>
                  <th scope="row">Open requests</th>
                  <td>{card.openRequests}</td>
                </tr>
                <tr className={card.overdueOpen > 0 ? 'rp-over' : undefined}>
                  <th scope="row">Overdue today</th>
                  <td>
                    {card.overdueOpen} {card.overdueOpen > 0 ? <StatusPill state="over" size="sm" label="past the deadline" /> : null}
                  </td>
                </tr>
                <tr>
                  <th scope="row">Resolved requests</th>
                  <td>{card.resolvedRequests}</td>
                </tr>
                <tr>
                  <th scope="row">On-time (of resolved)</th>
                  <td>
                    {card.onTimeRequests} / {card.resolvedRequests}
                  </td>
                </tr>
                <tr>
                  <th scope="row">Appeals received</th>
                  <td>{card.totalAppeals}</td>
                </tr>
                <tr>
                  <th scope="row">Appeals we lost</th>
                  <td>{card.lostAppeals}</td>
                </tr>
              </tbody>
            </table>
          </section>

          <section className="rp-section card card-pad" aria-labelledby="sc-reasons">
            <h2 id="sc-reasons">
              Reasons we withheld records{' '}
              <InfoTip label="About withholding reasons" citation="POL §87(2)">
                When records are kept back, the law requires a reason from §87(2). This shows which reasons this agency actually uses, and how often.
              </InfoTip>
            </h2>
            <p className="rp-gloss">Which reasons this agency actually relies on.</p>
            <ScrollTable label="Withholding reasons">
              <table className="ledger">
                <caption className="sr-only">Withholding reasons and how many times each was used, most used first.</caption>
                <thead>
                  <tr>
                    <th scope="col">Reason (law section)</th>
                    <th scope="col">Times invoked</th>
                  </tr>
                </thead>
                <tbody>
                  {pending ? (
                    <tr>
                      <td colSpan={2}>Computing from the record…</td>
                    </tr>
                  ) : card.exemptionMix.length === 0 ? (
                    <tr>
                      <td colSpan={2} className="muted">
                        No exemptions cited — nothing withheld.
                      </td>
                    </tr>
                  ) : (
                    card.exemptionMix.map((m) => (
                      <tr key={m.exemption}>
                        <td>{exemptionReasonLabel(m.exemption, record?.exemptions ?? new Map())}</td>
                        <td>{m.count}</td>
                      </tr>
                    ))
                  )}
                </tbody>
              </table>
            </ScrollTable>
          </section>

          <section className="rp-section card card-pad" aria-labelledby="sc-activity">
            <h2 id="sc-activity">
              Activity history <InfoTip label="About the activity history">{ACTIVITY_TIP}</InfoTip>
            </h2>
            <p className="rp-gloss">A complete, unchangeable record of everything that happened.</p>
            <p>Download the full activity history as a spreadsheet for your auditor or attorney.</p>
            {/* the button was disabled while the download was prepared: the refusal takes focus */}
            <ErrorBanner text={downloadFailed ? 'We could not prepare the download. Please try again.' : null} title="Download failed" />
            <div>
              <button type="button" className="btn btn-primary" disabled={!loaded || downloading} onClick={() => void download()}>
                {downloading ? 'Preparing download…' : 'Download activity history (spreadsheet)'}
              </button>
            </div>
            {pending ? <p className="rp-gloss">Available once the record finishes loading.</p> : null}
          </section>
        </>
      )}
    </div>
  );
}
