// Tenant intake fields: the stored definitions (`intakeFieldsJson`), the editor's checks,
// the presets, and the answers one request gives (`customFieldsJson`). Pure functions only;
// nothing here talks to the hosted service.
import { INTAKE_FIELD_TYPE_VALUES, type IntakeFieldType } from '../data/models.generated';

export type { IntakeFieldType };

export const INTAKE_FIELD_TYPES: readonly IntakeFieldType[] = INTAKE_FIELD_TYPE_VALUES;

export const INTAKE_FIELD_KEY_RULE = /^[a-z][a-z0-9_]*$/;

/** Longer patterns are refused by the editor and never compiled for answers. */
export const MAX_PATTERN_LENGTH = 200;

/**
 * Longer answers are never run through a pattern (they fail it instead), so no pattern can
 * hold up the form: the longest answer any offered format describes is an e-mail address.
 */
export const MAX_PATTERNED_ANSWER_LENGTH = 254;

export interface IntakeField {
  key: string;
  label: string;
  type: IntakeFieldType;
  required: boolean;
  helpText?: string;
  options?: string[];
  pattern?: string;
  patternError?: string;
  enabled: boolean;
  order: number;
}

/** What the editor holds while a definition is being typed: the type may still be anything. */
export interface IntakeFieldDraft {
  key: string;
  label: string;
  type: string;
  required?: boolean;
  helpText?: string;
  options?: readonly string[];
  pattern?: string;
  patternError?: string;
  enabled?: boolean;
  order?: number;
}

export interface IntakeFieldSchema {
  v: 1;
  fields: IntakeField[];
}

/** One answer as the form controls hold it. */
export type IntakeAnswerValue = string | boolean;

/** Answers in memory. A Map, so keys such as "__proto__" or "constructor" are plain keys. */
export type IntakeAnswerMap = ReadonlyMap<string, IntakeAnswerValue>;

/** The stored answers: trimmed non-empty texts and ticked boxes only. Built without a prototype. */
export type IntakeAnswers = Readonly<Record<string, string | true>>;

/** A ready-made field: a definition without its place and switch, under a preset key. */
export interface IntakeFieldPreset extends Omit<IntakeField, 'enabled' | 'order'> {
  presetKey: string;
}

export type PatternPresetKey = 'zip' | 'phone' | 'email' | 'state' | 'whole_number' | 'date';

export interface PatternPreset {
  key: PatternPresetKey;
  label: string;
  pattern: string;
  patternError: string;
}

export const ANY_PATTERN_KEY = 'any';
export const CUSTOM_PATTERN_KEY = 'custom';

export type PatternChoiceKey = PatternPresetKey | typeof ANY_PATTERN_KEY | typeof CUSTOM_PATTERN_KEY;

const EMAIL_PATTERN = '^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$';
const EMAIL_ERROR = 'Enter a valid email address (e.g. name@example.org)';
const PHONE_PATTERN = '^[+(]?[\\d\\s().-]{7,20}$';
const STATE_PATTERN = '^[A-Za-z]{2}$';
const STATE_ERROR = 'Enter a two-letter state code (e.g. NY)';
const ZIP_PATTERN = '^\\d{5}(-\\d{4})?$';

export const INTAKE_FIELD_PRESETS: readonly IntakeFieldPreset[] = [
  {
    presetKey: 'mailing_address',
    key: 'mailing_address',
    label: 'Mailing address',
    type: 'textarea',
    required: false,
    helpText: 'Street, city, state, ZIP',
  },
  {
    presetKey: 'email',
    key: 'email',
    label: 'Email address',
    type: 'text',
    required: false,
    pattern: EMAIL_PATTERN,
    patternError: EMAIL_ERROR,
  },
  {
    presetKey: 'phone',
    key: 'phone',
    label: 'Phone number',
    type: 'text',
    required: false,
    helpText: 'Digits, spaces, () + - allowed',
    pattern: PHONE_PATTERN,
    patternError: 'Enter a valid phone number',
  },
  { presetKey: 'city', key: 'city', label: 'City', type: 'text', required: false },
  {
    presetKey: 'state',
    key: 'state',
    label: 'State',
    type: 'text',
    required: false,
    helpText: 'Two-letter US state code (e.g. NY)',
    pattern: STATE_PATTERN,
    patternError: STATE_ERROR,
  },
  {
    presetKey: 'zip',
    key: 'zip',
    label: 'ZIP / postal code',
    type: 'text',
    required: false,
    helpText: '5 digits, optional +4 (e.g. 12345 or 12345-6789)',
    pattern: ZIP_PATTERN,
    patternError: 'Enter a 5-digit ZIP (optionally ZIP+4, e.g. 12345-6789)',
  },
];

