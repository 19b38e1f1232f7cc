import { beforeEach, describe, expect, it, vi } from 'vitest';
import { tenantBusinessCalendar } from '../data/tenantCache';
import { computeDeadlineClock, type ClockEvent } from '../deadlines/clock';
import { ENGINE_PACK } from '../deadlines/statutePack';
import { friendlyError } from '../kit/errors';
import {
  advanceInfo,
  buildRecordedEvent,
  clockEventDetail,
  clockEventLabel,
  clockLedgerRows,
  deadlineInForce,
  missingFieldsText,
  recordEventMissing,
  type RecordEventType,
} from './clockView';
import { appendAndRecord, parseClockEvents, parseClockState, recordClockEvent } from './clockWrite';

const recordClockEventMutation = vi.fn();
vi.mock('../data/customMutations', () => ({
  customMutations: { recordClockEvent: (args: unknown) => recordClockEventMutation(args) },
}));

const calendar = tenantBusinessCalendar(null);
// Tuesday 2025-03-04, 10:00 in New York
const arrival = { date: '2025-03-04', minutes: 600 };
const clockOf = (events: ClockEvent[]) => computeDeadlineClock({ pack: ENGINE_PACK, calendar, arrival, events });

describe('recordEventMissing', () => {
  it.each<[RecordEventType | null, string, string, string[]]>([
    ['acknowledgment', '2025-03-05', '', []],
    ['acknowledgment', '', '', ['Event date']],
    ['extension', '2025-03-05', '', ['Date certain']],
    ['extension', ' ', '', ['Event date', 'Date certain']],
    ['extension', '2025-03-05', '2025-04-01', []],
    ['denial', '2025-03-05', '', []],
    [null, '', '', ['Event date']],
  ])('%s with event date "%s" and extra date "%s" misses %j', (type, eventDate, extraDate, missing) => {
    expect(recordEventMissing(type, { eventDate, extraDate })).toEqual({ ok: missing.length === 0, missing });
  });

  it('words the missing fields as one line', () => {
    expect(missingFieldsText(['Date certain'])).toBe('Add Date certain to save this event.');
    expect(missingFieldsText(['Event date', 'Date certain'])).toBe('Add Event date and Date certain to save this event.');
  });
});

describe('the event the form builds', () => {
  it.each<[RecordEventType, string, string, ClockEvent]>([
    ['acknowledgment', '2025-03-20', 'ignored', { type: 'acknowledgment', date: '2025-03-05', approximateDate: '2025-03-20' }],
    ['acknowledgment', '', '', { type: 'acknowledgment', date: '2025-03-05' }],
    ['extension', '2025-04-01', ' busy season ', { type: 'extension', date: '2025-03-05', dateCertain: '2025-04-01', reason: 'busy season' }],
    ['denial', 'ignored', '', { type: 'denial', date: '2025-03-05' }],
    ['grant', '2025-04-01', 'why', { type: 'grant', date: '2025-03-05' }],
  ])('%s', (type, extra, reason, event) => {
    expect(buildRecordedEvent(type, '2025-03-05', type === 'denial' ? '' : extra, reason)).toEqual(event);
  });

  it('refuses an extension without its date certain, in words the page shows as they stand', () => {
    let refusal: unknown;
    try {
      buildRecordedEvent('extension', '2025-03-05', '', 'x');
    } catch (failure) {
      refusal = failure;
    }
    expect(friendlyError(refusal)).toBe('Extension requires a date certain.');
  });
});

