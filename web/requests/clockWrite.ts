// The one way a request's clock changes: append one event to the stored list, recompute
// the whole clock with the engine, and store list, state and copied dates in a write
// that carries the version the computation started from. The readers of the stored list
// and state live here too, so what is written and what is read back agree.
import { customMutations } from '../data/customMutations';
import { raiseOnErrors } from '../data/dataClient';
import type { BusinessCalendar, ZonedArrival } from '../deadlines/calendar';
import { computeDeadlineClock, isClockEvent, type ClockEvent, type DeadlineClock } from '../deadlines/clock';
import { checkTransition } from '../deadlines/statusMachines';
import { ENGINE_PACK } from '../deadlines/statutePack';
import { instantToZonedTime } from '../deadlines/timeZones';
import type { Request } from '../data/models.generated';
import { UserFacingError } from '../kit/errors';
import { clockEventLabel } from './clockView';

export type ClockRequest = Pick<Request, 'id' | 'status' | 'arrivalAt' | 'clockEventsJson' | 'clockVersion'>;

export interface ClockWriteContext {
  calendar: BusinessCalendar;
  timeZone: string;
}

/** The arrival as wall-clock date and minute in the tenant's zone; none when unknown. */
export function arrivalInZone(arrivalAt: string | null | undefined, timeZone: string): ZonedArrival | null {
  if (!arrivalAt) return null;
  return instantToZonedTime(arrivalAt, timeZone);
}

/** "Records released" is dated 2026-03-01, before the request arrived on 2026-03-02. */
export function eventBeforeArrivalText(event: ClockEvent, arrivalDate: string): string {
  return `"${clockEventLabel(event.type)}" is dated ${event.date}, before the request arrived on ${arrivalDate}.`;
}

/**
 * The clock recomputed from the request's arrival and the stored list plus `event`. The
 * stored entries go back exactly as read, also those the engine ignores, so the write
 * appends to the history rather than rewriting it.
 */
export function recomputeWithEvent(request: ClockRequest, event: ClockEvent, context: ClockWriteContext) {
  const arrival = arrivalInZone(request.arrivalAt, context.timeZone);
  if (arrival !== null && event.date < arrival.date) throw new UserFacingError(eventBeforeArrivalText(event, arrival.date));
  const events: unknown[] = [...storedEventList(request.clockEventsJson), event];
  const state: DeadlineClock = computeDeadlineClock({
    pack: ENGINE_PACK,
    calendar: context.calendar,
    arrival,
    events: events.filter(isClockEvent),
  });
  return { events, state };
}

async function writeClock(request: ClockRequest, event: ClockEvent, context: ClockWriteContext, fallback: string, status?: 'withdrawn'): Promise<void> {
  const { events, state } = recomputeWithEvent(request, event, context);
  const result = await customMutations.recordClockEvent({
    requestId: request.id,
    expectedVersion: request.clockVersion ?? 0,
    eventsJson: JSON.stringify(events),
    clockStateJson: JSON.stringify(state),
    deemedReceiptDate: state.deemedReceipt?.date ?? null,
    initialResponseDue: state.initialResponseDue?.date ?? null,
    substantiveResponseDue: state.substantiveResponseDue?.date ?? null,
    appealWindowEnds: state.appealWindowEnds?.date ?? null,
    ...(status === undefined ? {} : { status }),
  });
  raiseOnErrors(result, fallback);
}

/**
 * The request page's record form: a withdrawal also moves the request to `withdrawn`,
 * which the status machine must allow first (a responded request cannot be withdrawn).
 */
export async function recordClockEvent(request: ClockRequest, event: ClockEvent, context: ClockWriteContext): Promise<void> {
  if (event.type === 'withdrawal') {
    const check = checkTransition('request', request.status ?? 'intake', 'withdrawn');
    if (!check.ok) throw new UserFacingError(check.reason ?? 'withdrawal not allowed');
    await writeClock(request, event, context, 'update failed', 'withdrawn');
    return;
  }
  await writeClock(request, event, context, 'update failed');
}

/** For the fee and appeal panels: append `event` and record it; the panel reloads and reports. */
export async function appendAndRecord(request: ClockRequest, event: ClockEvent, context: ClockWriteContext): Promise<void> {
  await writeClock(request, event, context, 'clock update failed');
}

// ---------- The stored clock ----------

/** The parsed clock state, or undefined for text that is not a state. */
export function parseClockState(raw: unknown): DeadlineClock | undefined {
  const value = parseJsonText(raw);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  return value as DeadlineClock;
}

/** The stored list as it is; text that is not a list reads as empty. */
export function storedEventList(raw: unknown): unknown[] {
  const value = parseJsonText(raw);
  return Array.isArray(value) ? value : [];
}

/** The events of the stored list, in recorded order; entries that are no clock event are left out. */
export function parseClockEvents(raw: unknown): ClockEvent[] {
  return storedEventList(raw).filter(isClockEvent);
}

function parseJsonText(raw: unknown): unknown {
  if (typeof raw !== 'string') return raw ?? undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}
