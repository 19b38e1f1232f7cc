import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  CUSTOM_PATTERN_KEY,
  INTAKE_FIELD_PRESETS,
  MAX_PATTERNED_ANSWER_LENGTH,
  PATTERN_PRESETS,
  checkIntakeFormats,
  collectIntakeAnswers,
  compileIntakePattern,
  fieldFromPreset,
  fieldKeyFromLabel,
  freeFieldKey,
  hasNestedRepeat,
  intakeAnswerProblem,
  intakeFormatError,
  missingRequiredFields,
  parseIntakeAnswers,
  parseIntakeFields,
  patternPresetByKey,
  patternPresetKeyOf,
  serializeIntakeFields,
  validateIntakeFields,
  withPatternChoice,
  yesNo,
  type IntakeAnswerValue,
  type IntakeField,
  type IntakeFieldDraft,
} from './intakeFields';

function field(over: Partial<IntakeField> & Pick<IntakeField, 'key'>): IntakeField {
  return { label: over.key, type: 'text', required: false, enabled: true, order: 0, ...over };
}

const answers = (entries: Record<string, IntakeAnswerValue>) => new Map(Object.entries(entries));

const ZIP = PATTERN_PRESETS[0]?.pattern ?? '';

describe('parseIntakeFields', () => {
  it.each<[string, unknown]>([
    ['a lone opening brace', '{'],
    ['a number', 42],
    ['JSON text of a number', '7'],
    ['an object whose fields is a number', { v: 1, fields: 3 }],
    ['null', null],
    ['nothing', undefined],
    ['JSON null', 'null'],
  ])('%s reads as no fields', (_name, raw) => {
    expect(parseIntakeFields(raw)).toEqual([]);
  });

  it('reads JSON text, a bare array and the stored schema alike, ignoring v', () => {
    const entry = { key: 'city', label: 'City', type: 'text' };
    const expected = [field({ key: 'city', label: 'City' })];
    expect(parseIntakeFields(JSON.stringify({ v: 9, fields: [entry] }))).toEqual(expected);
    expect(parseIntakeFields([entry])).toEqual(expected);
    expect(parseIntakeFields(JSON.stringify([entry]))).toEqual(expected);
  });

  it('skips entries without a usable key, label or type; the first of a repeated key wins', () => {
    const read = parseIntakeFields([
      'not an object',
      null,
      [1, 2],
      { label: 'No key', type: 'text' },
      { key: '', label: 'Empty key', type: 'text' },
      { key: 'a', label: '', type: 'text' },
      { key: 'b', label: 'Bad type', type: 'Text' },
      { key: 'phone', label: 'First phone', type: 'text' },
      { key: 'phone', label: 'Second phone', type: 'text' },
      { key: 'Bad Key!', label: 'Kept anyway', type: 'text' },
    ]);
    expect(read.map((f) => [f.key, f.label])).toEqual([
      ['phone', 'First phone'],
      ['Bad Key!', 'Kept anyway'],
    ]);
  });

  it('keeps members only in their exact stored form', () => {
    const [read] = parseIntakeFields([
      {
        key: 'x',
        label: 'X',
        type: 'text',
        required: 'true',
        helpText: '',
        options: ['a'],
        pattern: '',
        patternError: 7,
        enabled: 'false',
        order: Number.NaN,
      },
    ]);
    expect(read).toEqual(field({ key: 'x', label: 'X' }));
  });

  it('reduces select options to non-empty texts, untrimmed and with repeats', () => {
    const [withOptions, without] = parseIntakeFields([
      { key: 's', label: 'S', type: 'select', options: ['', 'A', 7, ' ', 'A'] },
      { key: 't', label: 'T', type: 'select', options: ['', null] },
    ]);
    expect(withOptions?.options).toEqual(['A', ' ', 'A']);
    expect(without).not.toHaveProperty('options');
    expect(without && validateIntakeFields([without])).toBe('select field "T" needs at least one option');
  });

  it('sorts by order, a non-number counting as 0 and ties keeping their stored sequence', () => {
    const read = parseIntakeFields([
      { key: 'first_two', label: 'A', type: 'text', order: 2 },
      { key: 'text_two', label: 'B', type: 'text', order: '2' },
      { key: 'zero', label: 'C', type: 'text', order: 0 },
      { key: 'second_two', label: 'D', type: 'text', order: 2 },
    ]);
    expect(read.map((f) => f.key)).toEqual(['text_two', 'zero', 'first_two', 'second_two']);
    expect(serializeIntakeFields(read).fields.map((f) => f.order)).toEqual([0, 1, 2, 3]);
  });
});

