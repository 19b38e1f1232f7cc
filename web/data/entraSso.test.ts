import { describe, expect, it } from 'vitest';
import { entraSsoView, parseEntraSsoConfig, secretExpiryBand, splitEmailDomains } from './entraSso';

const stored = (over: Record<string, unknown>) =>
  JSON.stringify({ v: 1, enabled: true, directoryId: ' dir ', clientId: 'app', emailDomains: ['town.gov'], ...over });

describe('parseEntraSsoConfig', () => {
  it.each([
    ['text that does not parse', '{nope'],
    ['a list', '[]'],
    ['version 2', stored({ v: 2 })],
    ['nothing', null],
  ])('reads %s as the default', (_name, raw) => {
    expect(parseEntraSsoConfig(raw)).toEqual({ v: 1, enabled: false, directoryId: '', clientId: '', emailDomains: [], groupRoleRules: [] });
  });

  it('is enabled only with a directory id, a client id and a domain', () => {
    expect(parseEntraSsoConfig(stored({})).enabled).toBe(true);
    expect(parseEntraSsoConfig(stored({ emailDomains: [] })).enabled).toBe(false);
    expect(parseEntraSsoConfig(stored({ enabled: 'true' })).enabled).toBe(false);
    expect(parseEntraSsoConfig(stored({ clientId: 7 })).clientId).toBe('');
  });

  it('keeps one lower-case domain per spelling and only rules a group may carry', () => {
    const config = parseEntraSsoConfig({
      v: 1,
      directoryId: ' dir ',
      emailDomains: [' Town.GOV ', 'town.gov', '', 'county.gov'],
      groupRoleRules: [{ groupId: ' g1 ', role: 'reviewer' }, { groupId: 'g2', role: 'auditor' }, { groupId: '  ', role: 'rao' }, 'g3'],
    });
    expect(config.directoryId).toBe('dir');
    expect(config.emailDomains).toEqual(['town.gov', 'county.gov']);
    expect(config.groupRoleRules).toEqual([{ groupId: 'g1', role: 'reviewer' }]);
  });
});

describe('secretExpiryBand', () => {
  const now = new Date('2026-03-01T12:00:00Z');
  const later = (ms: number) => new Date(now.getTime() + ms).toISOString();
  const day = 86_400_000;
  it.each([
    ['no expiry', null, 'ok'],
    ['an unreadable expiry', 'soon', 'ok'],
    ['an expiry equal to now', later(0), 'expired'],
    ['an expiry in the past', later(-1), 'expired'],
    ['exactly 30 days', later(30 * day), 'd30'],
    ['30 days and an hour', later(30 * day + 3_600_000), 'd60'],
    ['exactly 90 days', later(90 * day), 'd90'],
    ['91 days', later(91 * day), 'ok'],
  ])('%s', (_name, expiry, band) => {
    expect(secretExpiryBand(expiry, now)).toBe(band);
  });
});

describe('the sign-in view and typed domains', () => {
  it('normalises the status and bands the secret against now', () => {
    const view = entraSsoView(
      { id: 't', entraConnectionStatus: 'weird', entraSecretExpiresAt: '2026-03-10T00:00:00Z', entraIdpProviderName: '' },
      new Date('2026-03-01T00:00:00Z'),
    );
    expect(view.connectionStatus).toBe('unset');
    expect(view.secretBand).toBe('d30');
    expect(view.idpProviderName).toBeNull();
    expect(entraSsoView(null, new Date()).config.enabled).toBe(false);
  });

  it('splits on commas and white space, dropping repeats', () => {
    expect(splitEmailDomains('Town.gov, town.gov,\n county.gov ,,')).toEqual(['town.gov', 'county.gov']);
  });
});
