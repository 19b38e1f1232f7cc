import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  agencyMonogram,
  brandingCssVars,
  checkBrandContrast,
  contrastRatio,
  DEFAULT_BRANDING,
  expandOidcIssuer,
  isMicrosoftIssuer,
  MASTHEAD_TEXT_COLOR,
  mixColor,
  PAPER_COLOR,
  parseBranding,
  phoneTelHref,
  runtimeLinksFrom,
  serializeBranding,
} from './branding';

describe('parseBranding', () => {
  it.each([['not json'], [null], [undefined], ['[1,2]'], [[1, 2]], [42], ['42']])('%j gives exactly the defaults', (raw) => {
    expect(parseBranding(raw)).toEqual(DEFAULT_BRANDING);
  });

  it('keeps a name at the limit and replaces one past it', () => {
    expect(parseBranding({ agencyName: 'a'.repeat(200) }).agencyName).toBe('a'.repeat(200));
    expect(parseBranding({ agencyName: 'a'.repeat(201) }).agencyName).toBe(DEFAULT_BRANDING.agencyName);
    expect(parseBranding(JSON.stringify({ agencyName: '  Town of Ledge  ', v: 7 })).agencyName).toBe('Town of Ledge');
  });

  it.each([
    ['brandColor', '#ABC', '#aabbcc'],
    ['brandColor', ' #1D3A5F ', '#1d3a5f'],
    ['brandColor', 'red', undefined],
    ['brandColor', '#abcd', undefined],
    ['accentColor', 'rgb(1,2,3)', undefined],
    ['logoUrl', 'ftp://x.test/logo.png', undefined],
    ['logoUrl', 'https://x.test/' + 'a'.repeat(2049 - 'https://x.test/'.length), undefined],
    ['logoUrl', 'HTTPS://x.test/Logo.png', 'HTTPS://x.test/Logo.png'],
    ['contactUrl', 'javascript:alert(1)', undefined],
    ['contactPhone', '555-1212 ext. 4', '555-1212 ext. 4'],
    ['contactPhone', '12-3', undefined],
    ['contactPhone', 'call 555-1212', undefined],
    ['contactEmail', ' Records@Town.Example.GOV ', 'records@town.example.gov'],
    ['contactEmail', 'records@town', undefined],
    ['contactEmail', 'a@b@c.d', undefined],
    ['contactEmail', 'rec ords@town.gov', undefined],
    ['introText', '   ', undefined],
  ] as const)('%s %j is read as %j', (field, value, expected) => {
    expect(parseBranding({ [field]: value })[field]).toBe(expected);
  });
});

describe('serializeBranding', () => {
  it('stores nothing for the defaults and only what differs otherwise', () => {
    expect(serializeBranding({ ...DEFAULT_BRANDING })).toBeNull();
    expect(serializeBranding({ ...DEFAULT_BRANDING, brandColor: '#ABC' })).toEqual({ v: 1, brandColor: '#aabbcc' });
    expect(serializeBranding({ ...DEFAULT_BRANDING, agencyName: 'Town', logoUrl: 'ftp://x', contactEmail: 'A@B.CO' })).toEqual({
      v: 1,
      agencyName: 'Town',
      contactEmail: 'a@b.co',
    });
  });

  it('round-trips through the reader', () => {
    const branding = parseBranding({ agencyName: 'Town', brandColor: '#123456', contactPhone: '+1 (518) 555-0100' });
    expect(parseBranding(JSON.stringify(serializeBranding(branding)))).toEqual(branding);
  });
});

describe('contrast checks', () => {
  it('passes the default palette with the published ratios', () => {
    expect(checkBrandContrast(DEFAULT_BRANDING)).toEqual([]);
    expect(contrastRatio('#ffffff', '#1d3a5f')).toBeCloseTo(11.52, 2);
    expect(contrastRatio('#1d3a5f', '#f7f3ec')).toBeCloseTo(10.42, 2);
    expect(contrastRatio('#9a7b2d', '#f7f3ec')).toBeCloseTo(3.62, 2);
    expect(contrastRatio('#fffdf8', '#1d3a5f')).toBeCloseTo(11.33, 2);
    expect(contrastRatio('#fffdf8', mixColor('#1d3a5f', 0.72, '#ffffff'))).toBeCloseTo(4.92, 2);
  });

  it.each([
    [{ brandColor: '#ffffff' }, ['brand-button-text', 'brand-on-paper', 'brand-masthead-text', 'brand-scrim-text']],
    [{ accentColor: '#f0e0a0' }, ['accent-on-paper']],
    [{ brandColor: '#FFF' }, ['brand-button-text', 'brand-on-paper', 'brand-masthead-text', 'brand-scrim-text']],
    // an unreadable colour measures 1:1, so every check on it fails
    [{ brandColor: 'navy' }, ['brand-button-text', 'brand-on-paper', 'brand-masthead-text', 'brand-scrim-text']],
  ])('%j fails %j', (branding, ids) => {
    const failures = checkBrandContrast({ ...DEFAULT_BRANDING, ...branding });
    expect(failures.map((f) => f.id)).toEqual(ids);
    for (const f of failures) expect(f.ratio).toBeLessThan(f.required);
  });

  it('passes a ratio exactly at the threshold', () => {
    // #767676 on white is the classic 4.54; #777777 is 4.48 — around the 4.5 line
    const white = checkBrandContrast({ ...DEFAULT_BRANDING, brandColor: '#767676' }).map((f) => f.id);
    expect(white).not.toContain('brand-button-text');
    expect(checkBrandContrast({ ...DEFAULT_BRANDING, brandColor: '#777777' }).map((f) => f.id)).toContain('brand-button-text');
  });

  it('reports the colour variables for a chosen brand and nothing without one', () => {
    expect(brandingCssVars({ ...DEFAULT_BRANDING, brandColor: '#1d3a5f' })).toEqual({ '--seal': '#1d3a5f', '--seal-deep': '#18304e' });
    expect(mixColor('#1d3a5f', 0.72, '#ffffff')).toBe('#5c718c');
    expect(brandingCssVars(DEFAULT_BRANDING)).toEqual({});
    expect(brandingCssVars({ ...DEFAULT_BRANDING, accentColor: '#ABC' })).toEqual({ '--brass': '#aabbcc' });
  });
});

