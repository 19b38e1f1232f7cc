// Each sign-in tells the service which computer it runs on, so the administrators' Devices
// list shows real computers and signing one out ends its sign-ins. The computer is known by
// a random key kept in this browser profile (or the desktop app's web view): one computer
// stays one device whoever signs in on it. A registration that fails changes nothing here.
import { readStored, writeStored, type StorageKey } from '../kit/browserStorage';

export const DEVICE_KEY_STORAGE: StorageKey = 'ledgrove.deviceKey';

/** This computer's device key, made once (32 random bytes, base64url) and kept. */
export function ownDeviceKey(random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  const stored = readStored(DEVICE_KEY_STORAGE);
  if (stored !== null && /^[A-Za-z0-9_-]{16,128}$/.test(stored)) return stored;
  const bytes = random(new Uint8Array(32));
  const key = btoa(String.fromCharCode(...bytes))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '');
  writeStored(DEVICE_KEY_STORAGE, key);
  return key;
}

function systemName(userAgent: string): string | undefined {
  if (/CrOS/.test(userAgent)) return 'ChromeOS';
  if (/Windows/.test(userAgent)) return 'Windows';
  if (/iPhone|iPad/.test(userAgent)) return 'iOS';
  if (/Mac OS X|Macintosh/.test(userAgent)) return 'macOS';
  if (/Android/.test(userAgent)) return 'Android';
  if (/Linux/.test(userAgent)) return 'Linux';
  return undefined;
}

function browserName(userAgent: string): string {
  if (/Edg\//.test(userAgent)) return 'Edge';
  if (/Firefox\//.test(userAgent)) return 'Firefox';
  if (/Chrom(e|ium)\//.test(userAgent)) return 'Chrome';
  if (/Safari\//.test(userAgent)) return 'Safari';
  return 'Browser';
}

/** What the Devices list first calls the computer, until an administrator renames it. */
export function deviceLabel(isDesktop: boolean, userAgent: string): string {
  const system = systemName(userAgent);
  const what = isDesktop ? 'Desktop app' : browserName(userAgent);
  return system === undefined ? what : `${what} on ${system}`;
}

export type RegisterDevice = (args: { label: string; deviceKey: string }) => Promise<unknown>;

/** Registers this computer for the current sign-in; never fails the caller. */
export async function registerThisDevice(isDesktop: boolean, register: RegisterDevice, userAgent = navigator.userAgent): Promise<void> {
  try {
    await register({ label: deviceLabel(isDesktop, userAgent), deviceKey: ownDeviceKey() });
  } catch {
    // the desk works on without it; the next sign-in registers again
  }
}
