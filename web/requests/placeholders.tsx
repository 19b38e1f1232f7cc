import { placeholderPage } from '../kit';

export const RequestLogPage = placeholderPage('Request log');
export const RequestTimelinePage = placeholderPage('Request timeline');
export const RequesterProfilePage = placeholderPage('Requester profile');
