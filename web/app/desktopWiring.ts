import { dataClient, listAll } from '../data/dataClient';
import { loadMyMembership } from '../data/directories';
import { loadTenant, loadTenantTimeZone, tenantBusinessCalendar } from '../data/tenantCache';
import { agencyToday } from '../deadlines/timeZones';
import { DEADLINE_REQUEST_FIELDS, loadDeadlineRollup } from '../deadlines/rollup';
import type { DesktopBridge, Unsubscribe } from '../desktop';
import {
  clearDesktopTray,
  deskEventSubscription,
  inAppDeepLink,
  startDesktopNotifier,
  type DeskEventFeed,
  type DeskEventSubscribe,
  type DesktopNotifier,
  type GlanceMemory,
} from '../desktop/notifier';
import { loadToastPrefs, onToastPrefsChanged } from '../desktop/toasts';
import { identitySession, type SessionWatch } from '../session/sessionWatch';

export interface DesktopWiringOptions {
  bridge: DesktopBridge;
  /** Router navigation to an in-app path (a new history entry). */
  navigate: (path: string) => void;
  backendConfigured: boolean;
  /** Defaults to the identity client's session and its auth events. */
  session?: SessionWatch;
  /** Defaults to the live `DeskEvent` creations of the data service. */
  subscribe?: DeskEventSubscribe;
  /** Defaults to the tenant's requests through the data layer. */
  loadRollup?: typeof defaultRollup;
  prefs?: Parameters<typeof startDesktopNotifier>[0]['prefs'];
  /** What survives a re-wiring; defaults to the page's one memory. */
  memory?: GlanceMemory;
}

const defaultRollup = async () =>
  loadDeadlineRollup({
    listRequests: () => listAll((page) => dataClient().models.Request.list({ ...page, selectionSet: DEADLINE_REQUEST_FIELDS })),
    loadCalendar: async () => tenantBusinessCalendar(await loadTenant()),
    today: agencyToday(await loadTenantTimeZone()),
  });

// The generated client offers `onCreate` on the model; the data layer's model type keeps
// to the read and write operations, so the subscription is reached through this view.
type LiveDeskEvents = { onCreate: () => DeskEventFeed };
const liveDeskEvents = deskEventSubscription(() => (dataClient().models.DeskEvent as unknown as LiveDeskEvents).onCreate());

/**
 * Starts what the desktop adds to the page and returns its tear-down. Deep links from the
 * shell are followed whoever is signed in (only the in-app paths the shell sends). With a
 * backend the desktop notifier runs only while a user is signed in: it fills the tray from
 * the deadline roll-up (a failed load keeps the tray's last good values) and turns the
 * live desk events into toasts. A sign-out ends it and its subscription at once and empties
 * the tray; the next sign-in starts it again, whatever the path.
 */
export function startDesktopWiring(options: DesktopWiringOptions): Unsubscribe {
  const { bridge, navigate, backendConfigured } = options;
  const endDeepLinks = bridge.onDeepLink((path) => {
    const inApp = inAppDeepLink(path);
    if (inApp) navigate(inApp);
  });
  if (!backendConfigured) return endDeepLinks;

  const session = options.session ?? identitySession;
  let torn = false;
  let notifier: DesktopNotifier | null = null;
  // a start waits for the account; a sign-out or a newer start meanwhile cancels it
  let starts = 0;
  const begin = () => {
    if (torn || notifier) return;
    const mine = ++starts;
    const account = session.account?.() ?? Promise.resolve(null);
    void account
      .catch(() => null)
      .then((who) => {
        if (torn || notifier || mine !== starts) return;
        notifier = startDesktopNotifier({
          bridge,
          subscribe: options.subscribe ?? liveDeskEvents.subscribe,
          loadRollup: options.loadRollup ?? defaultRollup,
          prefs: options.prefs ?? { load: () => loadToastPrefs(loadMyMembership), onChanged: onToastPrefsChanged },
          account: who,
          ...(options.memory === undefined ? {} : { memory: options.memory }),
        });
      });
  };
  const end = () => {
    ++starts;
    notifier?.stop();
    notifier = null;
  };
  // an answer to the first look that comes after a sign-in or sign-out event is stale
  let eventSeen = false;
  const endSessionWatch = session.listen((signedIn) => {
    eventSeen = true;
    if (torn) return;
    if (signedIn) {
      begin();
    } else {
      end();
      void clearDesktopTray(bridge, options.memory).catch(() => undefined);
    }
  });
  void session.signedIn().then(
    (yes) => {
      if (yes && !eventSeen) begin();
    },
    () => undefined,
  );

  return () => {
    torn = true;
    endSessionWatch();
    end();
    endDeepLinks();
  };
}
