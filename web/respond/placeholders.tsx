import { placeholderPage } from '../kit';

export const ResponderWorkspacePage = placeholderPage('Department workspace');
export const ResponseLibraryPage = placeholderPage('Canned responses');
