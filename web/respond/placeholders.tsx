import { placeholderPage } from '../kit';

export const ResponseLibraryPage = placeholderPage('Canned responses');
