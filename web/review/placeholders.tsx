import { placeholderPage } from '../kit';

export const ContainerInboxPage = placeholderPage('Container inbox');