describe('serializeIntakeFields', () => {
  it('writes members in order, leaves empty optional ones out and survives a read back', () => {
    const fields: IntakeField[] = [
      field({ key: 'pick', label: 'Pick', type: 'select', options: ['A', 'B'], helpText: '', order: 9 }),
      field({ key: 'note', label: 'Note', type: 'textarea', options: ['stray'], pattern: '^a', patternError: '' }),
      field({ key: 'agree', label: 'Agree', type: 'checkbox', required: true, enabled: false, helpText: 'Tick it' }),
    ];
    const schema = serializeIntakeFields(fields);
    expect(schema.v).toBe(1);
    expect(schema.fields.map((f) => Object.keys(f))).toEqual([
      ['key', 'label', 'type', 'required', 'options', 'enabled', 'order'],
      ['key', 'label', 'type', 'required', 'pattern', 'enabled', 'order'],
      ['key', 'label', 'type', 'required', 'helpText', 'enabled', 'order'],
    ]);
    expect(parseIntakeFields(JSON.stringify(schema))).toEqual(schema.fields);
  });
});

describe('validateIntakeFields', () => {
  const ok: IntakeFieldDraft = { key: 'ok', label: 'OK', type: 'text' };
  it.each<[string, IntakeFieldDraft[], string | undefined]>([
    ['valid fields', [ok, { key: 'pick', label: 'Pick', type: 'select', options: [' ', 'A'] }], undefined],
    [
      'a key with a capital',
      [{ key: 'Phone', label: 'Phone', type: 'text' }],
      'field key "Phone" must be lowercase letters, digits, or underscores and start with a letter',
    ],
    [
      'a key starting with a digit',
      [{ key: '2nd', label: '2nd', type: 'text' }],
      'field key "2nd" must be lowercase letters, digits, or underscores and start with a letter',
    ],
    ['an empty key', [{ key: '', label: 'X', type: 'text' }], 'field key "" must be lowercase letters, digits, or underscores and start with a letter'],
    ['a shared key', [ok, { ...ok, label: 'Again' }], 'two fields share the key "ok"'],
    ['a blank label', [{ key: 'x', label: '   ', type: 'text' }], 'field "x" needs a label'],
    ['an unknown type', [{ key: 'x', label: 'X', type: 'radio' }], 'field "x" has an unknown type'],
    [
      'a select without a usable option',
      [{ key: 'x', label: 'Pick one', type: 'select', options: ['', '  '] }],
      'select field "Pick one" needs at least one option',
    ],
    ['a select without options', [{ key: 'x', label: 'P', type: 'select' }], 'select field "P" needs at least one option'],
    [
      'a checkbox with a pattern',
      [{ key: 'x', label: 'Agree', type: 'checkbox', pattern: '^a$' }],
      'field "Agree" is a checkbox and cannot have a validation pattern',
    ],
    [
      'a pattern of 201 characters',
      [{ key: 'x', label: 'Long', type: 'text', pattern: 'a'.repeat(201) }],
      'validation pattern for "Long" is too long (max 200 characters)',
    ],
    ['a pattern of 200 characters', [{ key: 'x', label: 'Long', type: 'text', pattern: 'a'.repeat(200) }], undefined],
    [
      'a lone opening parenthesis',
      [{ key: 'x', label: 'Paren', type: 'text', pattern: '(' }],
      'validation pattern for "Paren" is not a valid regular expression',
    ],
    [
      'a nested repeat',
      [{ key: 'x', label: 'Code', type: 'text', pattern: '^(a+)+$' }],
      'validation pattern for "Code" repeats a part that itself repeats or offers a choice (like (a+)+), which can freeze the form — rewrite it without the nested repeat',
    ],
    [
      'only the first failure, in list and rule order',
      [
        { key: 'a', label: '', type: 'radio' },
        { key: 'B', label: 'B', type: 'text' },
      ],
      'field "a" needs a label',
    ],
  ])('%s', (_name, fields, expected) => {
    expect(validateIntakeFields(fields)).toBe(expected);
  });
});

