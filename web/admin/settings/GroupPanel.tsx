import { useId, type ReactNode } from 'react';
import type { AdminController } from '../controller/useAdminController';
import type { AdminPolicy, PolicyDomain } from '../controller/policy';
import { SettingsSaveButton } from './SettingsSaveButton';

/** What every group panel is given: the controller and its editable record. */
export interface GroupPanelProps {
  admin: AdminController;
  policy: AdminPolicy;
}

export interface GroupPanelFrameProps {
  admin: AdminController;
  group: PolicyDomain;
  heading: string;
  /** an information tip beside the sub-heading */
  tip?: ReactNode;
  children: ReactNode;
  /** what follows the Save button (the panels other work places after it) */
  after?: ReactNode;
}

/** One settings group: its sub-heading, its inputs (disabled while it saves), its Save button. */
export function GroupPanelFrame({ admin, group, heading, tip, children, after }: GroupPanelFrameProps) {
  const id = useId();
  return (
    <section className="settings-group" aria-labelledby={id} data-group={group}>
      <div className="settings-group-head">
        <h3 className="settings-group-title" id={id}>
          {heading}
        </h3>
        {tip}
      </div>
      <fieldset className="settings-group-body" disabled={admin.policyBusy[group]}>
        {children}
      </fieldset>
      <SettingsSaveButton admin={admin} group={group} />
      {after}
    </section>
  );
}
