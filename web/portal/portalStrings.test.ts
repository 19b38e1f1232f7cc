import { describe, expect, it } from 'vitest';
import { choosePortalLocale, PORTAL_STRINGS, PORTAL_TRANSLATIONS, portalText, portalTextLang, type PortalTextKey } from './portalStrings';

describe('portal languages', () => {
  it.each([
    ['', null, ['es-MX', 'en'], 'es'],
    ['', null, ['fr', 'en-GB'], 'en'],
    ['', null, ['fr', 'de'], 'en'],
    ['', null, [], 'en'],
    ['?lang=en-simple', 'es', ['es'], 'en-simple'],
    ['?lang=fr', 'es', ['en'], 'es'],
    ['?lang=ES', 'nonsense', ['ES-es'], 'es'],
    ['', 'en-simple', ['es'], 'en-simple'],
  ])('query %j, stored %j and browser %j open in %s', (search, stored, languages, locale) => {
    expect(choosePortalLocale(search, stored, languages)).toBe(locale);
  });

  it('falls back to English, then to the key itself', () => {
    expect(portalText('es', 'library.heading')).toBe('Released records');
    expect(portalText('es', 'portal.unavailable.heading')).toBe(PORTAL_STRINGS['portal.unavailable.heading']);
    expect(portalText('es', 'portal.nav.submit')).toBe('Enviar una solicitud');
    expect(portalText('en-simple', 'portal.submit')).toBe('Send');
    expect(portalText('es', 'no.such.key')).toBe('no.such.key');
  });

  it.each([
    ['es', 'library.heading', 'en'],
    ['es', 'portal.unavailable.body', 'en'],
    ['es', 'status.release.correcting', undefined],
    ['en-simple', 'library.heading', undefined],
    ['en', 'library.heading', undefined],
  ] as const)('in %s, %s is marked as %s', (locale, key, lang) => {
    expect(portalTextLang(locale, key)).toBe(lang);
  });

  it('translates every key but the unavailable page and the reading room', () => {
    const english = Object.keys(PORTAL_STRINGS) as PortalTextKey[];
    expect(english).toHaveLength(105);
    const untranslated = english.filter((k) => k.startsWith('portal.unavailable.') || k.startsWith('library.'));
    for (const locale of ['en-simple', 'es'] as const) {
      const table = PORTAL_TRANSLATIONS[locale];
      expect(Object.keys(table).sort()).toEqual(english.filter((k) => !untranslated.includes(k)).sort());
      for (const value of Object.values(table)) expect(value).not.toBe('');
    }
  });
});
