import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeDataClient } from '../tests/support/fakeDataClient';
import { loadMemberDirectory, upsertRequester } from './directories';

const fake = fakeDataClient();
vi.mock('aws-amplify/data', () => ({ generateClient: () => fake.client }));
afterEach(() => fake.reset());

const base = { tenantId: 'tenant-a', displayName: 'Pat Doe', requesterType: 'media' };

describe('upsertRequester', () => {
  it('asks the service to find or make the requester by trimmed lower-case e-mail', async () => {
    fake.on('mutations.upsertRequester', async () => ({ data: { id: 'rq-1', requestCount: 3 } }));
    await expect(upsertRequester({ ...base, email: '  Pat@Example.ORG ', arrivalAt: '2025-02-01T09:00:00.000Z' })).resolves.toBe('rq-1');
    expect(fake.callsOf('mutations.upsertRequester')).toEqual([
      [{ email: 'pat@example.org', displayName: 'Pat Doe', requesterType: 'media', arrivalAt: '2025-02-01T09:00:00.000Z' }],
    ]);
    expect(fake.callsOf('Requester.list')).toEqual([]);
  });

  it('leaves out a missing type and arrival', async () => {
    fake.on('mutations.upsertRequester', async () => ({ data: { id: 'rq-new' } }));
    await expect(upsertRequester({ tenantId: 'tenant-a', displayName: 'Pat Doe', email: 'new@example.org' })).resolves.toBe('rq-new');
    expect(fake.callsOf('mutations.upsertRequester')).toEqual([[{ email: 'new@example.org', displayName: 'Pat Doe' }]]);
  });

  it.each<[string, string | undefined, () => void]>([
    ['no e-mail', undefined, () => undefined],
    ['a blank e-mail', '   ', () => undefined],
    ['a refusal', 'pat@example.org', () => fake.on('mutations.upsertRequester', async () => ({ errors: [{ message: 'Not Authorized' }] }))],
    ['a thrown call', 'pat@example.org', () => fake.on('mutations.upsertRequester', () => Promise.reject(new Error('Failed to fetch')))],
    ['an answer without a row', 'pat@example.org', () => fake.on('mutations.upsertRequester', async () => ({ data: null }))],
  ])('gives nothing and never fails on %s', async (_name, email, arrange) => {
    arrange();
    await expect(upsertRequester({ ...base, email })).resolves.toBeUndefined();
  });
});

describe('loadMemberDirectory', () => {
  it('maps user ids to names and e-mails over every page', async () => {
    fake.on('Membership.list', async (o) =>
      (o as { nextToken?: string }).nextToken
        ? { data: [{ userId: 'u2', displayName: 'B', email: 'b@x' }] }
        : { data: [{ userId: 'u1', displayName: 'A', email: 'a@x' }, { displayName: 'no id' }], nextToken: 'n' },
    );
    const dir = await loadMemberDirectory();
    expect([...dir.entries()]).toEqual([
      ['u1', { displayName: 'A', email: 'a@x' }],
      ['u2', { displayName: 'B', email: 'b@x' }],
    ]);
    expect(fake.callsOf('Membership.list')[0]?.[0]).toMatchObject({ selectionSet: ['userId', 'displayName', 'email'] });
  });
});
