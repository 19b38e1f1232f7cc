// The first screen after sign-in: open requests and appeals by deadline light, money owed
// on fees and each department's open work. It reads and never writes.
import { useCallback, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import { useLoad, type ErrorReport } from '../data/loadAndWrite';
import { buildDeadlineItems, countLights, itemsOwnedBy, itemsWithLight, type DeadlineItem } from '../deadlines/rollup';
import { Banner, EmptyState, InfoTip, ScrollTable, SpacerRow, StatusPill, StepHeader, usePageTitle, useRowWindow, type RowWindow } from '../kit';
import { countOf } from '../kit/labels';
import { formatCents, summarizeFees, type FeeTally } from '../release/fees';
import {
  departmentRows,
  filterToggleLabel,
  relativeDayText,
  tileScope,
  TODAY_ANSWERED_WORD,
  type DepartmentRow,
  type TodayFilter,
  type TodayScope,
} from './today';
import { deskRead } from './todayData';
import './today.css';
import { LIGHT_WORDS } from '../deadlines/lightWords';
import { useAgencyToday } from '../data/useAgencyToday';

const LOAD_FAILED = "We couldn't load your desk just now. Try refreshing.";

function DueCell({ due, today }: { due?: string | undefined; today: string }) {
  if (due === undefined) return <>—</>;
  const hint = relativeDayText(due, today);
  return (
    <>
      <span className="mono">{due}</span>
      {hint === undefined ? null : <span className="td-hint"> ({hint})</span>}
    </>
  );
}

function LightTile({
  light,
  count,
  filter,
  onToggle,
}: {
  light: 'over' | 'warn' | 'ok';
  count: number;
  filter: TodayFilter;
  onToggle?: (light: 'over' | 'warn') => void;
}) {
  const label = LIGHT_WORDS[light];
  const body = (
    <>
      <StatusPill state={light} size="sm" label={label} />
      <span className="td-big">{count}</span>
      <span className="td-note">{count === 1 ? 'item' : 'items'}</span>
    </>
  );
  const emphasised = light === 'over' && count > 0 ? ' td-tile-over' : '';
  if (onToggle === undefined || light === 'ok') return <div className={`td-tile${emphasised}`}>{body}</div>;
  const active = filter === light;
  const describedBy = `td-toggle-${light}`;
  // the visible text stays the button's name (a spoken command must match what is seen);
  // what pressing it does is its description
  return (
    <>
      <button
        type="button"
        className={`td-tile td-toggle${emphasised}${active ? ' td-active' : ''}`}
        aria-pressed={active}
        aria-describedby={describedBy}
        onClick={() => onToggle(light)}
      >
        {body}
      </button>
      <span id={describedBy} className="sr-only">
        {filterToggleLabel(label, count, active)}
      </span>
    </>
  );
}

function MoneyTile({ label, count, cents, owed }: { label: string; count: number; cents: number; owed?: boolean }) {
  return (
    <div className={`td-tile${owed && count > 0 ? ' td-tile-over' : ''}`}>
      <span className="td-label">{label}</span>
      <span className="td-big">{formatCents(cents)}</span>
      <span className="td-note">{countOf(count, 'fee')}</span>
    </div>
  );
}

function ItemRow({ item, today, index, measure }: { item: DeadlineItem; today: string; index: number; measure: RowWindow['measure'] }) {
  const navigate = useNavigate();
  const open = () => void navigate(`/requests/${item.requestId}`);
  const onKey = (e: KeyboardEvent<HTMLTableRowElement>) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      open();
    }
  };
  const kind = item.kind === 'appeal' ? 'appeal' : 'request';
  return (
    <tr
      ref={measure}
      data-index={index}
      aria-rowindex={index + 2}
      tabIndex={0}
      className={`td-row${item.light === 'over' ? ' td-row-over' : ''}`}
      aria-label={`Open ${kind} ${item.displayId}`}
      onClick={open}
      onKeyDown={onKey}
    >
      <td className="mono">{item.displayId}</td>
      <td>{item.kind === 'appeal' ? 'Appeal' : 'Request'}</td>
      <td>{item.who}</td>
      <td>
        <DueCell due={item.due} today={today} />
      </td>
      <td>
        <StatusPill state={item.light} size="sm" label={item.answered === true ? TODAY_ANSWERED_WORD : LIGHT_WORDS[item.light]} />
      </td>
      <td aria-hidden="true">›</td>
    </tr>
  );
}

