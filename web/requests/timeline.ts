// The lifecycle timeline's lanes: one strand of a request's life each (the legal
// deadline, every department assignment, review, appeal, letters, releases), built from
// what the timeline page read, and placed on one date axis.
import { deadlineLight, type BusinessCalendar, type DeadlineLight } from '../deadlines/calendar';
import type { ClockEvent, DeadlineClock } from '../deadlines/clock';
import type { Appeal, Event, Letter, Request, WorkOrder } from '../data/models.generated';
import { CLOCK_EVENT_LABELS, FILE_EVENT_LABELS, LETTER_KIND_LABELS, RELEASE_EVENT_LABELS, WORK_ORDER_STATUS_LABELS } from '../kit/labels';
import { isClosedWorkOrderStatus } from './clockView';
import { zonedDate } from './requestLog';
import { LIGHT_WORDS } from '../deadlines/lightWords';

type Labels = Readonly<Record<string, string>>;

export interface Dot {
  date: string;
  label: string;
}
export interface Span {
  from: string;
  to: string;
}
export interface Lane {
  key: string;
  title: string;
  light: DeadlineLight;
  span?: Span;
  dots: Dot[];
  note?: string;
  clock?: boolean;
}
export type Axis = Span;
export interface DueMarker {
  date: string;
  label: string;
}
export interface DotCluster {
  date: string;
  dots: Dot[];
  count: number;
}

export type TimelineEvent = Pick<Event, 'type' | 'occurredAt'>;
export type TimelineWorkOrder = Pick<WorkOrder, 'id' | 'deptId' | 'sequence' | 'status' | 'internalDue' | 'createdAt' | 'updatedAt'>;
export type TimelineAppeal = Pick<Appeal, 'receivedAt' | 'determinedAt' | 'determinationKind'>;
export type TimelineLetter = Pick<Letter, 'sentAt' | 'kind' | 'subject'>;

export interface TimelineInput {
  request: Pick<Request, 'arrivalAt'>;
  state: DeadlineClock | undefined;
  clockEvents: readonly ClockEvent[];
  workOrders: readonly TimelineWorkOrder[];
  /** the audit events, in any order */
  events: readonly TimelineEvent[];
  appeals: readonly TimelineAppeal[];
  letters: readonly TimelineLetter[];
  departmentNames: ReadonlyMap<string, string>;
  calendar: BusinessCalendar;
  zone: string;
  today: string;
}

export interface Timeline {
  axis: Axis;
  lanes: Lane[];
  dueMarkers: DueMarker[];
}

type ToDate = (instant: string | null | undefined) => string;

const latest = (dates: readonly string[]) => dates.reduce((a, b) => (b > a ? b : a));
const byTime = <T extends TimelineEvent>(events: readonly T[]) =>
  [...events].sort((a, b) => (a.occurredAt < b.occurredAt ? -1 : a.occurredAt > b.occurredAt ? 1 : 0));

/** Dots of the events whose type the map labels, on the dates of their instants. */
export function eventDots(events: readonly TimelineEvent[], labels: Labels, toDate: ToDate): Dot[] {
  return events.filter((e) => Object.hasOwn(labels, e.type)).map((e) => ({ date: toDate(e.occurredAt), label: labels[e.type] ?? e.type }));
}

/**
 * The released lane's span: from the first release event to the last one once the
 * requester downloaded, else to today. The events are put in time order first, so
 * the order a list arrives in cannot move either end.
 */
export function releaseSpan(events: readonly TimelineEvent[], toDate: ToDate, today: string): Span | undefined {
  const release = byTime(events.filter((e) => Object.hasOwn(RELEASE_EVENT_LABELS, e.type)));
  const first = release[0];
  const last = release[release.length - 1];
  if (first === undefined || last === undefined) return undefined;
  const downloaded = release.some((e) => e.type === 'release.downloaded');
  return { from: toDate(first.occurredAt), to: downloaded ? toDate(last.occurredAt) : today };
}

