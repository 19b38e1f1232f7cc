// The group panels the set-up checklist reuses, each given the controller and its record.
export { CustodyPanel, RequestTreePanel, ReviewPanel } from './RoutingPanels';
export { EscalationPanel, RemindersPanel } from './RemindersPanels';
export { PortalPanel } from './PortalPanel';
export { SettingsCard } from './SettingsCard';
export { SettingsSaveButton, type SettingsSaveButtonProps } from './SettingsSaveButton';
export type { GroupPanelProps } from './GroupPanel';
