import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CookieJar } from './guestDevice';

// A cookie store that keeps what a browser would for one path (enough for these pages).
function browserJar(): CookieJar & { written: string[] } {
  const kept = new Map<string, string>();
  const written: string[] = [];
  return {
    written,
    read: () => [...kept].map(([k, v]) => `${k}=${v}`).join('; '),
    write: (cookie) => {
      written.push(cookie);
      const [pair = ''] = cookie.split(';');
      const eq = pair.indexOf('=');
      kept.set(pair.slice(0, eq), pair.slice(eq + 1));
    },
  };
}

const refusingJar = (): CookieJar => ({
  read: () => '',
  write: () => {
    throw new Error('cookies are off');
  },
});

// the memory of one page load is the module's: every test starts a fresh load
let device: typeof import('./guestDevice');
beforeEach(async () => {
  vi.resetModules();
  device = await import('./guestDevice');
});

describe('guest device secret', () => {
  it.each([
    ['/guest/appeal', '/guest'],
    ['/guest/appeal/', '/guest'],
    ['/app/guest/appeal', '/app/guest'],
    ['/staff/app/guest/appeal/', '/staff/app/guest'],
  ])('the cookie of %s is scoped to %s', (pathname, path) => {
    const jar = browserJar();
    device.guestDeviceSecret(pathname, jar);
    expect(jar.written).toEqual([
      expect.stringMatching(new RegExp(`^ledgrove_guest_device=[A-Za-z0-9_-]{43}; Path=${path}; Max-Age=2592000; SameSite=Strict; Secure$`)),
    ]);
  });

  it('keeps one secret across calls and across loads once the cookie is stored', async () => {
    const jar = browserJar();
    const first = device.guestDeviceSecret('/guest/appeal', jar);
    expect(device.guestDeviceSecret('/guest/appeal', jar)).toBe(first);
    vi.resetModules();
    const nextLoad = await import('./guestDevice');
    expect(nextLoad.guestDeviceSecret('/guest/appeal', jar)).toBe(first);
    expect(jar.written).toHaveLength(1);
  });

  it('reads a stored value URI-decoded', () => {
    const jar: CookieJar = { read: () => 'other=1; ledgrove_guest_device=a%2Db_c', write: () => undefined };
    expect(device.guestDeviceSecret('/guest/appeal', jar)).toBe('a-b_c');
  });

  it('keeps one secret in memory for the load when the cookie cannot be stored, and a new load gets another', async () => {
    for (const jar of [refusingJar(), { read: () => '', write: () => undefined }]) {
      vi.resetModules();
      const load = await import('./guestDevice');
      const first = load.guestDeviceSecret('/app/guest/appeal', jar);
      expect(first).toMatch(/^[A-Za-z0-9_-]{43}$/);
      expect(load.guestDeviceSecret('/app/guest/appeal', jar)).toBe(first);
      vi.resetModules();
      const next = await import('./guestDevice');
      expect(next.guestDeviceSecret('/app/guest/appeal', jar)).not.toBe(first);
    }
  });
});
