// The rail's sections other than the settings and the law updates.
import type { AdminController } from './controller/useAdminController';
import type { AdminSectionId } from './adminSections';
import { DepartmentsCard } from './departments/DepartmentsCard';
import { ExportsCard } from './export/ExportsCard';
import { IntegrationsCard } from './integrations/IntegrationsCard';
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
