import { describe, expect, it } from 'vitest';
import { parseViewAsConsent } from './viewAsConsent';

const now = new Date('2026-03-01T12:00:00Z');
const hour = (n: number) => new Date(now.getTime() + n * 3_600_000).toISOString();

describe('parseViewAsConsent', () => {
  it.each([
    ['granted with an expiry an hour ahead', JSON.stringify({ granted: true, expiresAt: hour(1), grantedBy: 'ann' }), true, false],
    ['granted with an expiry in the past', JSON.stringify({ granted: true, expiresAt: hour(-1) }), false, true],
    ['granted with no expiry', JSON.stringify({ granted: true }), false, true],
    ['granted with an unreadable expiry', { granted: true, expiresAt: 'later' }, false, true],
    ['granted not exactly true', { granted: 'true', expiresAt: hour(1) }, false, false],
    ['text that does not parse', '{', false, false],
  ])('%s', (_name, raw, granted, expired) => {
    const consent = parseViewAsConsent(raw, now);
    expect([consent.granted, consent.expired]).toEqual([granted, expired]);
  });

  it('keeps the ticket reference when not granted and drops empty texts', () => {
    expect(parseViewAsConsent({ granted: false, ticketRef: 'T-1', grantedBy: '' }, now)).toEqual({
      granted: false,
      expired: false,
      grantedBy: null,
      expiresAt: null,
      ticketRef: 'T-1',
    });
  });
});
