// The service as the authority over statutory dates: a clock computed on another calendar
// than the tenant's is refused by name, the one computed on the tenant's passes; dates
// no request can have (arrival in the future, an event before the arrival) are refused.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { DataClient } from '../../data/dataClient';
import type { Tenant } from '../../data/models.generated';
import type { BusinessCalendar } from '../../deadlines/calendar';
import { computeDeadlineClock, type ClockEvent } from '../../deadlines/clock';
import { ENGINE_PACK } from '../../deadlines/statutePack';
import { tenantBusinessCalendar } from '../../deadlines/tenantCalendar';
import { recordClockEvent } from '../../requests/clockWrite';
import { clientAs, configure, firstMessage, mintToken } from './harness';
import { insertRow } from './seed';

const ZONE = 'America/New_York';
// the agency opens 08:00 to 16:00; the page's built-in default is 09:00 to 17:00
const TENANT: Tenant = { id: 'tenant-hours', timezone: ZONE, businessHoursOpen: '08:00', businessHoursClose: '16:00' };
const agencyCalendar = tenantBusinessCalendar(TENANT);
const builtInCalendar = tenantBusinessCalendar(null);
// Monday 2025-03-03 at 16:30 in New York: after the agency's hours, inside the default ones
const ARRIVAL_AT = '2025-03-03T21:30:00.000Z';
const ARRIVAL = { date: '2025-03-03', minutes: 990 };

// eslint-disable-next-line @typescript-eslint/no-explicit-any
let rao: any;
let seq = 100;

function newRequest(calendar: BusinessCalendar, extra: Record<string, unknown> = {}) {
  const state = computeDeadlineClock({ pack: ENGINE_PACK, calendar, arrival: ARRIVAL, events: [] });
  return {
    displayId: `REQ-2025-0${++seq}`,
    status: 'intake',
    requesterName: 'Pat Doe',
    requesterType: 'citizen',
    channel: 'email',
    sourceText: 'All budget records',
    arrivalAt: ARRIVAL_AT,
    clockStateJson: JSON.stringify(state),
    clockEventsJson: '[]',
    appealed: false,
    ...(state.deemedReceipt ? { deemedReceiptDate: state.deemedReceipt.date } : {}),
    ...(state.initialResponseDue ? { initialResponseDue: state.initialResponseDue.date } : {}),
    ...(state.appealWindowEnds ? { appealWindowEnds: state.appealWindowEnds.date } : {}),
    ...extra,
  };
}

beforeAll(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  insertRow(TENANT.id, 'Tenant', { timezone: ZONE, businessHoursOpen: '08:00', businessHoursClose: '16:00' });
  const token = mintToken(TENANT.id, 'rita', ['--groups', 'rao']);
  configure(token);
  rao = clientAs();
});

describe('submitRequest', () => {
  it('refuses a clock computed on the built-in calendar, naming the field, and takes the agency’s', async () => {
    const wrong = await rao.mutations.submitRequest(newRequest(builtInCalendar));
    expect(firstMessage(wrong)).toBe('clock state does not match the recorded events: deemedReceipt is 2025-03-04, not 2025-03-03');
    const right = await rao.mutations.submitRequest(newRequest(agencyCalendar));
    expect(right.errors).toBeUndefined();
    // the officer who logged it owns it
    expect(right.data).toMatchObject({ deemedReceiptDate: '2025-03-04', initialResponseDue: '2025-03-11', assignedRao: 'rita' });
  });

  it('refuses a received date in the future', async () => {
    const ahead = new Date(Date.now() + 9 * 86_400_000).toISOString();
    const res = await rao.mutations.submitRequest(newRequest(agencyCalendar, { arrivalAt: ahead }));
    expect(firstMessage(res)).toBe("The received date can't be in the future.");
  });
});

describe('recordClockEvent', () => {
  async function created() {
    const res = await rao.mutations.submitRequest(newRequest(agencyCalendar));
    expect(res.errors).toBeUndefined();
    return res.data as { id: string; status: string; arrivalAt: string; clockEventsJson: string; clockVersion: number };
  }
  const ack: ClockEvent = { type: 'acknowledgment', date: '2025-03-05', approximateDate: '2025-03-28' };

  it('refuses the page’s write when its state was computed on another calendar, and takes the right one', async () => {
    const request = await created();
    await expect(recordClockEvent(request, ack, { calendar: builtInCalendar, timeZone: ZONE })).rejects.toThrow(
      'clock state does not match the recorded events: deemedReceipt is 2025-03-04, not 2025-03-03',
    );
    await recordClockEvent(request, ack, { calendar: agencyCalendar, timeZone: ZONE });
    const row = (await (rao as DataClient).models.Request.get({ id: request.id })).data;
    expect(row).toMatchObject({ clockVersion: 1, substantiveResponseDue: '2025-03-28' });
  });

  it('refuses an event dated before the request’s arrival, naming both', async () => {
    const request = await created();
    const events = [{ type: 'grant', date: '2025-03-02' }];
    const state = computeDeadlineClock({ pack: ENGINE_PACK, calendar: agencyCalendar, arrival: ARRIVAL, events });
    const res = await rao.mutations.recordClockEvent({
      requestId: request.id,
      expectedVersion: 0,
      eventsJson: JSON.stringify(events),
      clockStateJson: JSON.stringify(state),
      deemedReceiptDate: state.deemedReceipt?.date ?? null,
      initialResponseDue: state.initialResponseDue?.date ?? null,
      substantiveResponseDue: null,
      appealWindowEnds: state.appealWindowEnds?.date ?? null,
    });
    expect(firstMessage(res)).toBe("the clock event grant is dated 2025-03-02, before the request's arrival date 2025-03-03");
  });
});
