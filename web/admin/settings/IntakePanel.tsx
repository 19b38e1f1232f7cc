import { useState } from 'react';
import {
  ANY_PATTERN_KEY,
  CUSTOM_PATTERN_KEY,
  INTAKE_FIELD_PRESETS,
  INTAKE_FIELD_TYPES,
  MAX_PATTERN_LENGTH,
  PATTERN_PRESETS,
  patternPresetKeyOf,
  type IntakeField,
  type IntakeFieldType,
} from '../../intake/intakeFields';
import type { AdminController } from '../controller/useAdminController';
import { GroupPanelFrame, type GroupPanelProps } from './GroupPanel';
import { FormField } from '../../kit';

const TYPE_LABELS: Readonly<Record<IntakeFieldType, string>> = {
  text: 'Short text',
  textarea: 'Long text',
  select: 'Choose from a list',
  checkbox: 'Yes / no',
  date: 'Date',
  number: 'Number',
};

const splitChoices = (typed: string) =>
  typed
    .split(',')
    .map((c) => c.trim())
    .filter((c) => c !== '');

/** The choices as typed while they split to the stored list, so a trailing comma survives typing. */
function ChoicesInput({ options, onChange }: { options: readonly string[]; onChange: (options: string[]) => void }) {
  const [typed, setTyped] = useState<string | undefined>(undefined);
  const joined = options.join(', ');
  const shown = typed !== undefined && splitChoices(typed).join(', ') === joined ? typed : joined;
  return (
    <FormField label="Choices (comma-separated)">
      <input
        type="text"
        placeholder="pdf, paper, email"
        value={shown}
        onChange={(e) => {
          setTyped(e.currentTarget.value);
          onChange(splitChoices(e.currentTarget.value));
        }}
        onBlur={() => setTyped(undefined)}
      />
    </FormField>
  );
}

interface FieldCardProps {
  admin: AdminController;
  field: IntakeField;
  index: number;
  count: number;
}

function FieldCard({ admin, field, index, count }: FieldCardProps) {
  // "custom" chosen before any pattern is typed stays chosen
  const [customChosen, setCustomChosen] = useState(false);
  const hasPattern = field.pattern !== undefined && field.pattern !== '';
  const presetKey = patternPresetKeyOf(field.pattern);
  const formatShown = !hasPattern && customChosen ? CUSTOM_PATTERN_KEY : presetKey;
  const number = index + 1;
  return (
    <li className="settings-field-card card" aria-label={`Question ${number}`}>
      <div className="settings-grid">
        <FormField label="Question">
          <input type="text" placeholder="Mailing address" value={field.label} onChange={(e) => admin.relabelIntakeField(index, e.currentTarget.value)} />
        </FormField>
        <FormField label="Answer type">
          <select value={field.type} onChange={(e) => admin.setIntakeField(index, { type: e.currentTarget.value as IntakeFieldType })}>
            {INTAKE_FIELD_TYPES.map((type) => (
              <option key={type} value={type}>
                {TYPE_LABELS[type]}
              </option>
            ))}
          </select>
        </FormField>
      </div>
      <div className="settings-checks">
        <label className="settings-check">
          <input type="checkbox" checked={field.required} onChange={(e) => admin.setIntakeField(index, { required: e.currentTarget.checked })} />
          Required
        </label>
        <label className="settings-check">
          <input type="checkbox" checked={field.enabled !== false} onChange={(e) => admin.setIntakeField(index, { enabled: e.currentTarget.checked })} />
          Shown on the form
        </label>
      </div>
      <FormField label="Help text">
        <input type="text" value={field.helpText ?? ''} onChange={(e) => admin.setHelpText(index, e.currentTarget.value)} />
      </FormField>
      {field.type === 'select' && <ChoicesInput options={field.options ?? []} onChange={(options) => admin.setIntakeField(index, { options })} />}
      {field.type !== 'checkbox' && (
        <>
          <FormField label="Required format">
            <select
              value={formatShown}
              onChange={(e) => {
                const key = e.currentTarget.value;
                setCustomChosen(key === CUSTOM_PATTERN_KEY);
                admin.setFieldFormat(index, key);
              }}
            >
              <option value={ANY_PATTERN_KEY}>Any text (no format check)</option>
              {PATTERN_PRESETS.map((p) => (
                <option key={p.key} value={p.key}>
                  {p.label}
                </option>
              ))}
              <option value={CUSTOM_PATTERN_KEY}>Custom pattern (advanced)…</option>
            </select>
          </FormField>
          {formatShown === CUSTOM_PATTERN_KEY && (
            <FormField label="Custom pattern (regular expression)">
              <input
                type="text"
                className="mono"
                maxLength={MAX_PATTERN_LENGTH}
                value={field.pattern ?? ''}
                onChange={(e) => admin.setOptionalField(index, 'pattern', e.currentTarget.value)}
              />
            </FormField>
          )}
          {hasPattern && (
            <FormField label="Message when the format is wrong">
              <input
                type="text"
                placeholder="Enter a 5-digit ZIP code"
                value={field.patternError ?? ''}
                onChange={(e) => admin.setOptionalField(index, 'patternError', e.currentTarget.value)}
              />
            </FormField>
          )}
        </>
      )}
      <div className="settings-row">
        <button
          type="button"
          className="btn btn-quiet btn-sm"
          aria-label="Move up"
          title="Move up"
          disabled={index === 0}
          onClick={() => admin.moveIntakeField(index, -1)}
        >
          ↑
        </button>
        <button
          type="button"
          className="btn btn-quiet btn-sm"
          aria-label="Move down"
          title="Move down"
          disabled={index === count - 1}
          onClick={() => admin.moveIntakeField(index, 1)}
        >
          ↓
        </button>
        <button type="button" className="btn btn-danger-quiet btn-sm" title="Remove this question" onClick={() => admin.removeIntakeField(index)}>
          Remove
        </button>
      </div>
    </li>
  );
}

export function IntakePanel({ admin, policy }: GroupPanelProps) {
  const fields = policy.intakeFields;
  return (
    <GroupPanelFrame admin={admin} group="intake" heading="Extra questions on your request form">
      <p className="field-hint">
        Extra questions your form asks, after the standard ones. Mark each required or optional. Turn a question off to hide it without deleting it (past
        answers are kept).
      </p>
      {fields.length === 0 ? (
        <p className="muted">No extra questions — your form asks the standard ones only.</p>
      ) : (
        <ol className="settings-field-list">
          {fields.map((field, index) => (
            // the list place is the identity while editing: keys may change with the label
            <FieldCard key={index} admin={admin} field={field} index={index} count={fields.length} />
          ))}
        </ol>
      )}
      <div className="settings-row">
        <button type="button" className="btn btn-quiet btn-sm" onClick={admin.addIntakeField}>
          Add a question
        </button>
        <label className="settings-inline">
          Add from a template{' '}
          <select
            value=""
            onChange={(e) => {
              const preset = INTAKE_FIELD_PRESETS.find((p) => p.presetKey === e.currentTarget.value);
              if (preset !== undefined) admin.addPresetField(preset);
            }}
          >
            <option value="">choose a template…</option>
            {INTAKE_FIELD_PRESETS.map((p) => (
              <option key={p.presetKey} value={p.presetKey}>
                {p.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <p className="field-hint">Templates are added turned off — turn them on when ready.</p>
    </GroupPanelFrame>
  );
}
