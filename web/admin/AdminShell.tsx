import { useMemo, useState } from 'react';
import { DoneBanner, ErrorBanner, StepHeader, useUnsavedWorkGuard } from '../kit';
import { ADMIN_SECTIONS, adminSectionTitle, LEAVE_PAGE_QUESTION, LEAVE_SECTION_QUESTION, SETTINGS_TABS, type AdminSectionId } from './adminSections';
import { departmentPlace } from './departments/useDepartmentsSlice';
import { COVERAGE_FORM, devicePlace, memberPlace } from './members/useMembersSlice';
import type { AdminController } from './controller/useAdminController';
import { LawUpdatesCard } from './LawUpdatesCard';
import { AdminSectionSlot } from './sectionSlots';
import { SettingsCard } from './settings/SettingsCard';
import './settings/settings.css';

/** The administration page's frame: the section rail, the page banners and the chosen section. */
export function AdminShell({ admin }: { admin: AdminController }) {
  const [section, setSection] = useState<AdminSectionId>('settings');
  const [settingsTab, setSettingsTab] = useState(0);
  useUnsavedWorkGuard(admin.anyPolicyDirty, LEAVE_PAGE_QUESTION);

  const choose = (next: AdminSectionId) => {
    if (next === section) return;
    if (admin.anyPolicyDirty) {
      if (!window.confirm(LEAVE_SECTION_QUESTION)) return;
      admin.discardPolicyChanges();
    }
    setSection(next);
  };

  const tenant = admin.tenant;
  // a settings group's save says its result beside its Save button, a department's beside its
  // row, while that place is shown; else the section says it over everything
  const shownPlaces: readonly string[] =
    section === 'settings'
      ? (SETTINGS_TABS[settingsTab]?.groups ?? [])
      : section === 'departments'
        ? admin.depts.map((d) => departmentPlace(d.id))
        : section === 'users'
          ? admin.members.map((m) => memberPlace(m.id))
          : section === 'coverage'
            ? [COVERAGE_FORM]
            : section === 'devices'
              ? admin.devices.map((d) => devicePlace(d.id))
              : [];
  const saidInGroup = admin.messageAt !== undefined && shownPlaces.includes(admin.messageAt);
  const noticeText = saidInGroup ? null : admin.notice;
  const sectionNotice = useMemo(() => (noticeText === null ? null : { text: noticeText }), [noticeText]);
  return (
    <div className="admin-shell">
      <StepHeader title="Settings" kicker="Admin" documentTitle={adminSectionTitle(section)} />
      <div className="admin-layout">
        <nav className="admin-rail" aria-label="Admin sections">
          <ul>
            {ADMIN_SECTIONS.map((s) => (
              <li key={s.id}>
                <button type="button" className="admin-rail-item" aria-current={s.id === section ? 'page' : undefined} onClick={() => choose(s.id)}>
                  {s.label}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <div className="admin-section">
          <ErrorBanner text={saidInGroup ? null : admin.error} title="Something went wrong" className="stack" />
          {/* a section's result: focused when the control pressed went away or was disabled */}
          <DoneBanner done={sectionNotice} className="stack" />
          {section === 'settings' ? (
            <SettingsCard admin={admin} selected={settingsTab} onSelect={setSettingsTab} />
          ) : section === 'statute' ? (
            <LawUpdatesCard pin={{ statutePackId: tenant?.statutePackId ?? null, statutePackVersion: tenant?.statutePackVersion ?? null }} />
          ) : (
            <AdminSectionSlot section={section} admin={admin} />
          )}
        </div>
      </div>
    </div>
  );
}
