import { placeholderPage } from '../kit';

export const NotificationSettingsPage = placeholderPage('Notification settings');
