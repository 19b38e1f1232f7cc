// How an address is recognised as one of the public screens, and how the portal's own
// links are formed (a portal subdomain keeps short paths; a path portal keeps its slug).

export type PortalView = 'intake' | 'status' | 'library';

export type PortalRoute = { isPortal: false; view: PortalView } | { isPortal: true; slug: string; view: PortalView };

export type GuestAppealRoute = { isGuest: false } | { isGuest: true; sid: string; redeemSecret: string };

export type ReleaseReviewRoute = { isReleaseReview: false } | { isReleaseReview: true; token: string; redeemSecret: string };

const DEFAULT_PORTAL_BASE = 'portal.ledgrove.app';

/** The portal base domain fixed at build time; an empty setting counts as unset. */
export const PORTAL_BASE: string = (() => {
  const setting: unknown = import.meta.env['VITE_PORTAL_BASE'];
  const trimmed = typeof setting === 'string' ? setting.trim().toLowerCase() : '';
  return trimmed === '' ? DEFAULT_PORTAL_BASE : trimmed;
})();

/** The captcha site key of the request form; unset when the build has none (the form then runs without the widget). */
export const TURNSTILE_SITE_KEY: string | undefined = (() => {
  const setting: unknown = import.meta.env['VITE_TURNSTILE_SITE_KEY'];
  return typeof setting === 'string' && setting !== '' ? setting : undefined;
})();

export function isValidPortalSlug(text: string): boolean {
  return /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/.test(text);
}

const segmentsOf = (path: string) => path.split('/').filter((s) => s !== '');

/** The slug after "/p/" at the start of the path or right after a segment named `app`. */
export function slugFromPath(path: string): string {
  const parts = path.split('/');
  for (let i = 0; i + 2 < parts.length + 1; i += 1) {
    if (parts[i] !== 'p') continue;
    const before = parts.slice(0, i);
    const atStart = before.length === 1 && before[0] === '';
    const afterApp = i > 0 && parts[i - 1] === 'app';
    const raw = parts[i + 1];
    if (!(atStart || afterApp) || raw === undefined || raw === '') continue;
    let decoded: string;
    try {
      decoded = decodeURIComponent(raw);
    } catch {
      return '';
    }
    const slug = decoded.trim().toLowerCase();
    return isValidPortalSlug(slug) ? slug : '';
  }
  return '';
}

export function subdomainSlug(host: string, base: string = PORTAL_BASE): string {
  const bare = host.toLowerCase().replace(/:\d*$/, '');
  const suffix = `.${base}`;
  if (base === '' || !bare.endsWith(suffix)) return '';
  const label = bare.slice(0, -suffix.length);
  return label !== '' && !label.includes('.') && isValidPortalSlug(label) ? label : '';
}

export function isPortalSubdomain(host: string, base: string = PORTAL_BASE): boolean {
  return subdomainSlug(host, base) !== '';
}

const bareHost = (host: string) => host.toLowerCase().replace(/:\d*$/, '');

/**
 * Whether the service may know the host as an agency's own web address: a name of three or
 * more labels that is no portal subdomain. Addresses, localhost and the like are never one,
 * so the staff desk opens without asking.
 */
export function mayBeCustomPortalHost(host: string, base: string = PORTAL_BASE): boolean {
  const bare = bareHost(host);
  const labels = bare.split('.');
  if (labels.length < 3 || bare === base || bare.endsWith(`.${base}`)) return false;
  if (/^\d+$/.test(labels[labels.length - 1] ?? '')) return false;
  return labels.every((label) => /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/.test(label));
}

// Hosts the service named as an agency's own web address; their portal keeps short paths.
const customPortalHosts = new Set<string>();

/** Remembers that the service serves a portal at this host. */
export function rememberCustomPortalHost(host: string): void {
  customPortalHosts.add(bareHost(host));
}

const servesPortalAtRoot = (host: string) => isPortalSubdomain(host) || customPortalHosts.has(bareHost(host));

const currentHost = () => (typeof window === 'undefined' ? '' : window.location.host);

/** The request form of this portal. */
export function portalSubmitHref(slug?: string, host: string = currentHost()): string {
  if (servesPortalAtRoot(host)) return '/';
  return slug ? `/app/p/${slug}` : '/app';
}

/** The status look-up of this portal, with the reference filled in when one is given. */
export function portalStatusHref(slug?: string, displayId?: string, host: string = currentHost()): string {
  const path = servesPortalAtRoot(host) ? '/status' : slug ? `/app/p/${slug}/status` : '/status';
  return displayId ? `${path}?id=${encodeURIComponent(displayId)}` : path;
}

/** The reading room of this portal. */
export function portalLibraryHref(slug?: string, host: string = currentHost()): string {
  if (servesPortalAtRoot(host)) return '/library';
  return slug ? `/app/p/${slug}/library` : '/library';
}

export function portalViewOf(pathname: string): PortalView {
  const segments = segmentsOf(pathname);
  return segments.includes('status') ? 'status' : segments.includes('library') ? 'library' : 'intake';
}

export function resolvePortalRoute(host: string, pathname: string, base: string = PORTAL_BASE): PortalRoute {
  const view = portalViewOf(pathname);
  const slug = slugFromPath(pathname) || subdomainSlug(host, base);
  return slug === '' ? { isPortal: false, view } : { isPortal: true, slug, view };
}

const queryValue = (search: string, key: string) => (new URLSearchParams(search).get(key) ?? '').trim();

export function statusIdFromQuery(search: string): string {
  return queryValue(search, 'id');
}

export function resolveGuestAppealRoute({ pathname, search }: { pathname: string; search: string }): GuestAppealRoute {
  if (!/^(?:\/guest\/appeal|.*\/app\/guest\/appeal)\/?$/.test(pathname)) return { isGuest: false };
  return { isGuest: true, sid: queryValue(search, 's'), redeemSecret: queryValue(search, 'k') };
}

export function resolveReleaseReviewRoute(pathname: string, search: string): ReleaseReviewRoute {
  if (!/^(?:\/release-review|.*\/app\/release-review)\/?$/.test(pathname)) return { isReleaseReview: false };
  return { isReleaseReview: true, token: queryValue(search, 's'), redeemSecret: queryValue(search, 'k') };
}
