import { placeholderPage } from '../kit';

export const BoardPacketPage = placeholderPage('Board packet');
export const ComplianceScorecardPage = placeholderPage('Compliance scorecard');
