// The rail's sections and the tenant widgets that the administration page places.
import type { AdminController } from './controller/useAdminController';
import type { AdminSectionId } from './adminSections';
import { DepartmentsCard } from './departments/DepartmentsCard';
import { ExportsCard } from './export/ExportsCard';
import { CustomDomainWidget } from './integrations/CustomDomainWidget';
import { IntegrationsCard } from './integrations/IntegrationsCard';
import { SupportAccessPanel } from './integrations/SupportAccessPanel';
import { CoverageSection, DevicesSection, TurnoverSection, UsersSection } from './members/MembersSections';

export type SlotSection = Exclude<AdminSectionId, 'settings' | 'statute'>;

/** A rail section other than the settings and the law updates. */
export function AdminSectionSlot({ section, admin }: { section: SlotSection; admin: AdminController }) {
  switch (section) {
    case 'users':
      return <UsersSection ctl={admin} />;
    case 'departments':
      return <DepartmentsCard ctl={admin} />;
    case 'devices':
      return <DevicesSection ctl={admin} />;
    case 'integrations':
      return <IntegrationsCard />;
    case 'coverage':
      return <CoverageSection ctl={admin} />;
    case 'turnover':
      return <TurnoverSection ctl={admin} />;
    case 'exports':
      return <ExportsCard ctl={admin} />;
  }
}

export interface TenantWidgetSlotProps {
  /** the tenant's stored JSON for the widget */
  stored: string | null | undefined;
  /** reloads the controller after the widget changed something */
  onChange: () => void;
}

/** Time-limited support access, placed after the review group's Save. */
export function SupportAccessSlot({ stored, onChange }: TenantWidgetSlotProps) {
  return <SupportAccessPanel consentRaw={stored} onChanged={onChange} />;
}

/** The custom web address, placed after the letterhead group's Save. */
export function CustomDomainSlot({ stored, onChange }: TenantWidgetSlotProps) {
  return <CustomDomainWidget stateRaw={stored} onChanged={onChange} />;
}
