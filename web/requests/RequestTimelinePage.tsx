// A request's life on one date axis, one lane per strand, and the same lanes as a plain
// dated record when printed.
import { useCallback, useState, type CSSProperties } from 'react';
import { Link, useParams } from 'react-router';
import { useLoad } from '../data/loadAndWrite';
import { Banner, Breadcrumbs, InfoTip, StatusPill, usePageTitle, useErrorBanner } from '../kit';
import { NOT_FOUND_TEXT } from './requestPageData';
import {
  clusterDots,
  clusterId,
  clusterLabel,
  findDotCluster,
  position,
  spanBox,
  trackLabel,
  type Axis,
  type DueMarker,
  type Lane,
  type Timeline,
} from './timeline';
import { loadTimeline } from './timelineData';
import './timeline.css';
import { LIGHT_WORDS } from '../deadlines/lightWords';
import { useAgencyToday } from '../data/useAgencyToday';

const at = (percent: number) => ({ left: `${percent}%` });
// the label's own width is shifted by as much as its place, so it stays inside the card at either end
const todayMark = (percent: number) => ({ left: `${percent}%`, transform: `translateX(-${percent}%)` });
// a dot's tip is shifted the same way, so a dot near either end keeps its tip on a narrow screen
const dotAt = (percent: number) => ({ left: `${percent}%`, '--tip-shift': `-${percent}%` }) as CSSProperties;

function LaneRow({
  lane,
  axis,
  today,
  dueMarkers,
  open,
  onToggle,
}: {
  lane: Lane;
  axis: Axis;
  today: string;
  dueMarkers: readonly DueMarker[];
  open: string | null;
  onToggle: (id: string | null) => void;
}) {
  const clusters = clusterDots(lane.dots);
  const shown = open === null ? undefined : findDotCluster(open, [lane]);
  const box = lane.span === undefined ? undefined : spanBox(lane.span, axis);
  return (
    <li className="tl-lane">
      <div className="tl-lane-head">
        <span className="tl-lane-title">{lane.title}</span>
        {lane.light !== 'neutral' && <StatusPill state={lane.light} size="sm" label={LIGHT_WORDS[lane.light]} />}
        {lane.note !== undefined && <span className="muted tl-note">{lane.note}</span>}
      </div>
      <div className="tl-track" role="group" aria-label={trackLabel(lane)}>
        <span className="tl-today" style={at(position(today, axis))} aria-hidden="true" />
        {box !== undefined && <span className={`tl-span tl-span-${lane.light}`} style={{ left: `${box.left}%`, width: `${box.width}%` }} aria-hidden="true" />}
        {lane.clock &&
          dueMarkers.map((m) => <span key={m.label} className="tl-due" style={at(position(m.date, axis))} title={`${m.label} ${m.date}`} aria-hidden="true" />)}
        {clusters.map((c) => {
          const id = clusterId(lane, c);
          const label = clusterLabel(c);
          return (
            <button
              key={id}
              type="button"
              className={c.count > 1 ? 'tl-dot tl-dot-many' : 'tl-dot'}
              style={dotAt(position(c.date, axis))}
              aria-label={label}
              data-tip={label}
              aria-expanded={open === id}
              onClick={() => onToggle(open === id ? null : id)}
            >
              {c.count > 1 ? c.count : ''}
            </button>
          );
        })}
      </div>
      {shown !== undefined && (
        <div className="tl-caption">
          <ul>
            {shown.cluster.dots.map((d, i) => (
              <li key={i}>
                {d.date} — {d.label}
              </li>
            ))}
          </ul>
          <button type="button" className="btn btn-sm" onClick={() => onToggle(null)}>
            Dismiss
          </button>
        </div>
      )}
    </li>
  );
}

