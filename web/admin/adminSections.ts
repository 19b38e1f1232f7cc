// The administration page's rail and the Settings card's tabs: which section shows what,
// and which settings groups each tab holds, in order.
import type { PolicyDomain } from './controller/policy';

export const ADMIN_SECTIONS = [
  { id: 'settings', label: 'Settings' },
  { id: 'users', label: 'Users & roles' },
  { id: 'departments', label: 'Departments' },
  { id: 'devices', label: 'Devices' },
  { id: 'integrations', label: 'Integrations' },
  { id: 'coverage', label: 'Coverage' },
  { id: 'turnover', label: 'Turnover' },
  { id: 'exports', label: 'Exports & log' },
  { id: 'statute', label: 'Law updates' },
] as const;
export type AdminSectionId = (typeof ADMIN_SECTIONS)[number]['id'];

/** A section's name in the document title, so each section reads as a page of its own. */
export function adminSectionTitle(id: AdminSectionId): string {
  return `${ADMIN_SECTIONS.find((s) => s.id === id)?.label ?? 'Settings'} · Administration`;
}

export const SETTINGS_TABS = [
  { id: 'intake', label: 'Request form', groups: ['intake', 'preview'] },
  { id: 'routing', label: 'Routing & review', groups: ['requestTree', 'custody', 'review'] },
  { id: 'reminders', label: 'Reminders & escalation', groups: ['reminders', 'escalation'] },
  { id: 'fees', label: 'Fees', groups: ['fees'] },
  { id: 'branding', label: 'Letterhead & portal', groups: ['letterhead', 'portal'] },
  { id: 'calendar', label: 'Calendar', groups: ['calendar'] },
] as const satisfies readonly { id: string; label: string; groups: readonly PolicyDomain[] }[];

/** The tab a key moves to from `index` of `count` tabs (wrapping at both ends), or none. */
export function tabIndexAfterKey(key: string, index: number, count: number): number | undefined {
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return (index + 1) % count;
    case 'ArrowLeft':
    case 'ArrowUp':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return undefined;
  }
}

export const LEAVE_SECTION_QUESTION = 'You have unsaved settings changes. Leave this section and discard them?';
export const LEAVE_PAGE_QUESTION = 'You have unsaved settings changes. Leave this page and discard them?';
