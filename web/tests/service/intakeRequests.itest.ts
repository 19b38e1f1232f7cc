// submitRequest and requester rows through the real data client: the tenant comes from the
// token, a reference is taken once per tenant, and another tenant's requester is out of reach.
import { beforeAll, describe, expect, it } from 'vitest';
import { clientAs, configure, firstMessage, mintToken } from './harness';
import { saturdayRequest } from './seed';

const request = saturdayRequest;

// eslint-disable-next-line @typescript-eslint/no-explicit-any
let clerkA: any;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let clerkB: any;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let reviewerA: any;

beforeAll(() => {
  configure(mintToken('tenant-a', 'clerk-a', ['--roles', 'intake-clerk']));
  clerkA = clientAs();
  clerkB = clientAs(mintToken('tenant-b', 'clerk-b', ['--roles', 'intake-clerk']));
  reviewerA = clientAs(mintToken('tenant-a', 'reviewer-a', ['--roles', 'reviewer']));
});

describe('submitRequest through the data client', () => {
  it('creates the request in the caller’s tenant, once per reference', async () => {
    const created = await clerkA.mutations.submitRequest(request('REQ-2031-0101', { customFieldsJson: { case_no: 'A-1' } }));
    expect(created.errors).toBeUndefined();
    expect(created.data).toMatchObject({ tenantId: 'tenant-a', displayId: 'REQ-2031-0101', status: 'intake', clockVersion: 0 });
    expect(JSON.parse(created.data.customFieldsJson)).toEqual({ case_no: 'A-1' });

    const again = await clerkA.mutations.submitRequest(request('REQ-2031-0101'));
    expect(firstMessage(again)).toContain('REQ-2031-0101 is already used');
    const theirs = await clerkB.mutations.submitRequest(request('REQ-2031-0101'));
    expect(theirs.errors).toBeUndefined();
    expect(theirs.data.tenantId).toBe('tenant-b');

    const events = await clerkA.models.Event.list({ filter: { requestId: { eq: created.data.id } } });
    expect(events.data.map((e: { type: string }) => e.type)).toEqual(['request.created']);
  });

  it('refuses callers without intake rights and malformed values', async () => {
    expect(firstMessage(await reviewerA.mutations.submitRequest(request('REQ-2031-0150')))).toContain('Not Authorized');
    expect(firstMessage(await clerkA.mutations.submitRequest(request('REQ-2031-0151', { arrivalAt: '2031-03-03T10:15:00-05:00' })))).toContain('ending in Z');
    expect(firstMessage(await clerkA.mutations.submitRequest(request('REQ-2031-0152', { channel: 'fax' })))).toContain('not an intake channel');
  });

  it('keeps requesters to their tenant', async () => {
    const mine = await clerkB.mutations.upsertRequester({ email: 'sam@example.org', displayName: 'Sam' });
    expect(mine.data).toMatchObject({ tenantId: 'tenant-b', email: 'sam@example.org', requestCount: 1 });
    const forged = await clerkA.models.Requester.create({ tenantId: 'tenant-b', email: 'x@example.org', displayName: 'X' });
    expect(firstMessage(forged)).toContain('Not Authorized');
    expect((await clerkA.models.Requester.get({ id: mine.data.id })).data).toBeNull();
    const update = await clerkA.models.Requester.update({ id: mine.data.id, requestCount: 99 });
    expect(update.errors?.length).toBeGreaterThan(0);
    const linked = await clerkA.mutations.submitRequest(request('REQ-2031-0160', { requesterId: mine.data.id }));
    expect(firstMessage(linked)).toContain('not found');
  });
});