describe('fieldKeyFromLabel and freeFieldKey', () => {
  it.each([
    ['Phone #2', 'phone_2'],
    ['2nd contact', 'f_2nd_contact'],
    ['???', ''],
    ['  Mailing Address  ', 'mailing_address'],
    ['9', 'f_9'],
    ['--Case No.--', 'case_no'],
    ['Café', 'caf'],
    ['', ''],
  ])('%j gives %j', (label, key) => {
    expect(fieldKeyFromLabel(label)).toBe(key);
  });

  it('takes the first free numbered key', () => {
    expect(freeFieldKey('email', [{ key: 'city' }])).toBe('email');
    expect(freeFieldKey('email', [{ key: 'email' }, { key: 'email_2' }])).toBe('email_1');
    expect(freeFieldKey('email', [{ key: 'email' }, { key: 'email_1' }])).toBe('email_2');
  });
});

describe('presets', () => {
  it('offers the six field presets and six pattern presets in order', () => {
    expect(INTAKE_FIELD_PRESETS.map((p) => p.presetKey)).toEqual(['mailing_address', 'email', 'phone', 'city', 'state', 'zip']);
    expect(INTAKE_FIELD_PRESETS.every((p) => p.key === p.presetKey && !p.required)).toBe(true);
    expect(PATTERN_PRESETS.map((p) => p.key)).toEqual(['zip', 'phone', 'email', 'state', 'whole_number', 'date']);
  });

  it('has valid, working patterns whose examples pass their own test', () => {
    const examples: Record<string, [string[], string[]]> = {
      zip: [
        ['12345', '12345-6789'],
        ['1234', ' 12345', '12345-'],
      ],
      phone: [
        ['(518) 555-0100', '+1 518 555 0100'],
        ['call me', '12'],
      ],
      email: [['clerk@town.gov'], ['clerk@town', 'a b@c.d']],
      state: [
        ['NY', 'ny'],
        ['N', 'NYC'],
      ],
      whole_number: [
        ['0', '42'],
        ['4.2', '-1'],
      ],
      date: [['03/15/2025'], ['2025-03-15']],
    };
    for (const preset of PATTERN_PRESETS) {
      const re = compileIntakePattern(preset.pattern);
      const [good, bad] = examples[preset.key] ?? [[], []];
      expect(good.every((s) => re?.test(s))).toBe(true);
      expect(bad.some((s) => re?.test(s))).toBe(false);
    }
    expect(validateIntakeFields(INTAKE_FIELD_PRESETS.map((p) => fieldFromPreset(p, p.key, 0)))).toBeUndefined();
  });

  it('words the two ZIP messages apart and gives the e-mail message an example address', () => {
    const fieldZip = INTAKE_FIELD_PRESETS.find((p) => p.key === 'zip')?.patternError;
    const patternZip = patternPresetByKey('zip')?.patternError;
    expect(fieldZip).toBe('Enter a 5-digit ZIP (optionally ZIP+4, e.g. 12345-6789)');
    expect(patternZip).toBe('Enter a 5-digit ZIP code (optionally ZIP+4, e.g. 12345-6789)');
    expect(patternPresetByKey('email')?.patternError).toMatch(/^Enter a valid email address \(.+@.+\)$/);
  });

  it('adds a preset turned off, with the key and order the caller chose', () => {
    const phone = INTAKE_FIELD_PRESETS.find((p) => p.key === 'phone');
    expect(phone && fieldFromPreset(phone, 'phone_1', 4)).toEqual({
      key: 'phone_1',
      label: 'Phone number',
      type: 'text',
      required: false,
      helpText: 'Digits, spaces, () + - allowed',
      pattern: '^[+(]?[\\d\\s().-]{7,20}$',
      patternError: 'Enter a valid phone number',
      enabled: false,
      order: 4,
    });
  });

  it.each<[string | undefined, string]>([
    [undefined, 'any'],
    ['', 'any'],
    [ZIP, 'zip'],
    ['^\\d+$', 'whole_number'],
    ['^\\d{5}$', CUSTOM_PATTERN_KEY],
  ])('pattern %j is preset %j', (pattern, key) => {
    expect(patternPresetKeyOf(pattern)).toBe(key);
  });

  it.each<[string, string, IntakeField, Pick<IntakeField, 'pattern' | 'patternError'>]>([
    ['custom leaves the field', 'custom', field({ key: 'z', pattern: 'x', patternError: 'm' }), { pattern: 'x', patternError: 'm' }],
    ['an unknown key leaves the field', 'nope', field({ key: 'z', pattern: 'x' }), { pattern: 'x' }],
    ['any removes both', 'any', field({ key: 'z', pattern: 'x', patternError: 'm' }), {}],
    ['a preset keeps the field’s own message', 'zip', field({ key: 'z', patternError: 'Mine' }), { pattern: ZIP, patternError: 'Mine' }],
    [
      'a preset brings its message when the field has none',
      'zip',
      field({ key: 'z', patternError: '' }),
      { pattern: ZIP, patternError: 'Enter a 5-digit ZIP code (optionally ZIP+4, e.g. 12345-6789)' },
    ],
  ])('choosing a pattern: %s', (_name, key, before, expected) => {
    const after = withPatternChoice(before, key);
    expect({ pattern: after.pattern, patternError: after.patternError }).toEqual({
      pattern: expected.pattern,
      patternError: expected.patternError,
    });
    expect(after.key).toBe('z');
  });
});

