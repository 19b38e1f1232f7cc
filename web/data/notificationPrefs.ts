// The signed-in user's own notification writes: preferences, the test reminder (also sent
// from the setup checklist) and the private calendar feed.
import type { UpdateMyNotificationPrefsArgs } from './models.generated';
import { dataClient, raiseOnErrors } from './dataClient';

export type CalendarFeedOp = 'status' | 'rotate' | 'disable';

export async function saveMyNotificationPrefs(prefs: UpdateMyNotificationPrefsArgs): Promise<void> {
  const res = await dataClient().mutations.updateMyNotificationPrefs(prefs);
  raiseOnErrors(res, 'could not save your notification settings');
}

export async function requestTestReminder(): Promise<void> {
  const res = await dataClient().mutations.sendTestReminder({});
  raiseOnErrors(res, 'could not send the test reminder');
}

/** The service's answer as JSON text (empty when it sent none), for `parseCalendarFeed`. */
export async function updateCalendarFeed(op: CalendarFeedOp): Promise<string> {
  const res = await dataClient().mutations.setCalendarFeed({ op });
  raiseOnErrors(res, 'could not update your calendar feed');
  const data: unknown = res.data;
  if (typeof data === 'string') return data;
  // a client that parsed the JSON already hands back the value
  return data === null || data === undefined ? '' : JSON.stringify(data);
}
