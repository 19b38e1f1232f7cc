import { describe, expect, it } from 'vitest';
import { duplicateFilter, findDuplicateProfiles, requestCountCheck, shapePastRequests, type Candidate } from './requesterProfile';

const PROFILE = { id: 'me', tenantId: 't1', email: ' Pat@Example.org ', phone: '(518) 555-0134' };

describe('possible duplicates', () => {
  it.each<[string, Candidate, string[] | undefined]>([
    ['e-mail differing in case and spaces', { id: 'x', displayName: 'P', email: 'pat@example.ORG  ', phone: null }, ['email']],
    ['e-mail and a phone differing only in punctuation', { id: 'x', displayName: 'P', email: 'pat@example.org', phone: '518.555.0134' }, ['email', 'phone']],
    ['only the phone, written another way', { id: 'x', displayName: 'P', email: 'other@example.org', phone: '518 555 0134' }, ['phone']],
    ['neither', { id: 'x', displayName: 'P', email: 'other@example.org', phone: '518-555-9999' }, undefined],
    ['the profile itself', { id: 'me', displayName: 'P', email: 'pat@example.org', phone: null }, undefined],
  ])('%s', (_, candidate, matchedOn) => {
    const found = findDuplicateProfiles(PROFILE, [candidate]);
    expect(found[0]?.matchedOn).toEqual(matchedOn);
  });

  it('never matches a phone of fewer than seven digits', () => {
    const short = { id: 'me', email: '', phone: '555-01' };
    expect(findDuplicateProfiles(short, [{ id: 'x', displayName: 'P', email: 'a@b.c', phone: '55501' }])).toEqual([]);
  });

  it('asks the service by e-mail, stored phone and the phone’s last four digits, and not at all without contact details', () => {
    expect(duplicateFilter(PROFILE)).toEqual({
      and: [{ tenantId: { eq: 't1' } }, { or: [{ email: { eq: 'pat@example.org' } }, { phone: { eq: '(518) 555-0134' } }, { phone: { contains: '0134' } }] }],
    });
    expect(duplicateFilter({ tenantId: 't1', email: '', phone: 'n/a' })).toEqual({
      and: [{ tenantId: { eq: 't1' } }, { or: [{ phone: { eq: 'n/a' } }] }],
    });
    expect(duplicateFilter({ tenantId: 't1', email: '  ', phone: null })).toBeUndefined();
  });
});

describe('stored counter', () => {
  it.each([
    [3, 2, true],
    [2, 2, false],
    [null, 2, false],
    [undefined, 0, false],
    [0, 1, true],
  ])('stored %s with %s linked: stale %s', (stored, actual, stale) => {
    expect(requestCountCheck(stored, actual).stale).toBe(stale);
  });
});

it('lists past requests newest first, dated in the tenant zone', () => {
  const rows = shapePastRequests(
    [
      { id: 'old', arrivalAt: '2025-01-02T15:00:00.000Z' },
      { id: 'new', arrivalAt: '2025-03-01T02:00:00.000Z' },
    ],
    'America/New_York',
  );
  expect(rows.map((r) => [r.id, r.arrivalDate])).toEqual([
    ['new', '2025-02-28'],
    ['old', '2025-01-02'],
  ]);
});
