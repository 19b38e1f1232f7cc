import { placeholderPage } from '../kit';

export const TriagePage = placeholderPage('Triage');
export const CampaignsPage = placeholderPage('Campaigns');
