// The printable body of the annual report.
import type { ReactNode } from 'react';
import { InfoTip, ScrollTable } from '../kit';
import { feeItemKindLabel } from '../kit/labels';
import { formatCents } from '../release/fees';
import { exemptionReasonLabel, type ExemptionOption } from '../letters/exemptionCatalogue';
import { lostAppealsNote, type AnnualReport, type CountRow } from './annualReport';

export interface AnnualReportPacketProps {
  p: AnnualReport;
  asOf: string;
  periodLabel: string;
  /** The exemption catalogue by id, which names the reasons withheld. */
  exemptions?: ReadonlyMap<string, ExemptionOption>;
}

const NO_EXEMPTIONS: ReadonlyMap<string, ExemptionOption> = new Map();

const pctText = (pct: number | undefined) => (pct === undefined ? '—' : `${pct}%`);

function Row({ label, value, marked = false }: { label: string; value: string | number; marked?: boolean }) {
  return (
    <tr className={marked ? 'rp-over' : undefined}>
      <th scope="row">{label}</th>
      <td>{value}</td>
    </tr>
  );
}

function CountTable({ rows, head, caption }: { rows: readonly CountRow[]; head: string; caption: string }) {
  return (
    <table className="ledger">
      <caption className="sr-only">{caption}</caption>
      <thead>
        <tr>
          <th scope="col">{head}</th>
          <th scope="col">Count</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((r) => (
          <tr key={r.key}>
            <td>{r.label}</td>
            <td>{r.count}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Panel({ label, value, note, marked = false, tip }: { label: string; value: string | number; note?: string; marked?: boolean; tip?: ReactNode }) {
  return (
    <li className={`rp-figure${marked ? ' rp-figure-over' : ''}`}>
      <span>
        {label} {tip}
      </span>
      <span className="rp-big">{value}</span>
      {note === undefined ? null : <span className="rp-note">{note}</span>}
    </li>
  );
}

export function AnnualReportPacket({ p, asOf, periodLabel, exemptions = NO_EXEMPTIONS }: AnnualReportPacketProps) {
  const s = p.scorecard;
  const f = p.fees;
  return (
    <article className="ar-packet" aria-labelledby="ar-title">
      <header>
        <h1 id="ar-title">Annual FOIL Compliance Report</h1>
        <p>Period: {periodLabel}</p>
        <p className="rp-gloss">
          As of {asOf} · {s.monthsActive} {s.monthsActive === 1 ? 'month' : 'months'} of operation
        </p>
      </header>

      <ul className="rp-figures" aria-label="Headline figures">
        <Panel label="Requests handled" value={s.totalRequests} />
        <Panel label="On-time" value={pctText(s.onTimePct)} note="of resolved" />
        <Panel label="Open today" value={s.openRequests} note={`${s.overdueOpen} overdue`} marked={s.overdueOpen > 0} />
        <Panel
          label="Appeals we lost (overturned)"
          value={s.lostAppeals}
          note={`of ${s.totalAppeals}`}
          marked={s.lostAppeals > 0}
          tip={
            <InfoTip label="What counts as a lost appeal">
              An appeal we lost is one where the decision was overturned in whole or in part — the records had to be released after all.
            </InfoTip>
          }
        />
      </ul>

      <section className="rp-section card card-pad" aria-labelledby="ar-volume">
        <h2 id="ar-volume">Request volume &amp; timeliness</h2>
        <table className="ledger">
          <tbody>
            <Row label="Total requests" value={s.totalRequests} />
            <Row label="Open (clock still running)" value={s.openRequests} />
            <Row label="Overdue today" value={s.overdueOpen} marked={s.overdueOpen > 0} />
            <Row label="Resolved" value={s.resolvedRequests} />
            <Row label="On-time (of resolved)" value={`${s.onTimeRequests} / ${s.resolvedRequests}`} />
            <Row label="On-time rate" value={pctText(s.onTimePct)} />
          </tbody>
        </table>
      </section>

      <section className="rp-section card card-pad" aria-labelledby="ar-ended">
        <h2 id="ar-ended">How requests ended</h2>
        <CountTable rows={p.outcomeMix} head="Disposition" caption="How requests ended" />
      </section>

      <section className="rp-section card card-pad" aria-labelledby="ar-reasons">
        <h2 id="ar-reasons">
          Reasons records were withheld{' '}
          <InfoTip label="About withholding reasons" citation="POL §87(2)">
            When records are kept back, the law requires a reason from §87(2). This counts how often each reason was used.
          </InfoTip>
        </h2>
        {s.exemptionMix.length === 0 ? (
          <p className="muted">No exemptions cited — nothing withheld.</p>
        ) : (
          <table className="ledger">
            <thead>
              <tr>
                <th scope="col">Reason (law section)</th>
                <th scope="col">Times invoked</th>
              </tr>
            </thead>
            <tbody>
              {s.exemptionMix.map((m) => (
                <tr key={m.exemption}>
                  <td>{exemptionReasonLabel(m.exemption, exemptions)}</td>
                  <td>{m.count}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>

      <section className="rp-section card card-pad" aria-labelledby="ar-appeals">
        <h2 id="ar-appeals">Appeal statistics</h2>
        <table className="ledger">
          <tbody>
            <Row label="Appeals received" value={s.totalAppeals} />
            <Row label="Appeals we lost (overturned)" value={s.lostAppeals} marked={s.lostAppeals > 0} />
          </tbody>
        </table>
        <p className="rp-gloss">{lostAppealsNote(p.appealDeterminations)}</p>
        <h3>By decision</h3>
        <CountTable rows={p.appealDeterminations} head="Decision" caption="Appeal decisions" />
        <h3>What appeals were about</h3>
        <CountTable rows={p.appealsByContested} head="What they appealed" caption="What appeals were about" />
      </section>

      <section className="rp-section card card-pad" aria-labelledby="ar-depts">
        <h2 id="ar-depts">Departments</h2>
        {p.departments.length === 0 ? (
          <p className="muted">No work orders routed yet.</p>
        ) : (
          // five columns do not fit a phone's width: there each department's row stacks
          <ScrollTable label="Work by department" reflow>
            <table className="ledger">
              <thead>
                <tr>
                  <th scope="col">Department</th>
                  <th scope="col">Sent</th>
                  <th scope="col">Returned</th>
                  <th scope="col">Finished</th>
                  <th scope="col">On-time</th>
                </tr>
              </thead>
              <tbody>
                {p.departments.map((d) => (
                  <tr key={d.deptId}>
                    <td>{d.deptName}</td>
                    <td data-label="Sent">{d.total}</td>
                    <td data-label="Returned">{d.returned}</td>
                    <td data-label="Finished">{pctText(d.completionPct)}</td>
                    <td data-label="On-time">{d.datedReturned === 0 ? '—' : `${d.onTimeReturned} / ${d.datedReturned}`}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </ScrollTable>
        )}
      </section>

      <section className="rp-section card card-pad" aria-labelledby="ar-fees">
        <h2 id="ar-fees">Fee recovery</h2>
        <table className="ledger">
          <tbody>
            <Row label="Fees assessed" value={f.assessedCount} />
            <Row label="Total assessed" value={formatCents(f.assessedCents)} />
            <Row label="Collected" value={formatCents(f.collectedCents)} />
            <Row label="Waived" value={formatCents(f.waivedCents)} />
            <Row label="Outstanding" value={formatCents(f.outstandingCents)} />
            <Row label="Recovery rate (of billable)" value={pctText(f.recoveryPct)} />
          </tbody>
        </table>
        {f.byKind.length === 0 ? null : (
          <>
            <h3>Assessed by kind</h3>
            <table className="ledger">
              <tbody>
                {f.byKind.map((k) => (
                  <Row key={k.kind} label={feeItemKindLabel(k.kind)} value={formatCents(k.cents)} />
                ))}
              </tbody>
            </table>
          </>
        )}
      </section>

      <footer className="rp-gloss">
        These numbers are figured fresh from the record every time — nothing is stored as a running total.{' '}
        <InfoTip label="About the fee figures">
          Fee amounts here are what the clerk recorded. The actual money is handled by the treasurer, not this system.
        </InfoTip>
      </footer>
    </article>
  );
}