function PrintRecord({ timeline, displayId, today }: { timeline: Timeline; displayId: string; today: string }) {
  return (
    <div className="tl-print">
      <h2 className="tl-print-masthead">Request lifecycle timeline</h2>
      <p>
        Request {displayId} · {timeline.axis.from} → {timeline.axis.to} · produced {today}
      </p>
      {timeline.lanes.map((lane) => (
        <section key={lane.key} className="tl-print-lane">
          <h3>
            {lane.title}
            {lane.light !== 'neutral' && ` — ${LIGHT_WORDS[lane.light]}`}
          </h3>
          {lane.span !== undefined && (
            <p>
              {lane.span.from} → {lane.span.to}
            </p>
          )}
          {lane.dots.length > 0 ? (
            <ul>
              {lane.dots.map((d, i) => (
                <li key={i}>
                  {d.date} — {d.label}
                </li>
              ))}
            </ul>
          ) : (
            <p>{lane.note ?? '—'}</p>
          )}
        </section>
      ))}
    </div>
  );
}

export function RequestTimelinePage() {
  const { id = '' } = useParams();
  const errors = useErrorBanner();
  const load = useCallback(() => loadTimeline(id), [id]);
  const { value: loaded } = useLoad(load, errors);
  const [open, setOpen] = useState<string | null>(null);
  const current = loaded?.requestId === id ? loaded : undefined;
  const displayId = current?.displayId;
  usePageTitle(displayId === undefined ? 'Timeline' : `Timeline · ${displayId}`);
  const alarm =
    errors.errorText === null ? null : (
      <Banner tone="over" icon="⚠">
        {errors.errorText}
      </Banner>
    );

  const timeline = current?.timeline;
  const agencyNow = useAgencyToday();
  const today = current?.today ?? agencyNow;
  return (
    <div className="tl-page">
      <header className="tl-header">
        <Breadcrumbs
          items={[
            { label: 'All requests', to: '/log' },
            displayId === undefined ? { label: '…' } : { label: displayId, to: `/requests/${id}` },
            { label: 'Timeline' },
          ]}
        />
        <div className="tl-title-row">
          <h1 className="step-title">{displayId === undefined ? 'Timeline' : `Timeline · ${displayId}`}</h1>
          <div className="tl-header-actions">
            {timeline !== undefined && (
              <button type="button" className="btn btn-sm" onClick={() => window.print()}>
                Print / Export PDF
              </button>
            )}
            <Link to={`/requests/${id}`}>← request detail</Link>
          </div>
        </div>
      </header>
      {loaded?.notFound ? <Banner tone="over">{NOT_FOUND_TEXT}</Banner> : alarm}
      {timeline !== undefined && displayId !== undefined && (
        <>
          <section className="card card-pad tl-card" aria-label={`Lifecycle timeline for request ${displayId}`}>
            <div className="tl-axis mono" aria-hidden="true">
              <span>{timeline.axis.from}</span>
              <span>{timeline.axis.to}</span>
            </div>
            {/* "today" stands over the dashed line, drawn at the same place along the tracks */}
            <div className="tl-axis-today mono" aria-hidden="true">
              <span data-testid="timeline-today" style={todayMark(position(today, timeline.axis))}>
                today {today}
              </span>
            </div>
            <ol className="tl-lanes">
              {timeline.lanes.map((lane) => (
                <LaneRow key={lane.key} lane={lane} axis={timeline.axis} today={today} dueMarkers={timeline.dueMarkers} open={open} onToggle={setOpen} />
              ))}
            </ol>
            <div className="tl-legend">
              <ul className="tl-legend-keys" aria-label="Legend">
                <li>
                  <span className="tl-key tl-key-today" aria-hidden="true" /> today
                </li>
                <li>
                  <span className="tl-key tl-key-deadline" aria-hidden="true" /> deadline
                </li>
                <li>
                  <span className="tl-key tl-key-dot" aria-hidden="true" /> something happened
                </li>
                <li>
                  <span className="tl-key tl-key-many" aria-hidden="true">
                    2
                  </span>{' '}
                  same-day events
                </li>
              </ul>
              <p className="muted">
                Tap, hover, or focus any dot to see what happened and when; a dot numbered with a count stands for several events on the same day — its label
                lists them all. Colored bars show the deadline state; the dashed line is today; red marks the legal deadline.{' '}
                <InfoTip label="About department steps on this timeline">
                  Some department steps beyond the first routing and final close aren't plotted yet — they'll appear here as that activity starts being
                  recorded.
                </InfoTip>
              </p>
            </div>
          </section>
          <PrintRecord timeline={timeline} displayId={displayId} today={today} />
        </>
      )}
    </div>
  );
}
