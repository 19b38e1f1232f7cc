// Deadlines and statutory clocks, all pure: business calendar, time zones, statute pack,
// clock engine and status machines.
export * from './calendar';
export * from './lightWords';
export * from './packTypes';
export * from './statutePack';
export * from './clock';
export * from './statusMachines';
export * from './timeZones';
export { NY_FOIL_PACK } from './nyFoilPack';
export * from './tenantCalendar';
