// Where the agency's storage goes: active and held bytes, what auto-deletes and when, and
// the breakdowns by department, document status and request, from the service's sums.
import { useMemo, useState } from 'react';
import { QUIET_REPORT, useLoad, type ErrorReport } from '../data/loadAndWrite';
import { Banner, InfoTip, ScrollTable, SpacerRow, StatusPill, StepHeader, useRowWindow } from '../kit';
import { friendlyError } from '../kit/errors';
import { fileStateLabel } from '../kit/labels';
import { EMPTY_USAGE, formatStorageGb, retentionDaysOf, shareText, usageOf, type PurgeEntry, type StorageTenantValues, type UsageGroup } from './storage';
import { loadStorageLists, loadStorageTenant } from './storageData';
import './storage.css';

// Without the tenant record the page assumes short custody with no delete-after time and no hold.
const UNKNOWN_TENANT: StorageTenantValues = { custodyMode: 'short', retentionDays: null, legalHold: false };

interface Breakdown {
  id: string;
  title: string;
  explanation: string;
  column: string;
  label: (g: UsageGroup) => string;
  mono?: boolean;
}

const BREAKDOWNS: readonly (Breakdown & { groups: 'byDepartment' | 'byFileState' | 'byRequest' })[] = [
  {
    id: 'st-dept',
    title: 'By department',
    explanation: "Which department's files take up the most space.",
    column: 'Department',
    label: (g) => g.label,
    groups: 'byDepartment',
  },
  {
    id: 'st-state',
    title: 'By document status',
    explanation: 'Where documents are in review — cleared, withheld, redacted, and the rest.',
    column: 'Document status',
    label: (g) => fileStateLabel(g.key),
    groups: 'byFileState',
  },
  {
    id: 'st-request',
    title: 'By request',
    explanation: 'The heaviest requests first — usually the body-camera ones.',
    column: 'Request',
    label: (g) => g.label,
    mono: true,
    groups: 'byRequest',
  },
];

function BreakdownTable({ breakdown, groups, totalBytes, loaded }: { breakdown: Breakdown; groups: UsageGroup[]; totalBytes: number; loaded: boolean }) {
  const name = `Storage by ${breakdown.column.toLowerCase()}`;
  // one row a request can make this long: only the rows in view are drawn
  const rowWindow = useRowWindow(groups.length, (i) => groups[i]?.key ?? i);
  return (
    <section className="st-section" aria-labelledby={breakdown.id}>
      <h2 id={breakdown.id} className="st-heading">
        {breakdown.title}
      </h2>
      <p className="st-note">{breakdown.explanation}</p>
      <ScrollTable label={name} className="card st-scroll rows-windowed" ref={rowWindow.scroller} onKeyDown={rowWindow.onKeyDown}>
        <table className="ledger" aria-label={name} aria-rowcount={groups.length + 1}>
          <caption className="sr-only">Active storage grouped by {breakdown.column.toLowerCase()}, largest first.</caption>
          <thead>
            <tr aria-rowindex={1}>
              <th scope="col">{breakdown.column}</th>
              <th scope="col" className="st-num">
                Files
              </th>
              <th scope="col" className="st-num">
                Storage
              </th>
              <th scope="col" className="st-num">
                Share
              </th>
            </tr>
          </thead>
          <tbody>
            {groups.length === 0 ? (
              <tr>
                <td colSpan={4}>{loaded ? 'No stored files yet.' : 'Computing…'}</td>
              </tr>
            ) : (
              <>
                <SpacerRow height={rowWindow.above} columns={4} />
                {rowWindow.drawn.map(({ index, key }) => {
                  const g = groups[index];
                  if (g === undefined) return null;
                  return (
                    <tr key={key} data-index={index} ref={rowWindow.measure} aria-rowindex={index + 2}>
                      <td className={breakdown.mono ? 'mono' : undefined}>{breakdown.label(g)}</td>
                      <td className="st-num">{g.fileCount}</td>
                      <td className="st-num">{formatStorageGb(g.bytes)}</td>
                      <td className="st-num">{shareText(g.bytes, totalBytes)}</td>
                    </tr>
                  );
                })}
                <SpacerRow height={rowWindow.below} columns={4} />
              </>
            )}
          </tbody>
        </table>
      </ScrollTable>
    </section>
  );
}