describe('clock ledger rows', () => {
  it('lists the start, first reply and appeal window of a new request', () => {
    const rows = clockLedgerRows(clockOf([]));
    expect(rows.map((r) => r.label)).toEqual(['Date the clock started', 'First reply due', 'Appeal window ends']);
    expect(rows[1]).toMatchObject({ date: '2025-03-11' });
    expect(rows[1]?.rules.length).toBeGreaterThan(0);
  });

  it('shows the ceiling and no final response date for an estimate beyond the ceiling', () => {
    const state = clockOf([{ type: 'acknowledgment', date: '2025-03-05', approximateDate: '2025-06-30' }]);
    expect(state.ceilingViolation).toBe(true);
    const labels = clockLedgerRows(state).map((r) => r.label);
    expect(labels).toContain('Latest allowed estimated date');
    expect(labels).not.toContain('Final response due');
  });

  it('reads unreadable stored text as no state and no events', () => {
    expect(parseClockState('{not json')).toBeUndefined();
    expect(clockLedgerRows(parseClockState('[1]'))).toEqual([]);
    expect(parseClockEvents('oops')).toEqual([]);
    expect(parseClockEvents('[{"type":"grant","date":"2025-03-05"},{"type":"grant"}]')).toEqual([{ type: 'grant', date: '2025-03-05' }]);
  });
});

describe('the deadline in force', () => {
  const denied: ClockEvent = { type: 'denial', date: '2025-03-05' };
  it.each([
    ['a new request: its first reply', [], { due: '2025-03-11', label: 'First reply due', appeal: false }],
    [
      'an acknowledged one: its final response',
      [{ type: 'acknowledgment', date: '2025-03-05', approximateDate: '2025-03-20' }],
      { due: '2025-03-20', label: 'Final response due', appeal: false },
    ],
    [
      'an open appeal: its decision date',
      [denied, { type: 'appeal-received', date: '2025-03-10' }],
      { due: '2025-03-24', label: 'Appeal decision due', appeal: true },
    ],
    [
      'a decided appeal: the request again',
      [denied, { type: 'appeal-received', date: '2025-03-10' }, { type: 'appeal-determined', date: '2025-03-12', determinationKind: 'affirmed' }],
      { due: '2025-03-11', label: 'First reply due', appeal: false },
    ],
  ] as [string, ClockEvent[], object][])('%s', (_name, events, expected) => {
    expect(deadlineInForce(clockOf(events))).toEqual(expected);
  });

  it('is none without a clock', () => {
    expect(deadlineInForce(undefined)).toEqual({ appeal: false });
  });
});

describe('actions card rows', () => {
  it.each<[ClockEvent, string, string]>([
    [{ type: 'acknowledgment', date: 'd', approximateDate: '2025-03-20' }, 'We acknowledged the request', 'estimated date 2025-03-20'],
    [{ type: 'extension', date: 'd', dateCertain: '2025-04-01', reason: 'busy' }, 'We extended the deadline (to a set date)', 'set date 2025-04-01'],
    [{ type: 'denial', date: 'd', reason: 'exempt' }, 'Request denied', 'exempt'],
    [{ type: 'clarification-request-sent', date: 'd' }, 'Clarification request sent', ''],
    [{ type: 'fee-prepayment-demand', date: 'd' }, 'Asked for prepayment', ''],
  ])('%j', (event, label, detail) => {
    expect(clockEventLabel(event.type)).toBe(label);
    expect(clockEventDetail(event)).toBe(detail);
  });
});

describe('advance to assembling', () => {
  it.each<[string, string[], { returned: number; allReturned: boolean; canAdvance: boolean }]>([
    ['routed', ['returned', 'returned'], { returned: 2, allReturned: true, canAdvance: true }],
    ['routed', ['returned', 'returned', 'bounced'], { returned: 2, allReturned: false, canAdvance: false }],
    ['routed', [], { returned: 0, allReturned: false, canAdvance: false }],
    ['assembling', ['returned'], { returned: 1, allReturned: true, canAdvance: false }],
    ['intake', ['returned'], { returned: 1, allReturned: true, canAdvance: false }],
  ])('%s with %j', (status, orders, expected) => {
    expect(advanceInfo(status, orders)).toMatchObject({ ...expected, total: orders.length });
  });
});

