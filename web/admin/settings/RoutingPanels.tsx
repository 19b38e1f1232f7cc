import { FormField, InfoTip, ToggleSwitch } from '../../kit';
import { SupportAccessPanel } from '../integrations/SupportAccessPanel';
import type { CustodyMode, RetentionPeriod } from '../controller/policy';
import { GroupPanelFrame, type GroupPanelProps } from './GroupPanel';

export function RequestTreePanel({ admin, policy }: GroupPanelProps) {
  return (
    <GroupPanelFrame admin={admin} group="requestTree" heading="Departments">
      <div className="settings-row">
        <ToggleSwitch
          label="Departments can only see their own requests"
          checked={policy.siblingReadRestricted}
          disabled={admin.policyBusy.requestTree}
          onChange={(on) => admin.setPolicy({ ...policy, siblingReadRestricted: on })}
        />
        <InfoTip label="About department visibility">
          On: each department sees only the requests routed to it. Off: every department can read requests routed to other departments too.
        </InfoTip>
      </div>
    </GroupPanelFrame>
  );
}

const CUSTODY_CHOICES: readonly { value: CustodyMode; label: string }[] = [
  { value: 'byo_s3', label: 'Your own storage' },
  { value: 'short', label: 'Auto-delete after closing' },
  { value: 'retention', label: 'Keep long-term' },
];

const RETENTION_CHOICES: readonly { value: RetentionPeriod; label: string }[] = [
  { value: 'd30', label: '30 days' },
  { value: 'd60', label: '60 days' },
  { value: 'd90', label: '90 days' },
];

export function CustodyPanel({ admin, policy }: GroupPanelProps) {
  const autoDelete = policy.custodyMode === 'short';
  const known = CUSTODY_CHOICES.some((c) => c.value === policy.custodyMode);
  return (
    <GroupPanelFrame
      admin={admin}
      group="custody"
      heading="Where files are stored"
      tip={
        <InfoTip label="About file storage">
          Your own storage keeps the files in a storage bucket your agency controls. Auto-delete removes files a set time after their request closes. Keep
          long-term holds them indefinitely.
        </InfoTip>
      }
    >
      <FormField label="Where files are stored">
        <select value={policy.custodyMode} onChange={(e) => admin.setPolicy({ ...policy, custodyMode: e.currentTarget.value })}>
          {!known && <option value={policy.custodyMode}>{policy.custodyMode}</option>}
          {CUSTODY_CHOICES.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </FormField>
      <div className="field">
        <span className="field-label-row">
          <label className="field-label" htmlFor="settings-retention">
            Delete files this long after a request closes
          </label>
          <InfoTip label="About auto-delete timing">Only applies when files are set to auto-delete after closing.</InfoTip>
        </span>
        <select
          id="settings-retention"
          value={policy.retentionDays}
          disabled={!autoDelete}
          onChange={(e) => admin.setPolicy({ ...policy, retentionDays: e.currentTarget.value as RetentionPeriod })}
        >
          {RETENTION_CHOICES.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
        {!autoDelete && <p className="field-hint">The delete-after-closing time only applies when files are set to auto-delete.</p>}
      </div>
    </GroupPanelFrame>
  );
}

export function ReviewPanel({ admin, policy }: GroupPanelProps) {
  const busy = admin.policyBusy.review;
  return (
    <GroupPanelFrame
      admin={admin}
      group="review"
      heading="Review & requester"
      after={<SupportAccessPanel consentRaw={admin.tenant?.viewAsConsentJson} onChanged={() => void admin.load()} />}
    >
      <div className="settings-row">
        <ToggleSwitch
          label="Require staff to review every file before release"
          checked={policy.reviewEverythingDefault}
          disabled={busy}
          onChange={(on) => admin.setPolicy({ ...policy, reviewEverythingDefault: on })}
        />
      </div>
      <div className="settings-switch-block">
        <span className="settings-switch-title">Public requester status page</span>
        <ToggleSwitch
          label="Let requesters check their status online"
          checked={policy.requesterStatusPageEnabled}
          disabled={busy}
          onChange={(on) => admin.setPolicy({ ...policy, requesterStatusPageEnabled: on })}
        />
      </div>
      <div className="settings-switch-block">
        <span className="settings-switch-title">
          Require two-factor authentication{' '}
          <InfoTip label="About two-factor sign-in">
            Staff without two-factor are asked to set up an authenticator app before they can continue. It adds a second step at sign-in so a stolen password
            isn't enough.
          </InfoTip>
        </span>
        <ToggleSwitch
          label="Require two-factor sign-in"
          checked={policy.requireMfa}
          disabled={busy}
          onChange={(on) => admin.setPolicy({ ...policy, requireMfa: on })}
        />
      </div>
    </GroupPanelFrame>
  );
}
