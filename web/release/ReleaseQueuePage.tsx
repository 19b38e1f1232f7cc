// The release queue: requests with records ready to send, most urgent deadline first,
// each with its current release's delivery control or the way to assemble one.
import { useCallback, useMemo, useState } from 'react';
import { Link } from 'react-router';
import { QUIET_REPORT, useLoad } from '../data/loadAndWrite';
import { loadTenant, tenantBusinessCalendar } from '../data/tenantCache';
import { agencyToday } from '../deadlines/timeZones';
import { tenantTimeZone } from '../deadlines/tenantCalendar';
import { Banner, EmptyState, ScrollTable, SpacerRow, StatusPill, StepHeader, useRowWindow } from '../kit';
import { requestStatusLabel } from '../kit/labels';
import { CapabilityGate } from '../session/CapabilityGate';
import { AssembleReleaseModal } from './AssembleReleaseModal';
import { loadQueue } from './releaseCalls';
import { releaseQueueRows, type ReleaseQueueRow } from './releaseRules';
import { SendToRequesterPanel } from './SendToRequesterPanel';
import './release.css';
import { LIGHT_WORDS, NO_DEADLINE_WORD } from '../deadlines/lightWords';

const QUEUE_HEADER = (
  <StepHeader
    title="Release queue"
    lede="Requests with records cleared or blacked out and ready to send. The most urgent deadline is at the top. Send an assembled release straight to the requester, or open a request to assemble one first."
  />
);

/** The page opens for every staff user by address; the queue and its writes are for who releases. */
export function ReleaseQueuePage() {
  return (
    <CapabilityGate
      needs="canRelease"
      className="page rl-page"
      header={QUEUE_HEADER}
      loading="Loading the release queue…"
      readOnly="Records officers, reviewers and administrators send releases from here. A request's releases show on its own page, from the request log."
    >
      <ReleaseQueue />
    </CapabilityGate>
  );
}

function ReleaseQueue() {
  // the page shows its own fixed load failure, not the friendly text
  const load = useCallback(() => loadQueue(), []);
  const { value, loading, failed, reload } = useLoad(load, QUIET_REPORT);
  // without the tenant the queue counts on the default calendar and time zone
  const { value: tenant } = useLoad(loadTenant, QUIET_REPORT);
  const [assembling, setAssembling] = useState<ReleaseQueueRow | null>(null);
  const calendar = useMemo(() => tenantBusinessCalendar(tenant), [tenant]);
  const rows = useMemo(
    () =>
      value === undefined
        ? []
        : releaseQueueRows(value.requests, value.files, value.workOrders, calendar, agencyToday(tenantTimeZone(tenant)), value.packages, value.contents),
    [value, calendar, tenant],
  );

  // only the rows in view are drawn; the rest are spacer height
  const rowWindow = useRowWindow(rows.length, (i) => rows[i]?.id ?? i);

  let content;
  if (failed) {
    content = (
      <Banner tone="over" title="Couldn't load the release queue">
        Something went wrong loading this list. Please refresh the page.
      </Banner>
    );
  } else if (value === undefined || (loading && value === undefined)) {
    content = <p role="status">Loading the release queue…</p>;
  } else if (rows.length === 0) {
    content = <EmptyState title="Nothing ready to release" body="When a reviewer clears or blacks out a request's records, it shows up here, ready to send." />;
  } else {
    content = (
      <ScrollTable label="Requests ready to release" className="rl-queue-scroll rows-windowed" ref={rowWindow.scroller} onKeyDown={rowWindow.onKeyDown} reflow>
        <table className="ledger rl-queue" aria-rowcount={rows.length + 1}>
          <caption className="sr-only">Requests with records ready to release — select a row to assemble and send its release.</caption>
          <thead>
            <tr aria-rowindex={1}>
              <th scope="col">Request</th>
              <th scope="col">Requester</th>
              <th scope="col">Stage</th>
              <th scope="col">Ready to release</th>
              <th scope="col">Awaiting returns</th>
              <th scope="col">Deadline</th>
              <th scope="col">
                <span className="sr-only">Delivery</span>
              </th>
            </tr>
          </thead>
          <tbody>
            <SpacerRow height={rowWindow.above} columns={7} />
            {rowWindow.drawn.map(({ index, key }) => {
              const row = rows[index];
              if (row === undefined) return null;
              return (
                <tr
                  key={key}
                  data-index={index}
                  ref={rowWindow.measure}
                  aria-rowindex={index + 2}
                  className={row.light === 'over' ? 'row-overdue' : undefined}
                  data-overdue={row.light === 'over' || undefined}
                >
                  <td className="mono">
                    <Link to={`/requests/${row.id}#rd-release`}>{row.displayId}</Link>
                  </td>
                  <td data-label="Requester">{row.requesterName}</td>
                  <td data-label="Stage">{requestStatusLabel(row.status)}</td>
                  <td className="mono" data-label="Ready to release">
                    {row.filesReady}
                  </td>
                  <td className="mono" data-label="Awaiting returns">
                    {row.pendingResponses === 0 ? '—' : row.pendingResponses}
                  </td>
                  <td data-label="Deadline">
                    <StatusPill size="sm" state={row.light} label={row.light === 'neutral' ? NO_DEADLINE_WORD : LIGHT_WORDS[row.light]} />
                  </td>
                  <td>
                    <div className="rl-queue-actions">
                      {row.release !== undefined && (
                        <SendToRequesterPanel
                          compact
                          releaseId={row.release.id}
                          sent={row.release.sent}
                          defaultEmail={row.release.deliveredTo ?? row.requesterEmail ?? ''}
                          onDone={reload}
                        />
                      )}
                      {/* files ready beyond what the packages hold make a new package, beside an older one's delivery */}
                      {row.filesReady > 0 && (
                        <button type="button" className="btn btn-sm" onClick={() => setAssembling(row)}>
                          Assemble…
                        </button>
                      )}
                    </div>
                  </td>
                </tr>
              );
            })}
            <SpacerRow height={rowWindow.below} columns={7} />
          </tbody>
        </table>
      </ScrollTable>
    );
  }

  return (
    <div className="page rl-page">
      {QUEUE_HEADER}
      {content}
      {assembling !== null && (
        <AssembleReleaseModal
          requestId={assembling.id}
          displayId={assembling.displayId}
          {...(assembling.requesterEmail ? { requesterEmail: assembling.requesterEmail } : {})}
          onClose={() => setAssembling(null)}
          onDone={reload}
        />
      )}
    </div>
  );
}
