import type { AdminController } from '../controller/useAdminController';
import type { PolicyDomain } from '../controller/policy';

export interface SettingsSaveButtonProps {
  admin: AdminController;
  group: PolicyDomain;
  label?: string;
}

/** Saves one settings group; says when the group holds changes not yet saved. */
export function SettingsSaveButton({ admin, group, label = 'Save' }: SettingsSaveButtonProps) {
  const busy = admin.policyBusy[group];
  const dirty = admin.policyDirty[group];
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
    </div>
  );
}
