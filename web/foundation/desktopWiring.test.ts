import { describe, expect, it, vi } from 'vitest';
import { browserBridge, type DesktopBridge } from '../desktop';
import { startDesktopWiring } from './desktopWiring';

describe('startDesktopWiring without a backend', () => {
  it('follows only in-app deep links and stops following them when torn down', () => {
    let deliver: (path: string) => void = () => undefined;
    const bridge: DesktopBridge = {
      ...browserBridge(),
      isDesktop: true,
      onDeepLink: (listener) => {
        deliver = listener;
        return () => {
          deliver = () => undefined;
        };
      },
    };
    const navigate = vi.fn();
    const stop = startDesktopWiring({ bridge, navigate, backendConfigured: false });
    for (const path of ['/requests/r-1', 'https://example.org/', '/admin', '/dashboard']) deliver(path);
    expect(navigate.mock.calls).toEqual([['/requests/r-1'], ['/dashboard']]);
    stop();
    deliver('/requests/r-2');
    expect(navigate).toHaveBeenCalledTimes(2);
  });
});
