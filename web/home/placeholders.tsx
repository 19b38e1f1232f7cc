import { placeholderPage } from '../kit';

export const TodayPage = placeholderPage('Today');
export const NotificationSettingsPage = placeholderPage('Notification settings');