export const PATTERN_PRESETS: readonly PatternPreset[] = [
  {
    key: 'zip',
    label: 'US ZIP code (e.g. 12345 or 12345-6789)',
    pattern: ZIP_PATTERN,
    patternError: 'Enter a 5-digit ZIP code (optionally ZIP+4, e.g. 12345-6789)',
  },
  { key: 'phone', label: 'US phone number', pattern: PHONE_PATTERN, patternError: 'Enter a valid phone number' },
  { key: 'email', label: 'Email address', pattern: EMAIL_PATTERN, patternError: EMAIL_ERROR },
  { key: 'state', label: 'Two-letter US state code (e.g. NY)', pattern: STATE_PATTERN, patternError: STATE_ERROR },
  {
    key: 'whole_number',
    label: 'Whole number (digits only)',
    pattern: '^\\d+$',
    patternError: 'Enter a whole number (digits only)',
  },
  { key: 'date', label: 'Date (MM/DD/YYYY)', pattern: '^\\d{2}/\\d{2}/\\d{4}$', patternError: 'Enter a date as MM/DD/YYYY' },
];

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

function filledText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

/** JSON text is parsed; anything else is taken as already parsed. Bad JSON reads as nothing. */
function fromJsonish(raw: unknown): unknown {
  if (typeof raw !== 'string') return raw;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

export function isIntakeFieldType(value: unknown): value is IntakeFieldType {
  return typeof value === 'string' && (INTAKE_FIELD_TYPES as readonly string[]).includes(value);
}

/** A field with its members in the stored order, optional ones only when non-empty. */
function withMembersInOrder(m: {
  key: string;
  label: string;
  type: IntakeFieldType;
  required: boolean;
  helpText: unknown;
  options: readonly string[];
  pattern: unknown;
  patternError: unknown;
  enabled: boolean;
  order: number;
}): IntakeField {
  return {
    key: m.key,
    label: m.label,
    type: m.type,
    required: m.required,
    ...(nonEmptyText(m.helpText) && { helpText: m.helpText }),
    ...(m.options.length > 0 && { options: [...m.options] }),
    ...(nonEmptyText(m.pattern) && { pattern: m.pattern }),
    ...(nonEmptyText(m.patternError) && { patternError: m.patternError }),
    enabled: m.enabled,
    order: m.order,
  };
}

/** Reads stored definitions entry by entry; never fails. */
export function parseIntakeFields(raw: unknown): IntakeField[] {
  const parsed = fromJsonish(raw);
  const entries: unknown = Array.isArray(parsed) ? parsed : isObject(parsed) ? parsed['fields'] : undefined;
  if (!Array.isArray(entries)) return [];
  const seen = new Set<string>();
  const fields: IntakeField[] = [];
  for (const entry of entries as unknown[]) {
    if (!isObject(entry)) continue;
    const { key, label, type } = entry;
    if (!nonEmptyText(key) || seen.has(key) || !nonEmptyText(label) || !isIntakeFieldType(type)) continue;
    seen.add(key);
    const options: unknown = entry['options'];
    const keptOptions = type === 'select' && Array.isArray(options) ? (options as unknown[]).filter(nonEmptyText) : [];
    const order: unknown = entry['order'];
    const field = withMembersInOrder({
      key,
      label,
      type,
      required: entry['required'] === true,
      helpText: entry['helpText'],
      options: keptOptions,
      pattern: entry['pattern'],
      patternError: entry['patternError'],
      enabled: entry['enabled'] !== false,
      order: typeof order === 'number' && Number.isFinite(order) ? order : 0,
    });
    fields.push(field);
  }
  // Array sort is stable, so equal orders keep their stored sequence.
  return fields.sort((a, b) => a.order - b.order);
}

/** The stored schema; order is renumbered from the list position on every save. */
export function serializeIntakeFields(fields: readonly IntakeField[]): IntakeFieldSchema {
  return {
    v: 1,
    fields: fields.map((f, index) =>
      withMembersInOrder({
        key: f.key,
        label: f.label,
        type: f.type,
        required: f.required === true,
        helpText: f.helpText,
        options: f.type === 'select' ? (f.options ?? []) : [],
        pattern: f.pattern,
        patternError: f.patternError,
        enabled: f.enabled !== false,
        order: index,
      }),
    ),
  };
}

function compiles(pattern: string): boolean {
  try {
    new RegExp(pattern);
    return true;
  } catch {
    return false;
  }
}

/** `{n}`, `{n,}` or `{n,m}` at the start of `rest`: its length and whether it allows more than one. */
function braceQuantifier(rest: string): { length: number; repeats: boolean } | undefined {
  const m = /^\{(\d+)(,(\d*))?\}/.exec(rest);
  if (m === null) return undefined;
  const repeats = m[2] !== undefined ? m[3] === '' || Number(m[3]) > 1 : Number(m[1]) > 1;
  return { length: m[0].length, repeats };
}

/**
 * A group that repeats and holds a repeat or a choice of its own, e.g. (a+)+ or (a|aa)*:
 * a backtracking matcher can take exponential time on such a pattern. The service holds
 * the same rule.
 */
export function hasNestedRepeat(pattern: string): boolean {
  interface Group {
    repeatInside: boolean;
    choiceInside: boolean;
  }
  const open: Group[] = [{ repeatInside: false, choiceInside: false }];
  const top = (): Group => open[open.length - 1] as Group;
  let atom: Group | undefined;
  let i = 0;
  while (i < pattern.length) {
    const c = pattern[i];
    let quantifier = false;
    let repeats = false;
    let next = i + 1;
    if (c === '*' || c === '+') {
      quantifier = repeats = true;
    } else if (c === '?') {
      quantifier = true;
    } else if (c === '{') {
      const brace = braceQuantifier(pattern.slice(i, i + 24));
      if (brace !== undefined) {
        quantifier = true;
        repeats = brace.repeats;
        next = i + brace.length;
      }
    }
    if (quantifier) {
      if (atom !== undefined && repeats && (atom.repeatInside || atom.choiceInside)) return true;
      top().repeatInside = true;
      if (pattern[next] === '?') next++; // lazy form
      atom = undefined;
      i = next;
      continue;
    }
    atom = { repeatInside: false, choiceInside: false };
    if (c === '\\') {
      i += 2;
    } else if (c === '[') {
      let j = i + 1;
      if (pattern[j] === '^') j++;
      if (pattern[j] === ']') j++;
      while (j < pattern.length && pattern[j] !== ']') j += pattern[j] === '\\' ? 2 : 1;
      i = j + 1;
    } else if (c === '(') {
      open.push({ repeatInside: false, choiceInside: false });
      atom = undefined;
      i++;
      if (pattern[i] === '?') {
        // (?: (?= (?! (?<= (?<! (?<name>: the marks are no quantifier
        i++;
        if (pattern[i] === '<') {
          i++;
          if (pattern[i] === '=' || pattern[i] === '!') i++;
          else {
            while (i < pattern.length && pattern[i] !== '>') i++;
            i++;
          }
        } else if (pattern[i] === ':' || pattern[i] === '=' || pattern[i] === '!') {
          i++;
        }
      }
    } else if (c === ')') {
      if (open.length > 1) {
        atom = open.pop() as Group;
        // a group holding a repeat makes its enclosing group hold one too
        if (atom.repeatInside) top().repeatInside = true;
      }
      i++;
    } else {
      if (c === '|') {
        top().choiceInside = true;
        atom = undefined;
      }
      i++;
    }
  }
  return false;
}

/** The editor's first error message, or undefined when every field is valid. */
export function validateIntakeFields(fields: readonly IntakeFieldDraft[]): string | undefined {
  const seen = new Set<string>();
  for (const f of fields) {
    if (!INTAKE_FIELD_KEY_RULE.test(f.key)) {
      return `field key "${f.key}" must be lowercase letters, digits, or underscores and start with a letter`;
    }
    if (seen.has(f.key)) return `two fields share the key "${f.key}"`;
    seen.add(f.key);
    if (f.label.trim() === '') return `field "${f.key}" needs a label`;
    if (!isIntakeFieldType(f.type)) return `field "${f.key}" has an unknown type`;
    if (f.type === 'select' && !(f.options ?? []).some(filledText)) {
      return `select field "${f.label}" needs at least one option`;
    }
    if (nonEmptyText(f.pattern)) {
      if (f.type === 'checkbox') return `field "${f.label}" is a checkbox and cannot have a validation pattern`;
      if (f.pattern.length > MAX_PATTERN_LENGTH) {
        return `validation pattern for "${f.label}" is too long (max ${MAX_PATTERN_LENGTH} characters)`;
      }
      if (!compiles(f.pattern)) return `validation pattern for "${f.label}" is not a valid regular expression`;
      if (hasNestedRepeat(f.pattern)) {
        return `validation pattern for "${f.label}" repeats a part that itself repeats or offers a choice (like (a+)+), which can freeze the form — rewrite it without the nested repeat`;
      }
    }
  }
  return undefined;
}

/** A key proposed from a label, or '' when the label gives nothing usable. */
export function fieldKeyFromLabel(label: string): string {
  let key = label
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
  if (/^[0-9]/.test(key)) key = `f_${key}`;
  return INTAKE_FIELD_KEY_RULE.test(key) ? key : '';
}

/** The base key when free, else base_1, base_2, … (the first free one). */
export function freeFieldKey(base: string, fields: readonly Pick<IntakeFieldDraft, 'key'>[]): string {
  const taken = new Set(fields.map((f) => f.key));
  if (!taken.has(base)) return base;
  for (let n = 1; ; n++) {
    const candidate = `${base}_${n}`;
    if (!taken.has(candidate)) return candidate;
  }
}

/** Fields from a preset start turned off so a half-configured template never reaches the public. */
export function fieldFromPreset(preset: IntakeFieldPreset, key: string, order: number): IntakeField {
  return withMembersInOrder({
    key,
    label: preset.label,
    type: preset.type,
    required: preset.required,
    helpText: preset.helpText,
    options: preset.options ?? [],
    pattern: preset.pattern,
    patternError: preset.patternError,
    enabled: false,
    order,
  });
}

export function patternPresetKeyOf(pattern: string | undefined): PatternChoiceKey {
  if (pattern === undefined || pattern === '') return ANY_PATTERN_KEY;
  return PATTERN_PRESETS.find((p) => p.pattern === pattern)?.key ?? CUSTOM_PATTERN_KEY;
}

export function patternPresetByKey(key: string): PatternPreset | undefined {
  return PATTERN_PRESETS.find((p) => p.key === key);
}

/** The field after choosing a pattern in the editor; the field's own message wins over the preset's. */
export function withPatternChoice<F extends IntakeFieldDraft>(field: F, key: string): F {
  if (key === ANY_PATTERN_KEY) {
    const { pattern: _pattern, patternError: _error, ...rest } = field;
    return rest as F;
  }
  const preset = patternPresetByKey(key);
  if (preset === undefined) return field;
  return {
    ...field,
    pattern: preset.pattern,
    patternError: nonEmptyText(field.patternError) ? field.patternError : preset.patternError,
  };
}

export function isIntakeFieldEnabled(field: Pick<IntakeFieldDraft, 'enabled'>): boolean {
  return field.enabled !== false;
}

export function enabledIntakeFields<F extends Pick<IntakeFieldDraft, 'enabled'>>(fields: readonly F[]): F[] {
  return fields.filter(isIntakeFieldEnabled);
}

function isAnswered(field: IntakeField, answer: IntakeAnswerValue | undefined): boolean {
  return field.type === 'checkbox' ? answer === true : filledText(answer);
}

/** Labels of enabled required fields with no answer, in field order. */
export function missingRequiredFields(fields: readonly IntakeField[], answers: IntakeAnswerMap): string[] {
  return enabledIntakeFields(fields)
    .filter((f) => f.required && !isAnswered(f, answers.get(f.key)))
    .map((f) => f.label);
}

/** Compiled as written, without flags; undefined for anything unusable (a nested repeat too). */
export function compileIntakePattern(pattern: unknown): RegExp | undefined {
  if (typeof pattern !== 'string' || pattern === '' || pattern.length > MAX_PATTERN_LENGTH) return undefined;
  if (hasNestedRepeat(pattern)) return undefined;
  try {
    return new RegExp(pattern);
  } catch {
    return undefined;
  }
}

/** An unusable pattern never blocks a submission; answers are tested as typed. */
export function intakeFormatError(field: IntakeField, answer: IntakeAnswerValue | undefined): string | undefined {
  if (field.pattern === undefined || field.type === 'checkbox' || !nonEmptyText(answer)) return undefined;
  const re = compileIntakePattern(field.pattern);
  if (re === undefined) return undefined;
  if (answer.length <= MAX_PATTERNED_ANSWER_LENGTH && re.test(answer)) return undefined;
  return nonEmptyText(field.patternError) ? field.patternError : `${field.label} is not in the expected format`;
}

export interface IntakeFormatProblem {
  label: string;
  message: string;
}

export function checkIntakeFormats(fields: readonly IntakeField[], answers: IntakeAnswerMap): IntakeFormatProblem[] {
  const problems: IntakeFormatProblem[] = [];
  for (const f of enabledIntakeFields(fields)) {
    const message = intakeFormatError(f, answers.get(f.key));
    if (message !== undefined) problems.push({ label: f.label, message });
  }
  return problems;
}

export type IntakeAnswerProblem = { kind: 'missing'; labels: string[] } | { kind: 'format'; message: string };

/** What a form reports: missing answers first, format problems only when nothing is missing. */
export function intakeAnswerProblem(fields: readonly IntakeField[], answers: IntakeAnswerMap): IntakeAnswerProblem | undefined {
  const labels = missingRequiredFields(fields, answers);
  if (labels.length > 0) return { kind: 'missing', labels };
  const formats = checkIntakeFormats(fields, answers);
  if (formats.length > 0) return { kind: 'format', message: formats.map((p) => p.message).join(' ') };
  return undefined;
}

/** The stored answers, or undefined so the caller leaves `customFieldsJson` out entirely. */
export function collectIntakeAnswers(fields: readonly IntakeField[], answers: IntakeAnswerMap): IntakeAnswers | undefined {
  const out: Record<string, string | true> = Object.create(null) as Record<string, string | true>;
  let any = false;
  for (const f of enabledIntakeFields(fields)) {
    const answer = answers.get(f.key);
    if (f.type === 'checkbox') {
      if (answer !== true) continue;
      out[f.key] = true;
    } else {
      if (!filledText(answer)) continue;
      out[f.key] = answer.trim();
    }
    any = true;
  }
  return any ? out : undefined;
}

/** Stored answers back into memory; never fails. */
export function parseIntakeAnswers(raw: unknown): Map<string, IntakeAnswerValue> {
  const parsed = fromJsonish(raw);
  const out = new Map<string, IntakeAnswerValue>();
  if (!isObject(parsed)) return out;
  for (const [key, value] of Object.entries(parsed)) {
    if (typeof value === 'string' || typeof value === 'boolean') out.set(key, value);
  }
  return out;
}

/** A new map with one answer changed, for immutable form state. */
export function withAnswer(answers: IntakeAnswerMap, key: string, value: IntakeAnswerValue): Map<string, IntakeAnswerValue> {
  return new Map(answers).set(key, value);
}

export function yesNo(value: IntakeAnswerValue): string {
  if (value === true) return 'Yes';
  if (value === false) return 'No';
  return value;
}
