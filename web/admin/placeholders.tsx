import { placeholderPage } from '../kit';

export const SetupPage = placeholderPage('Setup');
