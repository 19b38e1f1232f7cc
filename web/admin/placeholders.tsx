import { placeholderPage } from '../kit';

export const SetupPage = placeholderPage('Setup');
export const AdminSettingsPage = placeholderPage('Settings');
