// The request page's loader and writes through the real data client: what one load
// holds and in which order, and that nothing of another agency's request is readable
// or writable.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { firstErrorMessage, type DataClient } from '../../data/dataClient';
import { loadRequestPage } from '../../requests/requestPageData';
import { clientAs, configure, mintToken } from './harness';
import { insertRow } from './seed';

let alice: DataClient;
let bob: DataClient;
let requestId = '';

beforeAll(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  configure(mintToken('tenant-a', 'alice', ['--groups', 'rao']));
  alice = clientAs() as DataClient;
  bob = clientAs(mintToken('tenant-b', 'bob', ['--groups', 'rao'])) as DataClient;
  requestId = insertRow('tenant-a', 'Request', { displayId: 'REQ-2025-0150', status: 'routed', clockEventsJson: '[]' }).id;
  for (const [deptId, internalDue] of [
    ['police', '2025-03-20'],
    ['dpw', undefined],
    ['clerk', '2025-03-12'],
  ] as const)
    insertRow('tenant-a', 'WorkOrder', { requestId, deptId, sequence: 1, status: 'routed', ...(internalDue ? { internalDue } : {}) });
  for (const [name, state, pairedRedactedId] of [
    ['b.pdf', 'cleared', undefined],
    ['a.pdf', 'redacted', undefined],
    ['c.pdf', 'cleared', 'has-a-copy'],
    ['d.pdf', 'internal_pending_review', undefined],
  ] as const)
    insertRow('tenant-a', 'FileNode', { requestId, name, state, ...(pairedRedactedId ? { pairedRedactedId } : {}) });
  const created = await alice.models.Fee.create({ requestId, amountCents: 125, status: 'pending' });
  expect(created.errors ?? undefined).toBeUndefined();
  const moved = await alice.mutations.setRequestLegalHold({ requestId, hold: true });
  expect(moved.errors ?? undefined).toBeUndefined();
});

describe('request page load', () => {
  it('reads every section, shaped and sorted', async () => {
    const { loaded, notFound, error } = await loadRequestPage(requestId, () => new Date(), alice);
    expect(error).toBeUndefined();
    expect(notFound).toBe(false);
    expect(loaded.request?.legalHold).toBe(true);
    expect(loaded.workOrders?.map((w) => w.deptId)).toEqual(['clerk', 'police', 'dpw']);
    expect(loaded.files?.map((f) => f.name)).toEqual(['a.pdf', 'b.pdf']);
    expect(loaded.fees?.map((f) => f.amountCents)).toEqual([125]);
    expect(loaded.appeals).toEqual([]);
    expect(loaded.releases).toEqual([]);
    // newest first: the hold, then the fee's own entry
    expect(loaded.events?.map((e) => e.type)).toEqual(['hold.placed', 'fee.assessed']);
    expect(loaded.events?.map((e) => e.actor)).toEqual(['user:alice', 'user:alice']);
  });

  it('finds nothing of another agency, and writes nothing there', async () => {
    const theirs = await loadRequestPage(requestId, () => new Date(), bob);
    expect(theirs).toMatchObject({ notFound: true, loaded: {} });
    expect((await bob.models.Event.listEventsByRequest({ requestId })).data).toEqual([]);
    expect((await bob.models.Fee.listFeesByRequest({ requestId })).data).toEqual([]);
    expect((await bob.models.FileNode.list({ filter: { requestId: { eq: requestId } } })).data).toEqual([]);
    expect((await bob.models.ReleasePackage.listReleasesByRequest({ requestId })).data).toEqual([]);
    expect(firstErrorMessage(await bob.mutations.setRequestLegalHold({ requestId, hold: false }))).toContain('not found');
    expect(firstErrorMessage(await bob.mutations.moveRequestStatus({ requestId, expectedStatus: 'routed', to: 'assembling' }))).toContain('not found');
    expect((await loadRequestPage(requestId, () => new Date(), alice)).loaded.request?.legalHold).toBe(true);
  });
});
