// The annual report for the board: a chosen period totalled from the record, printed or
// saved as PDF through the browser's print.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useLoad, type ErrorReport } from '../data/loadAndWrite';
import { agencyToday } from '../deadlines/timeZones';
import { tenantTimeZone } from '../deadlines/tenantCalendar';
import { Banner, StepHeader, usePageTitle } from '../kit';
import { AnnualReportPacket } from './AnnualReportPacket';
import { buildAnnualReport, printTitle } from './annualReport';
import { DEFAULT_REPORT_PERIOD, filterByReportPeriod, resolveReportPeriod, type ReportPeriod } from './periods';
import { ReportPeriodPicker } from './ReportPeriodPicker';
import { loadReportRows } from './reportsData';
import './reports.css';

export function BoardPacketPage() {
  usePageTitle('Board packet');
  const [failed, setFailed] = useState(false);
  const report = useMemo<ErrorReport>(() => ({ showError: () => setFailed(true), clearError: () => setFailed(false) }), []);
  const { value: rows } = useLoad(loadReportRows, report);
  const [period, setPeriod] = useState<ReportPeriod>(DEFAULT_REPORT_PERIOD);
  const zone = tenantTimeZone(rows?.tenant);
  const today = agencyToday(zone);
  const resolved = useMemo(() => resolveReportPeriod(period, new Date(), zone), [period, zone]);
  const loaded = rows !== undefined && !failed;

  const packet = useMemo(() => {
    if (rows === undefined) return undefined;
    const { requests, keep } = filterByReportPeriod(rows.requests, resolved);
    return buildAnnualReport(requests, keep(rows.appeals), keep(rows.files), keep(rows.workOrders), keep(rows.fees), today, rows.names, {
      letters: keep(rows.letters),
      releases: keep(rows.releases),
    });
  }, [rows, resolved, today]);

  const restore = useRef<(() => void) | null>(null);
  useEffect(() => () => restore.current?.(), []);
  const print = () => {
    const former = document.title;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const put = () => {
      document.title = former;
      window.removeEventListener('afterprint', put);
      if (timer !== undefined) clearTimeout(timer);
      restore.current = null;
    };
    restore.current = put;
    document.title = printTitle(resolved.label);
    window.addEventListener('afterprint', put);
    // print() blocks in some engines and returns at once in others: put the title back
    // when printing ends or a second later, whichever comes first
    timer = setTimeout(put, 1000);
    window.print();
  };

  return (
    <div className="rp-page">
      <div className="rp-toolbar rp-noprint">
        <StepHeader title="Annual report" lede="Your FOIL work for a chosen period, totaled up for the board. Pick the period, then print or save as a PDF." />
        <button type="button" className="btn btn-primary" disabled={!loaded} onClick={print}>
          Print / save PDF
        </button>
      </div>
      <div className="rp-noprint">
        <ReportPeriodPicker value={period} resolved={resolved} onChange={setPeriod} disabled={!loaded} legend="Report period" />
      </div>
      {failed ? (
        <Banner tone="over" title="Couldn't build the report">
          Something went wrong loading these numbers. Please refresh the page.
        </Banner>
      ) : packet === undefined ? (
        <p className="rp-gloss">Assembling the packet…</p>
      ) : (
        <AnnualReportPacket p={packet} asOf={today} periodLabel={resolved.label} exemptions={rows?.exemptions} />
      )}
    </div>
  );
}
