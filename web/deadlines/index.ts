// Deadlines and statutory clocks: business calendar, statute pack, clock engine and
// status machines (pure), plus the "Law updates" card.
export * from './calendar';
export * from './statutePack';
export * from './clock';
export * from './statusMachines';
export { NY_FOIL_PACK } from './nyFoilPack';
export { LawUpdatesCard, type LawUpdatesCardProps } from './LawUpdatesCard';
