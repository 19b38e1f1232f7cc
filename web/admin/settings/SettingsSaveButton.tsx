import { useMemo } from 'react';
import { DoneBanner, ErrorBanner } from '../../kit';
import type { AdminController } from '../controller/useAdminController';
import type { PolicyDomain } from '../controller/policy';

export interface SettingsSaveButtonProps {
  admin: AdminController;
  group: PolicyDomain;
  label?: string;
}

/**
 * Saves one settings group; says when the group holds changes not yet saved, and under the
 * button what its save (or an image upload of the group) answered: a refusal focused, a
 * result focused when the button it replaced was disabled.
 */
export function SettingsSaveButton({ admin, group, label = 'Save' }: SettingsSaveButtonProps) {
  const busy = admin.policyBusy[group];
  const dirty = admin.policyDirty[group];
  const here = admin.messageAt === group;
  const notice = here ? admin.notice : null;
  const said = useMemo(() => (notice === null ? null : { text: notice }), [notice]);
  return (
    <div className="settings-save">
      <button
        type="button"
        className="btn btn-primary"
        disabled={busy}
        aria-label={!busy && dirty ? `${label} (unsaved changes)` : undefined}
        onClick={() => void admin.savePolicyDomain(group)}
      >
        {busy ? 'Saving…' : dirty ? `${label} •` : label}
      </button>
      <ErrorBanner text={here ? admin.error : null} title="Something went wrong" className="settings-said" />
      <DoneBanner done={said} className="settings-said" />
    </div>
  );
}
