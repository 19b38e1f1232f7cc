// What the outside reviewer's browser keeps: a per-device secret in a cookie scoped to the
// link's "/guest" path, and the short-lived session token for the tab.
import { readStored, removeStored, writeStored, type StorageKey } from '../kit/browserStorage';

export const GUEST_DEVICE_COOKIE = 'ledgrove_guest_device';
export const GUEST_TOKEN_KEY: StorageKey = 'ledgrove.guest.token';
const DEVICE_COOKIE_MAX_AGE = 2592000; // 30 days

/** Where the page reads and writes `document.cookie`; tests give their own. */
export interface CookieJar {
  read(): string;
  write(cookie: string): void;
}

const documentJar: CookieJar = {
  read: () => document.cookie,
  write: (cookie) => {
    document.cookie = cookie;
  },
};

/** The page's path up to and including its "/guest" segment ("/app/guest", "/guest"). */
export function guestCookiePath(pathname: string): string {
  const segments = pathname.split('/');
  const at = segments.indexOf('guest');
  return at < 1 ? '/guest' : segments.slice(0, at + 1).join('/');
}

/** 32 random bytes, Base64 with the URL-safe alphabet and no padding (43 characters). */
export function newDeviceSecret(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function cookieValue(cookies: string, name: string): string | undefined {
  for (const part of cookies.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0 || part.slice(0, eq).trim() !== name) continue;
    try {
      const value = decodeURIComponent(part.slice(eq + 1).trim());
      return value === '' ? undefined : value;
    } catch {
      return undefined;
    }
  }
  return undefined;
}

// A browser that will not keep the cookie still gets one secret for the whole load, so the
// service does not see a new device on every call of the same visit.
let keptThisLoad: string | undefined;

/** The device secret: the cookie's when present, else a new one written to the cookie. */
export function guestDeviceSecret(pathname: string = window.location.pathname, jar: CookieJar = documentJar): string {
  try {
    const stored = cookieValue(jar.read(), GUEST_DEVICE_COOKIE);
    if (stored !== undefined) return stored;
  } catch {
    // unreadable cookies: fall through to the secret of this load
  }
  if (keptThisLoad !== undefined) return keptThisLoad;
  const secret = newDeviceSecret();
  try {
    jar.write(
      `${GUEST_DEVICE_COOKIE}=${encodeURIComponent(secret)}; Path=${guestCookiePath(pathname)}; ` + `Max-Age=${DEVICE_COOKIE_MAX_AGE}; SameSite=Strict; Secure`,
    );
    if (cookieValue(jar.read(), GUEST_DEVICE_COOKIE) === secret) return secret;
  } catch {
    // not kept: remembered in memory below
  }
  keptThisLoad = secret;
  return secret;
}

export const readGuestToken = (): string | null => readStored(GUEST_TOKEN_KEY, 'session');
export const keepGuestToken = (token: string): void => writeStored(GUEST_TOKEN_KEY, token, 'session');
export const forgetGuestToken = (): void => removeStored(GUEST_TOKEN_KEY, 'session');
