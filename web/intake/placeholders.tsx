import { placeholderPage } from '../kit';

export const ImportPage = placeholderPage('Import');
