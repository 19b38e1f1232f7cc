import { describe, expect, it } from 'vitest';
import type { Request, WorkOrder } from '../../data/models.generated';
import { litigationPacketInput, packetLetterhead, type PacketPageRecord } from './packetDownload';

const request: Request = {
  id: 'r1',
  displayId: 'REQ-2025-0042',
  arrivalAt: '2025-03-05T03:30:00.000Z',
  clockStateJson: JSON.stringify({ deemedReceipt: { date: '2025-03-05' }, initialResponseDue: { date: '2025-03-12' } }),
};
const workOrders: WorkOrder[] = [
  { id: 'w1', requestId: 'r1', deptId: 'd-gone', status: 'routed' },
  { id: 'w2', requestId: 'r1', deptId: 'd-police', status: 'returned', internalDue: '2025-03-10' },
];
const record = (zone: string | undefined): PacketPageRecord => ({
  request,
  workOrders,
  releases: [],
  departmentNames: new Map([['d-police', 'Police Department']]),
  members: new Map(),
  tenant: { id: 't1', letterheadJson: '{"agencyName":"Village of Demo","address":7}' },
  zone,
});
const rows = {
  files: [
    { id: 'f1', name: 'zeta.pdf', state: 'cleared', exemptions: ['', '§87(2)(b)', null] },
    { id: 'f2', name: 'Alpha.pdf', state: 'withheld', exemptions: null },
  ],
  appeals: [],
  letters: [
    { id: 'l2', sentAt: '2025-03-07T15:00:00.000Z', subject: 'second' },
    { id: 'l1', sentAt: '2025-03-06T15:00:00.000Z', subject: 'first' },
    { id: 'l3', createdAt: '2025-03-06T18:00:00.000Z', deliveryState: 'failed', subject: 'saved only' },
  ],
  events: [],
};

describe('litigationPacketInput', () => {
  it('shapes the page record in the packet order and the tenant wall time', () => {
    const input = litigationPacketInput(record('America/New_York'), rows, new Date('2025-03-08T17:05:00Z'));
    // arrival late in the UTC evening is the day before in New York
    expect(input.request).toMatchObject({ arrivalDate: '2025-03-04', deemedReceiptDate: '2025-03-05', initialResponseDue: '2025-03-12' });
    expect(input.workOrders.map((w) => w.deptName)).toEqual(['Police Department', 'd-gone']);
    expect(input.files).toEqual([
      { name: 'Alpha.pdf', state: 'withheld', exemptions: [] },
      { name: 'zeta.pdf', state: 'cleared', exemptions: ['§87(2)(b)'] },
    ]);
    // a letter never delivered keeps its place by the time it was saved
    expect(input.letters.map((l) => [l.subject, l.sentAt || l.savedAt])).toEqual([
      ['first', '2025-03-06 10:00'],
      ['saved only', '2025-03-06 13:00'],
      ['second', '2025-03-07 10:00'],
    ]);
    expect(input.generatedAt).toBe('2025-03-08 12:05');
    expect(input.letterhead).toEqual({ agencyName: 'Village of Demo', address: '' });
  });

  it('writes UTC times until the zone is known', () => {
    const input = litigationPacketInput(record(undefined), rows, new Date('2025-03-08T17:05:00Z'));
    expect(input.generatedAt).toBe('2025-03-08 17:05Z');
    expect(input.request.arrivalDate).toBe('2025-03-05');
  });

  it.each([['not json'], [null], ['[1]'], [{ agencyName: 'Object form' }]])('reads the letterhead %j', (stored) => {
    expect(packetLetterhead(stored).agencyName).toBe(typeof stored === 'object' && stored !== null ? 'Object form' : '');
  });
});