/** Letters on the dates they were sent, by date; letters never sent have no place here. */
export function letterDots(letters: readonly TimelineLetter[], toDate: ToDate): Dot[] {
  return letters
    .filter((l) => !!l.sentAt)
    .map((l) => {
      const subject = (l.subject ?? '').trim();
      const kind = l.kind && Object.hasOwn(LETTER_KIND_LABELS, l.kind) ? LETTER_KIND_LABELS[l.kind] : undefined;
      return { date: toDate(l.sentAt), label: kind ?? (subject !== '' ? subject : 'Letter sent') };
    })
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

/** A lane's dots grouped by date, in the order the dates are first met. */
export function clusterDots(dots: readonly Dot[]): DotCluster[] {
  const byDate = new Map<string, Dot[]>();
  for (const d of dots) {
    const group = byDate.get(d.date);
    if (group === undefined) byDate.set(d.date, [d]);
    else group.push(d);
  }
  return [...byDate].map(([date, group]) => ({ date, dots: group, count: group.length }));
}

export const clusterId = (lane: Pick<Lane, 'key'>, cluster: Pick<DotCluster, 'date'>) => `${lane.key}-${cluster.date}`;

export function findDotCluster(id: string, lanes: readonly Lane[]): { lane: Lane; cluster: DotCluster } | undefined {
  for (const lane of lanes) for (const cluster of clusterDots(lane.dots)) if (clusterId(lane, cluster) === id) return { lane, cluster };
  return undefined;
}

export function clusterLabel(cluster: DotCluster): string {
  if (cluster.count === 1) return `${cluster.dots[0]?.label ?? ''} — ${cluster.date}`;
  return `${cluster.count} events — ${cluster.date}: ${cluster.dots.map((d) => d.label).join(', ')}`;
}

/** The track's accessible name: title, light, then what happened or the note. */
export function trackLabel(lane: Lane): string {
  const light = lane.light === 'neutral' ? '' : ` — ${LIGHT_WORDS[lane.light]}`;
  const rest = lane.dots.length > 0 ? `. ${lane.dots.map((d) => `${d.label} ${d.date}`).join('; ')}` : lane.note !== undefined ? `. ${lane.note}` : '';
  return `${lane.title}${light}${rest}`;
}

const DAY_MS = 86_400_000;
export function days(a: string, b: string): number {
  return Math.round((Date.parse(b) - Date.parse(a)) / DAY_MS);
}

/** Percent along the axis, clamped to 0..100; a one-day axis puts everything at 0. */
export function position(date: string, axis: Axis): number {
  const p = (days(axis.from, date) / Math.max(days(axis.from, axis.to), 1)) * 100;
  return Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0;
}

export function spanBox(span: Span, axis: Axis): { left: number; width: number } {
  const left = position(span.from, axis);
  return { left, width: Math.max(position(span.to, axis) - left, 0.5) };
}

export function buildTimeline(input: TimelineInput): Timeline {
  const { state, calendar, today, zone } = input;
  const toDate: ToDate = (instant) => zonedDate(instant, zone);
  const arrival = toDate(input.request.arrivalAt) || today;
  const events = byTime(input.events);
  const due = state?.substantiveResponseDue?.date ?? state?.initialResponseDue?.date;
  const appealDue = state?.appealDeterminationDue?.date;

  const axis: Axis = {
    from: arrival,
    to: latest([today, due ?? arrival, appealDue ?? arrival, ...input.workOrders.map((w) => w.internalDue || arrival)]),
  };

  const clockDots: Dot[] = [{ date: arrival, label: 'Arrived' }];
  const deemed = state?.deemedReceipt?.date;
  if (deemed && deemed !== arrival) clockDots.push({ date: deemed, label: 'Deemed receipt' });
  for (const e of input.clockEvents) clockDots.push({ date: e.date, label: CLOCK_EVENT_LABELS[e.type] ?? e.type });
  const dueMarkers: DueMarker[] = [];
  if (state?.initialResponseDue?.date) dueMarkers.push({ date: state.initialResponseDue.date, label: 'Initial due' });
  if (state?.substantiveResponseDue?.date) dueMarkers.push({ date: state.substantiveResponseDue.date, label: 'Substantive due' });

  const lanes: Lane[] = [
    {
      key: 'clock',
      title: 'Legal deadline',
      light: deadlineLight(calendar, due, today, state?.clockState ?? 'running'),
      span: { from: arrival, to: today },
      dots: clockDots,
      clock: true,
    },
  ];

  const byCreation = [...input.workOrders].sort((a, b) => ((a.createdAt ?? '') < (b.createdAt ?? '') ? -1 : (a.createdAt ?? '') > (b.createdAt ?? '') ? 1 : 0));
  for (const w of byCreation) {
    const created = toDate(w.createdAt) || arrival;
    const name = (w.deptId && input.departmentNames.get(w.deptId)) || w.deptId || w.id;
    const title = (w.sequence ?? 0) > 1 ? `${name} (chase ${w.sequence})` : name;
    const finished = isClosedWorkOrderStatus(w.status);
    const dots: Dot[] = [{ date: created, label: 'Routed' }];
    if (w.internalDue) dots.push({ date: w.internalDue, label: 'Internal due' });
    if (finished) {
      const status = w.status ?? '';
      dots.push({ date: toDate(w.updatedAt) || today, label: status === '' ? 'Done' : (WORK_ORDER_STATUS_LABELS[status] ?? status) });
    }
    lanes.push({
      key: w.id,
      title,
      light: finished ? 'neutral' : deadlineLight(calendar, w.internalDue, today),
      span: { from: created, to: finished ? toDate(w.updatedAt) || today : today },
      dots,
    });
  }

  const reviewDots = eventDots(events, FILE_EVENT_LABELS, toDate);
  lanes.push({
    key: 'review',
    title: 'Records reviewed',
    light: 'neutral',
    dots: reviewDots,
    ...(reviewDots.length === 0 ? { note: 'no records reviewed yet' } : {}),
  });

  const appeal = input.appeals[0];
  const appealDots: Dot[] = [];
  let appealLane: Pick<Lane, 'light' | 'span'> = { light: 'neutral' };
  if (appeal !== undefined) {
    if (appeal.receivedAt) appealDots.push({ date: appeal.receivedAt, label: 'Appeal received' });
    if (appeal.determinedAt) appealDots.push({ date: appeal.determinedAt, label: appeal.determinationKind || 'determined' });
    else {
      if (appealDue) appealDots.push({ date: appealDue, label: 'Determination due' });
      appealLane = { light: deadlineLight(calendar, appealDue, today), ...(appeal.receivedAt ? { span: { from: appeal.receivedAt, to: today } } : {}) };
    }
  }
  lanes.push({ key: 'appeal', title: 'Appeal', ...appealLane, dots: appealDots, ...(appealDots.length === 0 ? { note: 'no appeal on file' } : {}) });

  if (input.letters.length > 0) lanes.push({ key: 'letters', title: 'Letters sent', light: 'neutral', dots: letterDots(input.letters, toDate) });

  const releaseDots = eventDots(events, RELEASE_EVENT_LABELS, toDate);
  const released = releaseSpan(events, toDate, today);
  lanes.push({
    key: 'release',
    title: 'Records released',
    light: 'neutral',
    ...(released === undefined ? {} : { span: released }),
    dots: releaseDots,
    ...(releaseDots.length === 0 ? { note: 'nothing released to the requester yet' } : {}),
  });

  return { axis, lanes, dueMarkers };
}
