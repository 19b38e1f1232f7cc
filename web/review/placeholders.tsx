import { placeholderPage } from '../kit';

export const ReviewQueuePage = placeholderPage('Review queue');
export const ContainerInboxPage = placeholderPage('Container inbox');
