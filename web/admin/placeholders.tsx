import { placeholderPage } from '../kit';

export const SetupPage = placeholderPage('Setup');
export const StoragePage = placeholderPage('Storage');