describe('answers', () => {
  const fields: IntakeField[] = [
    field({ key: 'agree', label: 'Agree', type: 'checkbox', required: true }),
    field({ key: 'name', label: 'Name', required: true }),
    field({ key: 'zip', label: 'ZIP', pattern: ZIP, patternError: 'Bad ZIP' }),
    field({ key: 'code', label: 'Code', pattern: '^[A-Z]+$' }),
    field({ key: 'hidden', label: 'Hidden', required: true, enabled: false, pattern: '^x$' }),
  ];

  it.each<[string, Record<string, IntakeAnswerValue>, string[]]>([
    ['nothing answered', {}, ['Agree', 'Name']],
    ['an unticked box and a blank text', { agree: false, name: '   ' }, ['Agree', 'Name']],
    ['a text in a checkbox and a tick in a text field', { agree: 'yes', name: true }, ['Agree', 'Name']],
    ['both answered', { agree: true, name: 'Ana' }, []],
  ])('missing required: %s', (_name, given, missing) => {
    expect(missingRequiredFields(fields, answers(given))).toEqual(missing);
  });

  it.each<[string, IntakeField, IntakeAnswerValue | undefined, string | undefined]>([
    ['a match', field({ key: 'z', pattern: ZIP }), '12345', undefined],
    ['a leading space is tested as typed', field({ key: 'z', pattern: ZIP, patternError: 'Bad ZIP' }), ' 12345', 'Bad ZIP'],
    ['no message falls back to the label', field({ key: 'z', label: 'ZIP', pattern: ZIP }), 'abc', 'ZIP is not in the expected format'],
    ['patterns are case-sensitive', field({ key: 'z', pattern: '^[A-Z]+$' }), 'abc', 'z is not in the expected format'],
    ['an empty answer is not tested', field({ key: 'z', pattern: ZIP }), '', undefined],
    ['a missing answer is not tested', field({ key: 'z', pattern: ZIP }), undefined, undefined],
    ['a checkbox is never tested', field({ key: 'z', type: 'checkbox', pattern: '^x$' }), true, undefined],
    ['a stored 201-character pattern tests nothing', field({ key: 'z', pattern: `^${'a'.repeat(199)}$` }), 'b', undefined],
    ['a stored lone parenthesis tests nothing', field({ key: 'z', pattern: '(' }), 'b', undefined],
    // the measured case: 30 characters took seconds before the rule
    ['a stored nested repeat tests nothing', field({ key: 'z', pattern: '^(a+)+$' }), `${'a'.repeat(30)}!`, undefined],
    ['an answer at the length limit is tested', field({ key: 'z', pattern: '^a+$' }), 'a'.repeat(MAX_PATTERNED_ANSWER_LENGTH), undefined],
    [
      'a longer answer fails the pattern untested',
      field({ key: 'z', label: 'Z', pattern: '^a+$' }),
      'a'.repeat(MAX_PATTERNED_ANSWER_LENGTH + 1),
      'Z is not in the expected format',
    ],
  ])('format: %s', (_name, f, answer, expected) => {
    expect(intakeFormatError(f, answer)).toBe(expected);
  });

  it('reports missing answers before format problems, and joins every format message', () => {
    expect(intakeAnswerProblem(fields, answers({ agree: true, zip: 'x', code: 'y' }))).toEqual({ kind: 'missing', labels: ['Name'] });
    const formats = answers({ agree: true, name: 'Ana', zip: 'x', code: 'y', hidden: 'nope' });
    expect(checkIntakeFormats(fields, formats)).toEqual([
      { label: 'ZIP', message: 'Bad ZIP' },
      { label: 'Code', message: 'Code is not in the expected format' },
    ]);
    expect(intakeAnswerProblem(fields, formats)).toEqual({ kind: 'format', message: 'Bad ZIP Code is not in the expected format' });
    expect(intakeAnswerProblem(fields, answers({ agree: true, name: 'Ana', zip: '12345' }))).toBeUndefined();
  });

  it('collects trimmed texts and ticks of enabled fields only', () => {
    const collected = collectIntakeAnswers(fields, answers({ agree: true, name: '  Ana ', zip: ' 12345', code: '  ', hidden: 'x' }));
    expect(JSON.parse(JSON.stringify(collected))).toEqual({ agree: true, name: 'Ana', zip: '12345' });
  });

  it.each<[string, Record<string, IntakeAnswerValue>]>([
    ['nothing answered', {}],
    ['only blanks, an unticked box and a disabled field', { agree: false, name: ' ', hidden: 'x' }],
  ])('collects nothing at all when %s', (_name, given) => {
    expect(collectIntakeAnswers(fields, answers(given))).toBeUndefined();
  });

  it.each<[string, unknown, [string, IntakeAnswerValue][]]>([
    [
      'texts and booleans are kept; numbers and null dropped',
      { a: 'x', b: true, c: 3, d: null, e: false, f: {} },
      [
        ['a', 'x'],
        ['b', true],
        ['e', false],
      ],
    ],
    ['JSON text', '{"a":"x"}', [['a', 'x']]],
    ['an array', ['x'], []],
    ['JSON text of an array', '["x"]', []],
    ['text that does not parse', '{"a":', []],
    ['a number', 5, []],
    ['nothing', undefined, []],
  ])('reads stored answers: %s', (_name, raw, expected) => {
    expect([...parseIntakeAnswers(raw)]).toEqual(expected);
  });

  it('treats keys such as __proto__ and constructor as plain keys', () => {
    const stored = '{"__proto__":"polluted?","constructor":"c","toString":true}';
    const read = parseIntakeAnswers(stored);
    expect([...read]).toEqual([
      ['__proto__', 'polluted?'],
      ['constructor', 'c'],
      ['toString', true],
    ]);
    // definitions read from storage do not go through the key rule, so hostile keys can reach here
    const hostile = parseIntakeFields([
      { key: '__proto__', label: 'Proto', type: 'text', required: true },
      { key: 'constructor', label: 'Ctor', type: 'text', required: true },
      { key: 'hasOwnProperty', label: 'Own', type: 'checkbox', required: true },
    ]);
    expect(hostile).toHaveLength(3);
    expect(missingRequiredFields(hostile, new Map())).toEqual(['Proto', 'Ctor', 'Own']);
    const collected = collectIntakeAnswers(hostile, read.set('hasOwnProperty', true));
    expect(collected && Object.getPrototypeOf(collected)).toBeNull();
    expect(collected && Object.keys(collected)).toEqual(['__proto__', 'constructor', 'hasOwnProperty']);
    expect(({} as Record<string, unknown>)['polluted']).toBeUndefined();
    const roundTrip = parseIntakeAnswers(JSON.stringify(collected));
    expect(roundTrip.get('__proto__')).toBe('polluted?');
    expect(roundTrip.get('hasOwnProperty')).toBe(true);
  });

  it.each<[IntakeAnswerValue, string]>([
    [true, 'Yes'],
    [false, 'No'],
    ['Maybe', 'Maybe'],
  ])('shows %j as %j', (value, shown) => {
    expect(yesNo(value)).toBe(shown);
  });
});

// The service refuses and skips the same patterns; both read these vectors.
describe('nested repeats', () => {
  const { patterns } = JSON.parse(readFileSync(join(import.meta.dirname, '../../testdata/intake/patterns.json'), 'utf8')) as {
    patterns: { pattern: string; nested: boolean }[];
  };
  it.each(patterns.map((p) => [p.pattern, p.nested] as const))('%s: %s', (pattern, nested) => {
    expect(() => new RegExp(pattern)).not.toThrow();
    expect(hasNestedRepeat(pattern)).toBe(nested);
  });

  it('no preset holds one', () => {
    for (const p of [...PATTERN_PRESETS, ...INTAKE_FIELD_PRESETS]) if (p.pattern) expect(hasNestedRepeat(p.pattern)).toBe(false);
  });
});
