import { describe, expect, it } from 'vitest';
import type { IntakeField } from '../intake/intakeFields';
import { checkPortalForm, type PortalFormValues } from './portalForm';
import { portalText, type PortalTextKey } from './portalStrings';

const t = (key: PortalTextKey) => portalText('en', key);
const field = (key: string, extra: Partial<IntakeField> = {}): IntakeField => ({
  key,
  label: key.toUpperCase(),
  type: 'text',
  required: false,
  enabled: true,
  order: 0,
  ...extra,
});
const values = (extra: Partial<PortalFormValues> = {}): PortalFormValues => ({
  slug: 'town',
  name: 'Pat Doe',
  email: '',
  requesterType: '',
  requestText: 'Plough logs',
  answers: new Map(),
  captchaToken: 'tok',
  ...extra,
});

describe('checkPortalForm', () => {
  it.each([
    ['a name of spaces only', { name: '   ' }, true, false],
    ['no request text', { requestText: '\n' }, false, true],
    ['neither', { name: '', requestText: '' }, true, true],
  ])('flags %s and shows the missing-fields message', (_, extra, invalidName, invalidRequest) => {
    expect(checkPortalForm(values(extra), [], t)).toEqual({
      ok: false,
      message: 'Please enter your name and describe the records you want.',
      invalidName,
      invalidRequest,
      invalidEmail: false,
    });
  });

  it.each(['en', 'en-simple', 'es'] as const)('marks a mistyped e-mail in %s, before the challenge is spent', (locale) => {
    const said = (key: PortalTextKey) => portalText(locale, key);
    expect(checkPortalForm(values({ email: 'pat at example.org', captchaToken: '' }), [], said)).toEqual({
      ok: false,
      message: said('portal.error.email'),
      invalidName: false,
      invalidRequest: false,
      invalidEmail: true,
    });
    expect(said('portal.error.email')).not.toBe(portalText('en', 'portal.error.missingFields'));
  });

  const fields = [
    field('address', { required: true }),
    field('consent', { type: 'checkbox', required: true, label: 'Consent' }),
    field('dept', { type: 'select', required: true, options: ['Police'] }),
    field('zip', { pattern: '^\\d{5}$', patternError: 'ZIP must be five digits' }),
    field('off', { required: true, enabled: false }),
  ];
  it.each([
    ['every required field empty, in field order', new Map(), 'Please fill in the required fields: ADDRESS, Consent, DEPT'],
    [
      'an unticked box and a list at its first option',
      new Map<string, string | boolean>([
        ['address', 'x'],
        ['consent', false],
        ['dept', ''],
      ]),
      'Please fill in the required fields: Consent, DEPT',
    ],
    [
      'a pattern that does not match',
      new Map<string, string | boolean>([
        ['address', 'x'],
        ['consent', true],
        ['dept', 'Police'],
        ['zip', '123'],
      ]),
      'ZIP must be five digits',
    ],
  ])('refuses %s', (_, answers, message) => {
    expect(checkPortalForm(values({ answers }), fields, t)).toMatchObject({ ok: false, message, invalidName: false, invalidRequest: false });
  });

  it('stops at the captcha only once everything else passes', () => {
    expect(checkPortalForm(values({ captchaToken: '' }), [], t)).toMatchObject({ ok: false, message: 'Please complete the verification challenge.' });
  });

  it('leaves out what was not given and sends the trimmed rest', () => {
    expect(checkPortalForm(values({ name: ' Pat ', answers: new Map([['zip', '']]) }), fields.slice(3), t)).toEqual({
      ok: true,
      submission: { slug: 'town', requesterName: 'Pat', sourceText: 'Plough logs', captchaToken: 'tok' },
    });
    const full = checkPortalForm(
      values({ slug: '', email: ' pat@example.org ', requesterType: 'media', answers: new Map([['zip', '12345']]) }),
      fields.slice(3),
      t,
    );
    expect(full).toEqual({
      ok: true,
      submission: {
        requesterName: 'Pat Doe',
        sourceText: 'Plough logs',
        captchaToken: 'tok',
        requesterEmail: 'pat@example.org',
        requesterType: 'media',
        customFieldsJson: '{"zip":"12345"}',
      },
    });
  });
});