describe('small helpers', () => {
  it.each([
    ['Village of Demo Hills', 'VO'],
    ['town', 'T'],
    ['   ', '•'],
    ['', '•'],
  ])('monogram of %j is %s', (name, monogram) => {
    expect(agencyMonogram(name)).toBe(monogram);
  });

  it.each([
    ['555-1212 ext. 4', 'tel:5551212;ext=4'],
    ['+1 (518) 555-0100', 'tel:+15185550100'],
    ['518+555+0100', 'tel:5185550100'],
    ['(518) 555-0100 x12 ', 'tel:5185550100;ext=12'],
    ['12-3', undefined],
  ])('telephone link of %j is %j', (phone, href) => {
    expect(phoneTelHref(phone)).toBe(href);
  });

  it('fills the link settings with defaults, white space counting as unset', () => {
    const links = runtimeLinksFrom({ VITE_LEDGROVE_URL: '  ', VITE_PRIVACY_URL: ' https://town.test/privacy ' });
    expect(links.accessibilityUrl).toBe(`${links.ledgroveUrl}/accessibility/`);
    expect(links.privacyUrl).toBe('https://town.test/privacy');
    expect(links.oidcScopes).toBe('openid email profile');
    expect(runtimeLinksFrom({ VITE_LEDGROVE_URL: 'https://x.test/' }).accessibilityUrl).toBe('https://x.test/accessibility/');
  });

  it('expands the issuer template and recognises the Microsoft host', () => {
    expect(expandOidcIssuer('  abc  ', 'https://idp.test/{directoryId}/x/{directoryId}')).toBe('https://idp.test/abc/x/abc');
    expect(expandOidcIssuer('abc', 'https://idp.test/fixed')).toBe('https://idp.test/fixed');
    expect(isMicrosoftIssuer(runtimeLinksFrom({}).oidcIssuerTemplate)).toBe(true);
    expect(isMicrosoftIssuer('https://idp.test/{directoryId}')).toBe(false);
    expect(isMicrosoftIssuer('not an address')).toBe(false);
  });
});

// The service runs the same checks before it stores a palette; both read these vectors.
describe('the contrast vectors shared with the service', () => {
  type Vector = { name: string; branding: { brandColor?: string; accentColor?: string }; failures: string[]; ratios: number[]; scrim: string };
  const { palettes } = JSON.parse(readFileSync(join(import.meta.dirname, '../../testdata/branding/contrast.json'), 'utf8')) as { palettes: Vector[] };

  it.each(palettes.map((p) => [p.name, p] as const))('%s', (_name, p) => {
    const failures = checkBrandContrast({ ...DEFAULT_BRANDING, ...p.branding });
    expect(failures.map((f) => f.id)).toEqual(p.failures);
    const brand = p.branding.brandColor?.trim() ? p.branding.brandColor.trim() : '#1d3a5f';
    const six = /^#[0-9a-f]{3}$/i.test(brand) ? `#${[...brand.slice(1).toLowerCase()].map((d) => d + d).join('')}` : brand;
    const accent = p.branding.accentColor?.trim() ? p.branding.accentColor : '#9a7b2d';
    expect(mixColor(six, 0.72, '#ffffff')).toBe(p.scrim);
    const measured = [
      contrastRatio('#ffffff', six),
      contrastRatio(six, PAPER_COLOR),
      contrastRatio(accent, PAPER_COLOR),
      contrastRatio(MASTHEAD_TEXT_COLOR, six),
      contrastRatio(MASTHEAD_TEXT_COLOR, p.scrim),
    ];
    measured.forEach((ratio, i) => expect(ratio).toBeCloseTo(p.ratios[i] ?? Number.NaN, 2));
  });
});