/** The closed requests whose files auto-delete, and when; never empty. */
function ScheduleTable({ entries }: { entries: readonly PurgeEntry[] }) {
  const rowWindow = useRowWindow(entries.length, (i) => entries[i]?.requestId ?? i);
  return (
    <ScrollTable label="Auto-delete schedule" className="card st-scroll rows-windowed" ref={rowWindow.scroller} onKeyDown={rowWindow.onKeyDown}>
      <table className="ledger" aria-label="Auto-delete schedule" aria-rowcount={entries.length + 1}>
        <caption className="sr-only">Closed requests and when their files are eligible to auto-delete.</caption>
        <thead>
          <tr aria-rowindex={1}>
            <th scope="col">Request</th>
            <th scope="col">Deletes on</th>
            <th scope="col" className="st-num">
              Files
            </th>
            <th scope="col" className="st-num">
              Freed
            </th>
            <th scope="col">Status</th>
          </tr>
        </thead>
        <tbody>
          <SpacerRow height={rowWindow.above} columns={5} />
          {rowWindow.drawn.map(({ index, key }) => {
            const e = entries[index];
            if (e === undefined) return null;
            return (
              <tr key={key} data-index={index} ref={rowWindow.measure} aria-rowindex={index + 2} className={e.held ? 'st-held' : undefined}>
                <td className="mono">{e.label}</td>
                <td className="mono">{e.held ? '—' : e.purgeAt}</td>
                <td className="st-num">{e.fileCount}</td>
                <td className="st-num">{formatStorageGb(e.bytes)}</td>
                <td>{e.held ? <StatusPill state="warn" size="sm" label="Legal hold" /> : <StatusPill state="neutral" size="sm" label="Scheduled" />}</td>
              </tr>
            );
          })}
          <SpacerRow height={rowWindow.below} columns={5} />
        </tbody>
      </table>
    </ScrollTable>
  );
}

export function StoragePage() {
  const [loadError, setLoadError] = useState<string | null>(null);
  const report = useMemo<ErrorReport>(() => ({ showError: (failure) => setLoadError(friendlyError(failure)), clearError: () => setLoadError(null) }), []);
  const { value: lists, loading } = useLoad(loadStorageLists, report);
  const { value: custody } = useLoad(loadStorageTenant, QUIET_REPORT);
  const tenant = custody ?? UNKNOWN_TENANT;

  const usage = useMemo(() => (lists === undefined ? EMPTY_USAGE : usageOf(lists.figures, lists.departmentNames, tenant)), [lists, tenant]);
  const loaded = lists !== undefined;
  const busy = loading && !loaded;
  const short = tenant.custodyMode === 'short';
  const days = retentionDaysOf(tenant.retentionDays);

  const scheduleExplanation = short
    ? days !== undefined
      ? `Closed requests auto-delete ${days} days after closing. A legal hold pauses deletion.`
      : 'Files auto-delete after closing, but no delete-after time is set.'
    : "Your account doesn't auto-delete files with its current storage setting.";

  return (
    <div className="st-page" aria-busy={busy}>
      <StepHeader
        title="Storage used"
        lede={
          <>
            Where your agency&apos;s files are stored, by request, department and document status — and what auto-deletes, and when. Video evidence is usually
            the biggest cost; this makes it visible, not a surprise. <span className="st-fresh">{loaded ? 'Up to date' : 'Calculating…'}</span>
          </>
        }
      />
      {loadError === null ? null : (
        <Banner tone="over" title="Couldn't load storage">
          {loadError}
        </Banner>
      )}

      <div className="st-tiles" role="group" aria-label="Headline figures">
        <div className="st-tile">
          <span className="st-label">Active storage</span>
          <span className="st-big">{formatStorageGb(usage.totalBytes)}</span>
          <span className="st-note">
            {usage.totalFiles} {usage.totalFiles === 1 ? 'file' : 'files'}
          </span>
        </div>
        <div className={`st-tile${usage.heldBytes > 0 ? ' st-tile-warn' : ''}`}>
          <span className="st-label">
            Held for legal reasons{' '}
            <InfoTip label="About legal holds">
              Files on a legal hold are kept until the hold is lifted — they are never auto-deleted, even after a request closes.
            </InfoTip>
          </span>
          <span className="st-big">{formatStorageGb(usage.heldBytes)}</span>
          <span className="st-note">won&apos;t auto-delete</span>
        </div>
      </div>

      <section className="st-section" aria-labelledby="st-schedule">
        <h2 id="st-schedule" className="st-heading">
          Auto-delete schedule
        </h2>
        <p className="st-note">{scheduleExplanation}</p>
        {short ? (
          usage.purgeSchedule.length === 0 ? (
            <p>Nothing is scheduled to delete — no closed request has a delete-after date with active files.</p>
          ) : (
            <ScheduleTable entries={usage.purgeSchedule} />
          )
        ) : (
          <p>
            Auto-delete only applies when files are set to auto-delete after closing. With your agency&apos;s own storage, files stay in your bucket under your
            own rules; with long-term retention they are kept indefinitely.
          </p>
        )}
      </section>

      {BREAKDOWNS.map((breakdown) => (
        <BreakdownTable key={breakdown.id} breakdown={breakdown} groups={usage[breakdown.groups]} totalBytes={usage.totalBytes} loaded={loaded} />
      ))}

      {usage.purgedFiles > 0 ? (
        <p className="st-note">
          {usage.purgedFiles} file{usage.purgedFiles === 1 ? '' : 's'} ({formatStorageGb(usage.purgedBytes)}) already deleted — a record that they existed is
          kept, but the files themselves are gone and aren&apos;t counted in the totals above.
        </p>
      ) : null}
    </div>
  );
}