function DepartmentTable({ rows, today }: { rows: DepartmentRow[]; today: string }) {
  if (rows.length === 0) return <EmptyState title="No departments set up yet." body="Add departments to route work and track their deadlines here." />;
  return (
    <ScrollTable label="Departments and open work" className="card" reflow>
      <table className="ledger">
        <caption className="sr-only">Departments and open work</caption>
        <thead>
          <tr>
            <th scope="col">Department</th>
            <th scope="col">Open work</th>
            <th scope="col">Next due</th>
            <th scope="col">Status</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((d) => (
            <tr key={d.id} className={d.light === 'over' ? 'td-row-over' : undefined}>
              <td>{d.name}</td>
              <td data-label="Open work">{d.openCount}</td>
              <td data-label="Next due">
                <DueCell due={d.earliest} today={today} />
              </td>
              <td data-label="Status">
                <StatusPill state={d.light} size="sm" label={LIGHT_WORDS[d.light]} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </ScrollTable>
  );
}

const NO_FEES: FeeTally = summarizeFees([]);

export function TodayPage() {
  usePageTitle('Today');
  const [loadFailed, setLoadFailed] = useState(false);
  const report = useMemo<ErrorReport>(() => ({ showError: () => setLoadFailed(true), clearError: () => setLoadFailed(false) }), []);
  const { value: desk } = useLoad(deskRead.read, report);
  // until the user picks one, the scope follows what the signed-in roles own
  const [chosenScope, setScope] = useState<TodayScope | null>(null);
  const scope = chosenScope ?? desk?.openingScope ?? 'mine';
  const [filter, setFilter] = useState<TodayFilter>(null);
  const itemsRef = useRef<HTMLElement>(null);
  const today = useAgencyToday();

  const items = useMemo(() => (desk === undefined ? [] : buildDeadlineItems(desk.requests, desk.calendar, today)), [desk, today]);
  const mine = useMemo(() => itemsOwnedBy(items, desk?.username, desk?.officer), [items, desk]);
  const scoped = scope === 'mine' ? mine : items;
  const tiles = tileScope(scope, desk?.officer !== undefined);
  const counts = countLights(tiles === 'mine' ? mine : items);
  const shown = itemsWithLight(scoped, filter);
  // a desk of many open items draws only those in view
  const itemWindow = useRowWindow(shown.length, (i) => shown[i]?.key ?? i);
  const fees = desk === undefined ? NO_FEES : summarizeFees(desk.fees);
  const departments = useMemo(() => (desk === undefined ? [] : departmentRows(desk.departments, desk.openWork, desk.calendar, today)), [desk, today]);

  // a tile's filter lists what the tile counted
  const toggle = useCallback(
    (light: 'over' | 'warn') => {
      setFilter((f) => {
        const next = f === light ? null : light;
        if (next !== null) itemsRef.current?.scrollIntoView({ behavior: 'smooth', block: 'start' });
        return next;
      });
      setScope(tiles);
    },
    [tiles],
  );
  const chooseScope = (s: TodayScope) => {
    setScope(s);
    setFilter(null);
  };
  const filterLabel = filter === null ? '' : LIGHT_WORDS[filter].toLowerCase();

  return (
    <div className="td-page">
      <StepHeader
        kicker="Your desk"
        title="Today"
        lede={
          <>
            What needs your attention across every open request and appeal.{' '}
            <InfoTip label="What the colors mean">
              <strong>Red</strong> = a deadline passed. <strong>Amber</strong> = due within 2 business days. <strong>Green</strong> = on track.
            </InfoTip>
          </>
        }
      />
      {loadFailed ? (
        <Banner tone="over" title="Couldn't load">
          {LOAD_FAILED}
        </Banner>
      ) : null}
      {desk?.onlyReviewer ? (
        <Banner
          tone="ok"
          title="Your review queue"
          actions={
            <Link className="btn btn-primary btn-sm" to="/review">
              Go to review
            </Link>
          }
        >
          Documents waiting on your review live on the review queue. Open it to clear, redact, or withhold records.
        </Banner>
      ) : null}

      <div className="td-tiles" role="group" aria-label={tiles === 'mine' ? 'My open items by clock state' : 'Open items by clock state'}>
        <LightTile light="over" count={counts.over} filter={filter} onToggle={toggle} />
        <LightTile light="warn" count={counts.warn} filter={filter} onToggle={toggle} />
        <LightTile light="ok" count={counts.ok} filter={filter} />
      </div>

      <section className="td-section" aria-labelledby="td-money">
        <h2 id="td-money" className="td-heading">
          Money <span className="td-gloss">across all requests</span>
        </h2>
        <div className="td-tiles" role="group" aria-label="Money owed">
          <MoneyTile label="Money owed" count={fees.count.unpaid} cents={fees.cents.unpaid} owed />
          <MoneyTile label="Estimated, not billed" count={fees.count.pending} cents={fees.cents.pending} />
          <MoneyTile label="Billed, awaiting payment" count={fees.count.demanded} cents={fees.cents.demanded} />
        </div>
      </section>

      <section className="td-section" aria-labelledby="td-items" ref={itemsRef}>
        <div className="td-bar">
          <h2 id="td-items" className="td-heading">
            Open items <span className="td-gloss">requests &amp; appeals</span>
          </h2>
          {filter === null ? null : (
            <button type="button" className="btn btn-quiet btn-sm" onClick={() => setFilter(null)}>
              Showing {filterLabel} only · Clear filter
            </button>
          )}
          <div className="td-scope" role="group" aria-label="Whose open items to show">
            <button
              type="button"
              className={`btn btn-sm${scope === 'mine' ? ' btn-primary' : ''}`}
              aria-pressed={scope === 'mine'}
              onClick={() => chooseScope('mine')}
            >
              Mine <span className="td-count">{mine.length}</span>
            </button>
            <button
              type="button"
              className={`btn btn-sm${scope === 'all' ? ' btn-primary' : ''}`}
              aria-pressed={scope === 'all'}
              onClick={() => chooseScope('all')}
            >
              All
            </button>
          </div>
        </div>
        {desk === undefined ? null : scoped.length === 0 ? (
          scope === 'mine' ? (
            <EmptyState
              title="Nothing assigned to you right now."
              body="Requests you file or that are assigned to you show up here. Switch to All to see the whole desk."
            />
          ) : (
            <EmptyState title="No open requests right now." body="When a new request comes in, it shows up here." />
          )
        ) : shown.length === 0 ? (
          <EmptyState title={`Nothing ${filterLabel} right now.`} body="Clear the filter to see the rest of your open items." />
        ) : (
          <ScrollTable
            label="Open requests and deadlines"
            className="card td-items-scroll rows-windowed"
            ref={itemWindow.scroller}
            onKeyDown={itemWindow.onKeyDown}
          >
            <table className="ledger td-items" aria-rowcount={shown.length + 1}>
              <caption className="sr-only">Open requests and deadlines</caption>
              <thead>
                <tr aria-rowindex={1}>
                  <th scope="col">Item</th>
                  <th scope="col">Type</th>
                  <th scope="col">Requester</th>
                  <th scope="col">Due date</th>
                  <th scope="col">Status</th>
                  <th scope="col">
                    <span className="sr-only">Open</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                <SpacerRow height={itemWindow.above} columns={6} />
                {itemWindow.drawn.map(({ index, key }) => {
                  const item = shown[index];
                  return item === undefined ? null : <ItemRow key={key} item={item} today={today} index={index} measure={itemWindow.measure} />;
                })}
                <SpacerRow height={itemWindow.below} columns={6} />
              </tbody>
            </table>
          </ScrollTable>
        )}
      </section>

      <section className="td-section" aria-labelledby="td-depts">
        <h2 id="td-depts" className="td-heading">
          Departments <span className="td-gloss">open work</span>
        </h2>
        {desk === undefined ? null : <DepartmentTable rows={departments} today={today} />}
      </section>
    </div>
  );
}
