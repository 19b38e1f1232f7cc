import type { DesktopBridge, Unsubscribe } from '../desktop';

export interface DesktopWiringOptions {
  bridge: DesktopBridge;
  /** Router navigation to an in-app path (a new history entry). */
  navigate: (path: string) => void;
  backendConfigured: boolean;
}

/**
 * Starts what the desktop adds to the page and returns its tear-down. Seam: the desktop
 * notifier (live events, toast preferences, roll-up to the tray) starts here once it
 * exists and then owns the deep links; until then only the tray's deep links are followed.
 */
export function startDesktopWiring({ bridge, navigate }: DesktopWiringOptions): Unsubscribe {
  return bridge.onDeepLink((path) => navigate(path));
}