describe('the clock write', () => {
  const request = { id: 'r1', status: 'routed', arrivalAt: '2025-03-04T15:00:00.000Z', clockEventsJson: '[]', clockVersion: 3 };
  const context = { calendar, timeZone: 'America/New_York' };
  beforeEach(() => {
    recordClockEventMutation.mockReset();
    recordClockEventMutation.mockResolvedValue({ data: '{}' });
  });

  it('sends the whole new list, the recomputed state and its dates with the version loaded', async () => {
    const ack: ClockEvent = { type: 'acknowledgment', date: '2025-03-05', approximateDate: '2025-03-20' };
    await recordClockEvent(request, ack, context);
    const args = recordClockEventMutation.mock.calls[0]?.[0] as Record<string, unknown>;
    const state = clockOf([ack]);
    expect(args).toEqual({
      requestId: 'r1',
      expectedVersion: 3,
      eventsJson: JSON.stringify([ack]),
      clockStateJson: JSON.stringify(state),
      deemedReceiptDate: '2025-03-04',
      initialResponseDue: state.initialResponseDue?.date,
      substantiveResponseDue: '2025-03-20',
      appealWindowEnds: state.appealWindowEnds?.date,
    });
  });

  it('moves a withdrawal to withdrawn, and refuses it where the status machine has no such move', async () => {
    const withdrawal: ClockEvent = { type: 'withdrawal', date: '2025-03-06' };
    await recordClockEvent({ ...request, clockVersion: null }, withdrawal, context);
    expect(recordClockEventMutation.mock.calls[0]?.[0]).toMatchObject({ status: 'withdrawn', expectedVersion: 0 });
    recordClockEventMutation.mockClear();
    await expect(recordClockEvent({ ...request, status: 'responded' }, withdrawal, context)).rejects.toThrow(
      'illegal request transition responded → withdrawn',
    );
    expect(recordClockEventMutation).not.toHaveBeenCalled();
  });

  it('appends to the stored list as it stands, entries the engine ignores included', async () => {
    const odd = { type: 'note' };
    const grant: ClockEvent = { type: 'grant', date: '2025-03-06' };
    await recordClockEvent({ ...request, clockEventsJson: JSON.stringify([odd]) }, grant, context);
    const args = recordClockEventMutation.mock.calls[0]?.[0] as Record<string, unknown>;
    expect(args.eventsJson).toBe(JSON.stringify([odd, grant]));
    expect(args.clockStateJson).toBe(JSON.stringify(clockOf([grant])));
  });

  it('refuses an event dated before the day the request arrived, naming both', async () => {
    const early: ClockEvent = { type: 'grant', date: '2025-03-03' };
    let refusal: unknown;
    await recordClockEvent(request, early, context).catch((e: unknown) => (refusal = e));
    expect(friendlyError(refusal)).toBe('"Records released" is dated 2025-03-03, before the request arrived on 2025-03-04.');
    expect(recordClockEventMutation).not.toHaveBeenCalled();
    // the arrival's own day is fine
    await recordClockEvent(request, { type: 'grant', date: '2025-03-04' }, context);
    expect(recordClockEventMutation).toHaveBeenCalledTimes(1);
  });

  it('raises the first error, with the caller’s fallback when it has no text', async () => {
    recordClockEventMutation.mockResolvedValue({ errors: [{ message: 'ConditionalCheckFailed: stale' }] });
    await expect(recordClockEvent(request, { type: 'grant', date: '2025-03-06' }, context)).rejects.toThrow('ConditionalCheckFailed');
    recordClockEventMutation.mockResolvedValue({ errors: [{}] });
    await expect(appendAndRecord(request, { type: 'fee-prepayment-demand', date: '2025-03-06' }, context)).rejects.toThrow('clock update failed');
    expect(recordClockEventMutation.mock.calls[1]?.[0]).not.toHaveProperty('status');
  });
});
