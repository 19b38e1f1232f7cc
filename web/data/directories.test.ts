import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeDataClient } from '../tests/support/fakeDataClient';
import { loadMemberDirectory, upsertRequester } from './directories';

const fake = fakeDataClient();
vi.mock('aws-amplify/data', () => ({ generateClient: () => fake.client }));
afterEach(() => fake.reset());

const base = { tenantId: 'tenant-a', displayName: 'Pat Doe', requesterType: 'media' };

describe('upsertRequester', () => {
  it('matches the stored row by trimmed lower-case e-mail and counts the request', async () => {
    fake.on('Requester.list', async () => ({ data: [{ id: 'rq-1', requestCount: 2, lastRequestAt: '2025-01-01T10:00:00.000Z' }] }));
    fake.on('Requester.update', async (input) => ({ data: { id: (input as { id: string }).id } }));
    await expect(upsertRequester({ ...base, email: '  Pat@Example.ORG ', arrivalAt: '2025-02-01T09:00:00.000Z' })).resolves.toBe('rq-1');
    expect(fake.callsOf('Requester.list')[0]?.[0]).toMatchObject({
      limit: 500,
      filter: { and: [{ tenantId: { eq: 'tenant-a' } }, { email: { eq: 'pat@example.org' } }] },
      selectionSet: ['id', 'requestCount', 'lastRequestAt'],
    });
    expect(fake.callsOf('Requester.update')).toEqual([[{ id: 'rq-1', requestCount: 3, lastRequestAt: '2025-02-01T09:00:00.000Z' }]]);
  });

  it.each([
    ['an older arrival keeps the later one', { requestCount: 4, lastRequestAt: '2025-03-01T00:00:00.000Z' }, '2025-02-01T00:00:00.000Z', { requestCount: 5, lastRequestAt: '2025-03-01T00:00:00.000Z' }],
    ['a row without count or time takes the arrival', {}, '2025-02-01T00:00:00.000Z', { requestCount: 1, lastRequestAt: '2025-02-01T00:00:00.000Z' }],
  ])('%s', async (_name, stored, arrivalAt, sent) => {
    fake.on('Requester.list', async () => ({ data: [{ id: 'rq-1', ...stored }] }));
    fake.on('Requester.update', async () => ({ data: null }));
    await expect(upsertRequester({ ...base, email: 'pat@example.org', arrivalAt })).resolves.toBe('rq-1');
    expect(fake.callsOf('Requester.update')[0]?.[0]).toEqual({ id: 'rq-1', ...sent });
  });

  it('creates the requester when none matches', async () => {
    fake.on('Requester.list', async () => ({ data: [] }));
    fake.on('Requester.create', async () => ({ data: { id: 'rq-new' } }));
    await expect(upsertRequester({ ...base, email: 'New@Example.org', arrivalAt: '2025-02-01T09:00:00.000Z' })).resolves.toBe('rq-new');
    expect(fake.callsOf('Requester.create')).toEqual([
      [{ tenantId: 'tenant-a', email: 'new@example.org', displayName: 'Pat Doe', requesterType: 'media', requestCount: 1, lastRequestAt: '2025-02-01T09:00:00.000Z' }],
    ]);
  });

  it.each<[string, string | undefined, () => void]>([
    ['no e-mail', undefined, () => undefined],
    ['a blank e-mail', '   ', () => undefined],
    ['a failed look-up', 'pat@example.org', () => fake.on('Requester.list', async () => ({ errors: [{ message: 'boom' }] }))],
    ['a thrown look-up', 'pat@example.org', () => fake.on('Requester.list', () => Promise.reject(new Error('Failed to fetch')))],
    ['a refused create', 'pat@example.org', () => {
      fake.on('Requester.list', async () => ({ data: [] }));
      fake.on('Requester.create', async () => ({ errors: [{ message: 'Not Authorized' }] }));
    }],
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
