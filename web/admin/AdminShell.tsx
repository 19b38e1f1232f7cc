import { useState } from 'react';
import { Banner, ErrorBanner, StepHeader } from '../kit';
import { ADMIN_SECTIONS, adminSectionTitle, LEAVE_SECTION_QUESTION, type AdminSectionId } from './adminSections';
import type { AdminController } from './controller/useAdminController';
import { LawUpdatesCard } from './LawUpdatesCard';
import { useUnsavedSettingsGuard } from './leaveGuard';
import { AdminSectionSlot } from './sectionSlots';
import { SettingsCard } from './settings/SettingsCard';
import './settings/settings.css';

/** The administration page's frame: the section rail, the page banners and the chosen section. */
export function AdminShell({ admin }: { admin: AdminController }) {
  const [section, setSection] = useState<AdminSectionId>('settings');
  useUnsavedSettingsGuard(admin.anyPolicyDirty);

  const choose = (next: AdminSectionId) => {
    if (next === section) return;
    if (admin.anyPolicyDirty) {
      if (!window.confirm(LEAVE_SECTION_QUESTION)) return;
      admin.discardPolicyChanges();
    }
    setSection(next);
  };

  const tenant = admin.tenant;
  return (
    <div className="admin-shell">
      <StepHeader title="Settings" kicker="Admin" documentTitle={adminSectionTitle(section)} />
      <div className="admin-layout">
        <nav className="admin-rail" aria-label="Admin sections">
          <ul>
            {ADMIN_SECTIONS.map((s) => (
              <li key={s.id}>
                <button
                  type="button"
                  className="admin-rail-item"
                  aria-current={s.id === section ? 'page' : undefined}
                  onClick={() => choose(s.id)}
                >
                  {s.label}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <div className="admin-section">
          <ErrorBanner text={admin.error} title="Something went wrong" className="stack" />
          {admin.notice !== null && (
            <Banner tone="info" className="stack">
              {admin.notice}
            </Banner>
          )}
          {section === 'settings' ? (
            <SettingsCard admin={admin} />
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
