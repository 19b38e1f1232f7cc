// The request-form editor's changes to the list of intake fields, each returning a new
// list. A field stored before keeps its key for ever, so past answers stay attached to it;
// a new field's key follows its label until it is saved.
import { fieldFromPreset, fieldKeyFromLabel, freeFieldKey, withPatternChoice, type IntakeField, type IntakeFieldPreset } from '../../intake/intakeFields';

export type OptionalFieldMember = 'helpText' | 'pattern' | 'patternError';

function replaceAt(fields: readonly IntakeField[], index: number, change: (f: IntakeField) => IntakeField): IntakeField[] {
  const field = fields[index];
  if (field === undefined) return [...fields];
  const next = [...fields];
  next[index] = change(field);
  return next;
}

export function setIntakeField(fields: readonly IntakeField[], index: number, patch: Partial<IntakeField>): IntakeField[] {
  return replaceAt(fields, index, (f) => ({ ...f, ...patch }));
}

/** Sets an optional member, or removes it when the text is empty. */
export function setOptionalField(fields: readonly IntakeField[], index: number, member: OptionalFieldMember, value: string): IntakeField[] {
  return replaceAt(fields, index, (f) => {
    const next = { ...f };
    if (value === '') delete next[member];
    else next[member] = value;
    return next;
  });
}

export function setHelpText(fields: readonly IntakeField[], index: number, value: string): IntakeField[] {
  return setOptionalField(fields, index, 'helpText', value);
}

export function setFieldFormat(fields: readonly IntakeField[], index: number, presetKey: string): IntakeField[] {
  return replaceAt(fields, index, (f) => withPatternChoice(f, presetKey));
}

export function addIntakeField(fields: readonly IntakeField[]): IntakeField[] {
  return [...fields, { key: freeFieldKey('field', fields), label: '', type: 'text', required: false, enabled: true, order: fields.length }];
}

export function addPresetField(fields: readonly IntakeField[], preset: IntakeFieldPreset): IntakeField[] {
  return [...fields, fieldFromPreset(preset, freeFieldKey(preset.key || 'field', fields), fields.length)];
}

export function removeIntakeField(fields: readonly IntakeField[], index: number): IntakeField[] {
  return fields.filter((_, i) => i !== index);
}

/** Swaps the field with its neighbour one step away; nothing at either end. */
export function moveIntakeField(fields: readonly IntakeField[], index: number, step: -1 | 1): IntakeField[] {
  const other = index + step;
  const a = fields[index];
  const b = fields[other];
  if (a === undefined || b === undefined) return [...fields];
  const next = [...fields];
  next[index] = b;
  next[other] = a;
  return next;
}

/** Uniqueness is left to the save, which refuses two fields with one key. */
export function relabelIntakeField(fields: readonly IntakeField[], index: number, label: string, storedKeys: ReadonlySet<string>): IntakeField[] {
  return replaceAt(fields, index, (f) => {
    const key = storedKeys.has(f.key) ? '' : fieldKeyFromLabel(label);
    return key === '' ? { ...f, label } : { ...f, label, key };
  });
}
