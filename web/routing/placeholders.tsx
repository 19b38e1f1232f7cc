import { placeholderPage } from '../kit';

export const CampaignsPage = placeholderPage('Campaigns');
