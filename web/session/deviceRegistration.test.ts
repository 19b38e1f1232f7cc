// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DEVICE_KEY_STORAGE, deviceLabel, ownDeviceKey, registerThisDevice } from './deviceRegistration';

const CHROME_LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36';
const EDGE_WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0';
const SAFARI_MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15';

beforeEach(() => localStorage.clear());

describe('device registration', () => {
  it.each([
    [false, CHROME_LINUX, 'Chrome on Linux'],
    [false, EDGE_WINDOWS, 'Edge on Windows'],
    [false, SAFARI_MAC, 'Safari on macOS'],
    [true, CHROME_LINUX, 'Desktop app on Linux'],
    [false, 'curl/8', 'Browser'],
  ])('labels desktop %s, %s as %s', (desktop, agent, label) => {
    expect(deviceLabel(desktop, agent)).toBe(label);
  });

  it('makes the key once and keeps it; a damaged stored key is replaced', () => {
    const key = ownDeviceKey();
    expect(key).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(ownDeviceKey()).toBe(key);
    localStorage.setItem(DEVICE_KEY_STORAGE, 'bad key!');
    expect(ownDeviceKey()).not.toBe('bad key!');
  });

  it('sends the label and the key, and a refusal does not reach the caller', async () => {
    const register = vi.fn().mockRejectedValue(new Error('offline'));
    await expect(registerThisDevice(false, register, CHROME_LINUX)).resolves.toBeUndefined();
    expect(register).toHaveBeenCalledWith({ label: 'Chrome on Linux', deviceKey: localStorage.getItem(DEVICE_KEY_STORAGE) });
  });
});
