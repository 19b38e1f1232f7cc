import { describe, expect, it } from 'vitest';
import {
  mayBeCustomPortalHost,
  PORTAL_BASE,
  portalLibraryHref,
  portalStatusHref,
  portalSubmitHref,
  rememberCustomPortalHost,
  resolveGuestAppealRoute,
  resolvePortalRoute,
  slugFromPath,
  statusIdFromQuery,
  subdomainSlug,
} from './publicAddresses';

describe('portal addressing', () => {
  it.each([
    ['/p/Town-Hall', 'town-hall'],
    ['/app/p/town-hall/', 'town-hall'],
    ['/staff/app/p/town', 'town'],
    ['/p/%74own', 'town'],
    ['/p/%E0%A4%A', ''],
    ['/p/-town', ''],
    ['/p/town-', ''],
    ['/p/a_b', ''],
    ['/p/', ''],
    ['/x/p/town', ''],
    ['/p/' + 'a'.repeat(63), 'a'.repeat(63)],
    ['/p/' + 'a'.repeat(64), ''],
  ])('slug of %s is %j', (path, slug) => {
    expect(slugFromPath(path)).toBe(slug);
  });

  it.each([
    ['TOWN.example.gov:8443', 'town'],
    ['town.example.gov', 'town'],
    ['a.b.example.gov', ''],
    ['example.gov', ''],
    ['-town.example.gov', ''],
    ['town.example.gov.evil.test', ''],
    ['townexample.gov', ''],
  ])('subdomain slug of %s is %j', (host, slug) => {
    expect(subdomainSlug(host, 'example.gov')).toBe(slug);
  });

  it.each([
    ['/p/town/status', 'status'],
    ['/app/p/town/library', 'library'],
    ['/p/town/status/library', 'status'],
    ['/p/town', 'intake'],
  ])('view of %s is %s', (path, view) => {
    expect(resolvePortalRoute('localhost', path, 'example.gov')).toEqual({ isPortal: true, slug: 'town', view });
  });

  it('prefers the path slug over the subdomain', () => {
    expect(resolvePortalRoute('city.example.gov', '/p/town', 'example.gov')).toMatchObject({ slug: 'town' });
  });

  it.each([
    [`town.${PORTAL_BASE}`, 'town', ['/', '/status', '/library']],
    [`TOWN.${PORTAL_BASE}:8443`, undefined, ['/', '/status', '/library']],
    ['localhost:5173', 'town', ['/app/p/town', '/app/p/town/status', '/app/p/town/library']],
    ['localhost:5173', undefined, ['/app', '/status', '/library']],
  ])('links on %s with slug %j', (host, slug, [submit, status, library]) => {
    expect([portalSubmitHref(slug, host), portalStatusHref(slug, undefined, host), portalLibraryHref(slug, host)]).toEqual([submit, status, library]);
    expect(portalStatusHref(slug, 'REQ-2026-0001', host)).toBe(`${status}?id=REQ-2026-0001`);
  });

  it.each([
    ['records.town.gov', true],
    ['Records.Town.GOV:443', true],
    ['town.gov', false],
    ['localhost:5173', false],
    ['127.0.0.1:8443', false],
    ['town.example.gov', false],
    ['a.b.example.gov', false],
    ['bad_label.town.gov', false],
  ])('the service may know %s as an agency address: %s', (host, asked) => {
    expect(mayBeCustomPortalHost(host, 'example.gov')).toBe(asked);
  });

  it('keeps short links on a host the service named as an agency address', () => {
    expect(portalStatusHref('town', 'REQ-1', 'records.village.gov')).toBe('/app/p/town/status?id=REQ-1');
    rememberCustomPortalHost('Records.Village.GOV');
    expect([portalSubmitHref('town', 'records.village.gov:443'), portalStatusHref('town', 'REQ-1', 'records.village.gov')]).toEqual(['/', '/status?id=REQ-1']);
  });

  it('percent-encodes the reference of a status link', () => {
    expect(portalStatusHref('town', 'REQ 1&x', 'localhost')).toBe('/app/p/town/status?id=REQ%201%26x');
  });

  it.each([
    ['?id=%20REQ-2026-0001%20', 'REQ-2026-0001'],
    ['?lang=es', ''],
    ['', ''],
  ])('status id of %j is %j', (search, id) => {
    expect(statusIdFromQuery(search)).toBe(id);
  });

  it.each([
    ['/guest/appeal', '?s=%20abc%20&k=def', { isGuest: true, sid: 'abc', redeemSecret: 'def' }],
    ['/guest/appeal/', '?s=abc', { isGuest: true, sid: 'abc', redeemSecret: '' }],
    ['/app/guest/appeal/', '?s=abc&k=def', { isGuest: true, sid: 'abc', redeemSecret: 'def' }],
    ['/staff/app/guest/appeal', '', { isGuest: true, sid: '', redeemSecret: '' }],
    ['/guest/appeals', '?s=abc&k=def', { isGuest: false }],
    ['/guest/appeal//', '?s=abc&k=def', { isGuest: false }],
    ['/x/guest/appeal', '?s=abc&k=def', { isGuest: false }],
    ['/guest/appeal/extra', '', { isGuest: false }],
  ])('guest address %s%s', (pathname, search, route) => {
    expect(resolveGuestAppealRoute({ pathname, search })).toEqual(route);
  });
});
