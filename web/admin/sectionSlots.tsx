// The places on the administration page that other sections' components fill. Each is
// one line for the lead to point at the real component when the branches meet.
import type { AdminController } from './controller/useAdminController';
import type { AdminSectionId } from './adminSections';

export type SlotSection = Exclude<AdminSectionId, 'settings' | 'statute'>;

const SLOT_TITLES: Record<SlotSection, string> = {
  users: 'Users & roles',
  departments: 'Departments',
  devices: 'Devices',
  integrations: 'Integrations',
  coverage: 'Coverage',
  turnover: 'Turnover',
  exports: 'Exports & log',
};

/** A rail section built elsewhere: members, departments, devices, integrations, coverage, turnover, exports. */
export function AdminSectionSlot({ section }: { section: SlotSection; admin: AdminController }) {
  return (
    <section className="card card-pad" aria-labelledby={`admin-slot-${section}`}>
      <h2 id={`admin-slot-${section}`}>{SLOT_TITLES[section]}</h2>
    </section>
  );
}

export interface TenantWidgetSlotProps {
  /** the tenant's stored JSON for the widget */
  stored: string | null | undefined;
  /** reloads the controller after the widget changed something */
  onChange: () => void;
}

/** Time-limited support access, placed after the review group's Save. */
export function SupportAccessSlot(_: TenantWidgetSlotProps) {
  return null;
}

/** The custom web address, placed after the letterhead group's Save. */
export function CustomDomainSlot(_: TenantWidgetSlotProps) {
  return null;
}
