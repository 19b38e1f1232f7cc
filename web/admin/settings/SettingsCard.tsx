import { useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { Link } from 'react-router';
import { SETTINGS_TABS, tabIndexAfterKey } from '../adminSections';
import type { PolicyDomain } from '../controller/policy';
import type { AdminController } from '../controller/useAdminController';
import { CalendarPanel } from './CalendarPanel';
import { FeesPanel } from './FeesPanel';
import type { GroupPanelProps } from './GroupPanel';
import { IntakePanel } from './IntakePanel';
import { LetterheadPanel } from './LetterheadPanel';
import { PortalPanel } from './PortalPanel';
import { PreviewPanel } from './PreviewPanel';
import { EscalationPanel, RemindersPanel } from './RemindersPanels';
import { CustodyPanel, RequestTreePanel, ReviewPanel } from './RoutingPanels';

const GROUP_PANELS: Readonly<Record<PolicyDomain, (props: GroupPanelProps) => ReactNode>> = {
  requestTree: RequestTreePanel,
  custody: CustodyPanel,
  review: ReviewPanel,
  reminders: RemindersPanel,
  fees: FeesPanel,
  escalation: EscalationPanel,
  intake: IntakePanel,
  preview: PreviewPanel,
  letterhead: LetterheadPanel,
  portal: PortalPanel,
  calendar: CalendarPanel,
};

export interface SettingsCardProps {
  admin: AdminController;
  /** The index of the tab shown (the page knows it, to say a group's save beside it only when shown). */
  selected: number;
  onSelect: (index: number) => void;
}

/** The tabbed settings; nothing while the controller has no settings record. */
export function SettingsCard({ admin, selected, onSelect: setSelected }: SettingsCardProps) {
  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const baseId = useId();
  const policy = admin.policy;
  if (policy === undefined) return null;
  const tab = SETTINGS_TABS[selected] ?? SETTINGS_TABS[0];

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const next = tabIndexAfterKey(event.key, index, SETTINGS_TABS.length);
    if (next === undefined) return;
    event.preventDefault();
    setSelected(next);
    tabRefs.current[next]?.focus();
  };

  return (
    <section className="card card-pad settings-card" aria-labelledby={`${baseId}-title`}>
      <header className="settings-card-head">
        <h2 id={`${baseId}-title`}>Settings</h2>
        <p className="step-lede">Agency-wide settings. Every agency's counsel wants one thing different — these close that gap without a custom build.</p>
      </header>
      <div className="settings-tabs" role="tablist" aria-label="Settings sections" aria-orientation="horizontal">
        {SETTINGS_TABS.map((t, index) => {
          const dirty = t.groups.some((g) => admin.policyDirty[g]);
          const isSelected = index === selected;
          return (
            <button
              key={t.id}
              ref={(el) => {
                tabRefs.current[index] = el;
              }}
              type="button"
              role="tab"
              id={`${baseId}-tab-${t.id}`}
              aria-selected={isSelected}
              aria-controls={`${baseId}-panel`}
              aria-label={dirty ? `${t.label} (unsaved changes)` : undefined}
              tabIndex={isSelected ? 0 : -1}
              className="settings-tab"
              onClick={() => setSelected(index)}
              onKeyDown={(e) => onKeyDown(e, index)}
            >
              {t.label}
              {dirty && (
                <span className="settings-tab-dot" aria-hidden="true">
                  {' •'}
                </span>
              )}
            </button>
          );
        })}
      </div>
      <div className="settings-panel" role="tabpanel" id={`${baseId}-panel`} aria-labelledby={`${baseId}-tab-${tab.id}`}>
        {tab.groups.map((group) => {
          const Panel = GROUP_PANELS[group];
          return <Panel key={group} admin={admin} policy={policy} />;
        })}
        {tab.id === 'branding' && (
          <section className="settings-group">
            <h3 className="settings-group-title">Saved replies</h3>
            <p className="field-hint">Reusable blocks of text a clerk pastes into replies — managed on their own screen.</p>
            <Link to="/responses">Open saved replies →</Link>
          </section>
        )}
      </div>
    </section>
  );
}
