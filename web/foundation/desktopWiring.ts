import { loadDeadlineRollup } from '../deadlines/rollup';
import { todayLocalYmd } from '../deadlines/calendar';
import type { DesktopBridge, Unsubscribe } from '../desktop';
import { inAppDeepLink, silentDeskEvents, startDesktopNotifier } from '../desktop/notifier';
import { loadToastPrefs, onToastPrefsChanged } from '../desktop/toasts';
import { dataClient, listAll } from './dataClient';
import { loadMyMembership } from './directories';
import { loadTenant, tenantBusinessCalendar } from './tenantCache';

export interface DesktopWiringOptions {
  bridge: DesktopBridge;
  /** Router navigation to an in-app path (a new history entry). */
  navigate: (path: string) => void;
  backendConfigured: boolean;
}

/**
 * Starts what the desktop adds to the page and returns its tear-down. With a backend the
 * desktop notifier fills the tray from the deadline roll-up and owns the deep links; a
 * failed load (signed out, service away) keeps the tray's last good values. Live desk
 * events join once the service's realtime socket exists.
 */
export function startDesktopWiring({ bridge, navigate, backendConfigured }: DesktopWiringOptions): Unsubscribe {
  if (!backendConfigured) {
    return bridge.onDeepLink((path) => {
      const inApp = inAppDeepLink(path);
      if (inApp) navigate(inApp);
    });
  }
  const notifier = startDesktopNotifier({
    bridge,
    subscribe: silentDeskEvents,
    loadRollup: () =>
      loadDeadlineRollup({
        listRequests: () => listAll((page) => dataClient().models.Request.list(page)),
        loadCalendar: async () => tenantBusinessCalendar(await loadTenant()),
        today: todayLocalYmd(new Date()),
      }),
    prefs: { load: () => loadToastPrefs(loadMyMembership), onChanged: onToastPrefsChanged },
    navigate,
  });
  return () => notifier.stop();
}
