import { FormField, InfoTip } from '../../kit';
import { roleLabel } from '../../kit/labels';
import { ESCALATION_ROLES, tierDisplayOrder } from '../controller/escalation';
import { GroupPanelFrame, type GroupPanelProps } from './GroupPanel';
import { DraftNumberInput } from './DraftNumberInput';

export function RemindersPanel({ admin, policy }: GroupPanelProps) {
  return (
    <GroupPanelFrame admin={admin} group="reminders" heading="Reminders">
      <FormField label="Send an early reminder this many business days before a deadline">
        <DraftNumberInput
          className="settings-number"
          min={1}
          max={30}
          step={1}
          value={policy.reminderApproachingDays}
          onValue={(n) => admin.setPolicy({ ...policy, reminderApproachingDays: n })}
        />
      </FormField>
      <p className="field-hint">
        Due-today reminders and the late-request notifications below always stay on. This only sets how early the first heads-up arrives.
      </p>
    </GroupPanelFrame>
  );
}

export function EscalationPanel({ admin, policy }: GroupPanelProps) {
  const tiers = policy.escalationTiers;
  const onlyOne = tiers.length <= 1;
  return (
    <GroupPanelFrame
      admin={admin}
      group="escalation"
      heading="Who to notify when a request is late"
      tip={
        <InfoTip label="About late-request notices">
          Day 0 is the day a request becomes overdue. Add tiers to notify more people as it ages; past the last tier, the reminders repeat on the schedule you
          set.
        </InfoTip>
      }
    >
      <ol className="settings-tiers">
        {tierDisplayOrder(tiers).map((index) => {
          const tier = tiers[index];
          if (tier === undefined) return null;
          return (
            <li className="settings-tier" key={index}>
              <FormField label="Days late" row>
                <DraftNumberInput
                  className="settings-number"
                  min={0}
                  max={365}
                  step={1}
                  value={tier.overdueDays}
                  onValue={(n) => admin.setEscalationTier(index, { overdueDays: n })}
                />
              </FormField>
              <div className="settings-checks">
                {ESCALATION_ROLES.map((role) => (
                  <label className="settings-check" key={role}>
                    <input type="checkbox" checked={tier.roles.has(role)} onChange={() => admin.toggleEscalationRole(index, role)} />
                    {roleLabel(role)}
                  </label>
                ))}
                <label className="settings-check">
                  <input
                    type="checkbox"
                    checked={tier.ccSupervisor}
                    onChange={(e) => admin.setEscalationTier(index, { ccSupervisor: e.currentTarget.checked })}
                  />
                  Copy the supervisor
                </label>
              </div>
              <button
                type="button"
                className="btn btn-quiet btn-sm"
                disabled={onlyOne}
                title={onlyOne ? 'At least one tier is required' : 'Remove this tier'}
                onClick={() => admin.removeEscalationTier(index)}
              >
                Remove
              </button>
            </li>
          );
        })}
      </ol>
      <div className="settings-row">
        <button type="button" className="btn btn-quiet btn-sm" onClick={admin.addEscalationTier}>
          Add tier
        </button>
      </div>
      <label className="settings-inline">
        Repeat after the last tier every{' '}
        <DraftNumberInput
          className="settings-number"
          min={1}
          max={90}
          step={1}
          value={policy.escalationRepeatDays}
          onValue={(n) => admin.setPolicy({ ...policy, escalationRepeatDays: n })}
        />{' '}
        days
      </label>
    </GroupPanelFrame>
  );
}
