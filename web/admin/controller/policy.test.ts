import { describe, expect, it } from 'vitest';
import type { Tenant } from '../../data/models.generated';
import { INTAKE_FIELD_PRESETS } from '../../intake/intakeFields';
import { UserFacingError } from '../../kit/errors';
import { parseEscalationChain, tierDisplayOrder, type EscalationTier } from './escalation';
import { addIntakeField, addPresetField, moveIntakeField, relabelIntakeField, setFieldFormat, setHelpText } from './intakeEditing';
import {
  clonePolicy,
  isPolicyDomainDirty,
  policyDomainPatch,
  policyFromTenant,
  policySavedNotice,
  policyValuesEqual,
  rebuildCleanGroups,
  type AdminPolicy,
  type PolicyDomain,
} from './policy';

const tenant: Tenant = { id: 't1' };
const base = (): AdminPolicy => policyFromTenant(tenant);
const tier = (overdueDays: number, roles: string[] = ['rao'], ccSupervisor = false): EscalationTier => ({
  overdueDays,
  roles: new Set(roles),
  ccSupervisor,
});

function refusal(domain: PolicyDomain, change: Partial<AdminPolicy>): string | undefined {
  try {
    policyDomainPatch(domain, { ...base(), ...change });
    return undefined;
  } catch (e) {
    expect(e).toBeInstanceOf(UserFacingError);
    return (e as Error).message;
  }
}

describe('policyFromTenant', () => {
  it('fills every unusable stored value with its default', () => {
    const p = policyFromTenant({
      id: 't1',
      siblingReadRestricted: null,
      custodyMode: 'something_else',
      retentionDays: 'd45',
      reminderApproachingDays: null,
      closureDays: ['2026-07-04', '', null, '2026-12-25'],
      businessHoursOpen: '09:00:00',
    });
    expect(p).toMatchObject({
      siblingReadRestricted: false,
      custodyMode: 'something_else',
      retentionDays: 'd30',
      reminderApproachingDays: 2,
      closureDays: '2026-07-04, 2026-12-25',
      businessHoursOpen: '09:00',
      businessHoursClose: '',
      timezone: '',
      escalationRepeatDays: 1,
    });
    expect(policyFromTenant({ id: 't1' }).custodyMode).toBe('short');
  });
});

describe('policySavedNotice', () => {
  it.each([
    ['fees', undefined, 'Fees saved.'],
    ['calendar', null, 'Calendar saved.'],
    ['calendar', 0, "Calendar saved. No open request's dates moved."],
    ['calendar', 1, 'Calendar saved. The dates of 1 open request moved.'],
    ['calendar', 450, 'Calendar saved. The dates of 450 open requests moved.'],
  ] as const)('%s with %s moved', (domain, moved, text) => {
    expect(policySavedNotice(domain, moved)).toBe(text);
  });
});

describe('policyDomainPatch', () => {
  it('sends only the id and the group’s own fields', () => {
    expect(policyDomainPatch('requestTree', base())).toEqual({ id: 't1', siblingReadRestricted: false });
    expect(policyDomainPatch('custody', { ...base(), custodyMode: 'byo_s3', retentionDays: 'd90' })).toEqual({
      id: 't1',
      custodyMode: 'byo_s3',
      retentionDays: 'd90',
    });
    expect(Object.keys(policyDomainPatch('review', base()))).toEqual(['id', 'reviewEverythingDefault', 'requesterStatusPageEnabled', 'requireMfa']);
  });

  it.each([
    ['reminders', { reminderApproachingDays: 0 }, 'approaching-reminder lead must be 1–30 business days'],
    ['reminders', { reminderApproachingDays: 31 }, 'approaching-reminder lead must be 1–30 business days'],
    ['reminders', { reminderApproachingDays: 2.5 }, 'approaching-reminder lead must be 1–30 business days'],
    ['reminders', { reminderApproachingDays: Number.NaN }, 'approaching-reminder lead must be 1–30 business days'],
    [
      'fees',
      { feePolicy: { copyPerPageCents: 25, laborFreeHours: 2, laborPerHourCents: 0, postagePerItemCents: -1, feeWaiverThresholdCents: 0 } },
      'fee schedule postagePerItemCents must be a non-negative number',
    ],
    [
      'fees',
      {
        feePolicy: { copyPerPageCents: Number.POSITIVE_INFINITY, laborFreeHours: -1, laborPerHourCents: 0, postagePerItemCents: 0, feeWaiverThresholdCents: 0 },
      },
      'fee schedule copyPerPageCents must be a non-negative number',
    ],
    ['escalation', { escalationTiers: [] }, 'escalation chain needs at least one tier'],
    ['escalation', { escalationTiers: [tier(1.5)] }, 'escalation tier days must be a whole number ≥ 0 (0 = at overdue)'],
    ['escalation', { escalationTiers: [tier(-1)] }, 'escalation tier days must be a whole number ≥ 0 (0 = at overdue)'],
    ['escalation', { escalationTiers: [tier(3), tier(0), tier(3)] }, 'two escalation tiers share day 3 — give each a distinct overdue day'],
    ['escalation', { escalationTiers: [tier(0, [], false)] }, 'every escalation tier needs at least one recipient (a role or supervisor cc)'],
    ['escalation', { escalationRepeatDays: 0 }, 'escalation repeat cadence must be 1–90 days'],
    ['escalation', { escalationRepeatDays: 400 }, 'escalation repeat cadence must be 1–90 days'],
    ['calendar', { businessHoursOpen: '24:00' }, 'business hours must be blank or HH:MM (e.g. 09:00)'],
    ['calendar', { businessHoursClose: '9.00' }, 'business hours must be blank or HH:MM (e.g. 09:00)'],
    ['calendar', { closureDays: '2026-07-04 July' }, 'closure days must be YYYY-MM-DD — got "July"'],
    ['calendar', { closureDays: '2026-07-04, 2026-02-30' }, 'closure days must be YYYY-MM-DD — got "2026-02-30"'],
    ['calendar', { closureDays: '2025-02-29' }, 'closure days must be YYYY-MM-DD — got "2025-02-29"'],
    ['calendar', { businessHoursOpen: '17:00', businessHoursClose: '09:00' }, 'business hours must close later than they open (e.g. 09:00 to 17:00)'],
    ['calendar', { businessHoursOpen: '9:00', businessHoursClose: '09:00' }, 'business hours must close later than they open (e.g. 09:00 to 17:00)'],
    ['custody', { custodyMode: 'something_else' }, 'file storage must be one of the offered choices — got "something_else"'],
    ['custody', { retentionDays: 'd45.5' as AdminPolicy['retentionDays'] }, 'the delete-after time must be 30, 60 or 90 days — got "d45.5"'],
    ['calendar', { timezone: ' Mars/Olympus ' }, '"Mars/Olympus" is not a recognized time zone. Choose one from the list so deadlines compute correctly.'],
    [
      'intake',
      { intakeFields: [{ key: 'Bad', label: 'x', type: 'text', required: false, enabled: true, order: 0 }] },
      'field key "Bad" must be lowercase letters, digits, or underscores and start with a letter',
    ],
    [
      'preview',
      { supportedPreviewTypes: ['tiff'] },
      `"tiff" doesn't look like a file type. Use a full content type such as "application/pdf" or "image/tiff".`,
    ],
    ['letterhead', { letterhead: { agencyName: 'x'.repeat(201), address: '', footer: '' } }, 'agency name must be 200 characters or fewer'],
  ] as const)('%s refuses %o', (domain, change, message) => {
    expect(refusal(domain, change as Partial<AdminPolicy>)).toBe(message);
  });

  it('an escalation tier with only the supervisor copy is a recipient; tiers are stored ascending', () => {
    const patch = policyDomainPatch('escalation', { ...base(), escalationTiers: [tier(5, ['auditor', 'rao']), tier(0, [], true)], escalationRepeatDays: 7 });
    expect(patch.escalationChainJson).toEqual({
      v: 1,
      tiers: [
        { overdueDays: 0, roles: [], ccSupervisor: true },
        { overdueDays: 5, roles: ['auditor', 'rao'], ccSupervisor: false },
      ],
      repeatDays: 7,
    });
  });

  it('rounds cents and keeps the free hours as entered', () => {
    const patch = policyDomainPatch('fees', {
      ...base(),
      feePolicy: { copyPerPageCents: 25.5, laborFreeHours: 1.25, laborPerHourCents: 0, postagePerItemCents: 12.4, feeWaiverThresholdCents: 0 },
    });
    expect(patch.feeScheduleJson).toEqual({
      copyPerPageCents: 26,
      laborFreeHours: 1.25,
      laborPerHourCents: 0,
      postagePerItemCents: 12,
      feeWaiverThresholdCents: 0,
    });
  });

  it('calendar: accepts a one-digit hour and a leap day, stores blanks as null', () => {
    expect(policyDomainPatch('calendar', { ...base(), businessHoursOpen: ' 9:00 ', closureDays: '2026-07-04, 2026-12-25  2028-02-29', timezone: '' })).toEqual({
      id: 't1',
      closureDays: ['2026-07-04', '2026-12-25', '2028-02-29'],
      businessHoursOpen: '9:00',
      businessHoursClose: null,
      timezone: null,
    });
    expect(policyDomainPatch('calendar', { ...base(), businessHoursOpen: '08:30', businessHoursClose: '8:31', timezone: 'America/Detroit' })).toMatchObject({
      businessHoursClose: '8:31',
      timezone: 'America/Detroit',
    });
  });

  it('preview types with only empty rows store null; the letterhead clears when empty', () => {
    expect(policyDomainPatch('preview', { ...base(), supportedPreviewTypes: ['', ' '] })).toEqual({ id: 't1', supportedPreviewTypesJson: null });
    expect(policyDomainPatch('preview', { ...base(), supportedPreviewTypes: [' Image/TIFF ', 'application/pdf'] })).toEqual({
      id: 't1',
      supportedPreviewTypesJson: { v: 1, types: ['image/tiff'] },
    });
    expect(policyDomainPatch('letterhead', base())).toEqual({ id: 't1', letterheadJson: null, letterheadLogoJson: null });
  });
});

describe('parseEscalationChain', () => {
  const defaults = { tiers: [{ overdueDays: 0, roles: ['rao'], ccSupervisor: true }], repeatDays: 1 };
  it.each([
    ['text that is not JSON', '{nope', defaults],
    ['an empty tier list', '{"tiers":[]}', defaults],
    ['a list', '[]', defaults],
    ['tiers that are not a list', { tiers: 'x' }, defaults],
    ['only unusable tiers', { tiers: [{ overdueDays: -1, roles: [] }, { overdueDays: 1 }, null] }, defaults],
    [
      'two tiers as text, out of order',
      '{"v":1,"tiers":[{"overdueDays":3,"roles":["auditor"]},{"overdueDays":0,"roles":["rao",7],"ccSupervisor":true}],"repeatDays":2}',
      {
        tiers: [
          { overdueDays: 0, roles: ['rao'], ccSupervisor: true },
          { overdueDays: 3, roles: ['auditor'], ccSupervisor: false },
        ],
        repeatDays: 2,
      },
    ],
    [
      'days rounded down, repeat 0 as 1',
      { tiers: [{ overdueDays: 2.7, roles: ['clerk'] }], repeatDays: 0 },
      { tiers: [{ overdueDays: 2, roles: ['clerk'], ccSupervisor: false }], repeatDays: 1 },
    ],
    [
      'no upper bound on repeat',
      { tiers: [{ overdueDays: 0, roles: [] }], repeatDays: 400.9 },
      { tiers: [{ overdueDays: 0, roles: [], ccSupervisor: false }], repeatDays: 400 },
    ],
  ])('%s', (_, stored, expected) => {
    expect(parseEscalationChain(stored)).toEqual(expected);
  });

  it('a stored repeat of 400 is refused on the next save', () => {
    const p = policyFromTenant({ id: 't1', escalationChainJson: '{"tiers":[{"overdueDays":0,"roles":["rao"]}],"repeatDays":400}' });
    expect(p.escalationRepeatDays).toBe(400);
    expect(() => policyDomainPatch('escalation', p)).toThrow('escalation repeat cadence must be 1–90 days');
  });

  it('shows tiers by days but keeps their list places', () => {
    expect(tierDisplayOrder([tier(4), tier(0), tier(4), tier(1)])).toEqual([1, 3, 0, 2]);
  });
});

describe('the dirty check', () => {
  it.each([
    [Number.NaN, Number.NaN, true],
    [1, '1', false],
    [new Set(['a', 'b']), new Set(['b', 'a']), true],
    [new Set(['a']), new Set(['a', 'b']), false],
    [new Set(['a']), ['a'], false],
    [[1, 2], [2, 1], false],
    [[{ a: 1 }], [{ a: 1 }], true],
    [{ a: 1, b: undefined }, { a: 1 }, false],
    [{ a: 1 }, { b: 1 }, false],
    [undefined, null, false],
  ])('%o vs %o equal: %s', (a, b, equal) => {
    expect(policyValuesEqual(a, b)).toBe(equal);
  });

  it('marks a group only by its own fields; preview rows compare as read', () => {
    const stored = policyFromTenant({ id: 't1', supportedPreviewTypesJson: '{"v":1,"types":["image/tiff"]}' });
    const baseline = clonePolicy(stored);
    const edited: AdminPolicy = { ...stored, supportedPreviewTypes: ['image/tiff', ''], reminderApproachingDays: 5 };
    expect(isPolicyDomainDirty('preview', edited, baseline)).toBe(false);
    expect(isPolicyDomainDirty('preview', { ...stored, supportedPreviewTypes: [' IMAGE/TIFF '] }, baseline)).toBe(false);
    expect(isPolicyDomainDirty('preview', { ...stored, supportedPreviewTypes: ['image/bmp'] }, baseline)).toBe(true);
    expect(isPolicyDomainDirty('reminders', edited, baseline)).toBe(true);
    expect(isPolicyDomainDirty('fees', edited, baseline)).toBe(false);
    expect(isPolicyDomainDirty('reminders', edited, undefined)).toBe(false);
    // a tier's role set toggled back and forth is clean again
    const tiers = baseline.escalationTiers.map((t) => ({ ...t, roles: new Set([...t.roles]) }));
    expect(isPolicyDomainDirty('escalation', { ...stored, escalationTiers: tiers }, baseline)).toBe(false);
  });
});

describe('intake field editing', () => {
  it('keys new fields field, field_1, field_2 and presets by their free key, turned off', () => {
    let fields = addIntakeField(addIntakeField(addIntakeField([])));
    expect(fields.map((f) => f.key)).toEqual(['field', 'field_1', 'field_2']);
    expect(fields[2]).toMatchObject({ label: '', type: 'text', required: false, enabled: true, order: 2 });
    const phone = INTAKE_FIELD_PRESETS.find((p) => p.key === 'phone');
    if (phone === undefined) throw new Error('no phone preset');
    fields = addPresetField(addPresetField(fields, phone), phone);
    expect(fields.slice(3).map((f) => [f.key, f.enabled, f.order])).toEqual([
      ['phone', false, 3],
      ['phone_1', false, 4],
    ]);
  });

  it('a new field’s key follows its label; a stored one keeps it; duplicates are refused at save', () => {
    const stored = new Set(['mailing']);
    let fields = addIntakeField(addIntakeField([{ key: 'mailing', label: 'Mailing', type: 'text', required: false, enabled: true, order: 0 }]));
    fields = relabelIntakeField(fields, 0, 'Home address', stored);
    fields = relabelIntakeField(fields, 1, 'Phone', stored);
    fields = relabelIntakeField(fields, 2, 'Phone', stored);
    expect(fields.map((f) => [f.key, f.label])).toEqual([
      ['mailing', 'Home address'],
      ['phone', 'Phone'],
      ['phone', 'Phone'],
    ]);
    // a label that gives no key leaves the key alone
    expect(relabelIntakeField(fields, 1, '???', stored)[1]?.key).toBe('phone');
    expect(() => policyDomainPatch('intake', { ...base(), intakeFields: fields })).toThrow('two fields share the key "phone"');
  });

  it('moves within the ends, removes empty help text, keeps a field’s own format message', () => {
    const fields = addIntakeField(addIntakeField([]));
    expect(moveIntakeField(fields, 0, -1)).toEqual(fields);
    expect(moveIntakeField(fields, 1, 1)).toEqual(fields);
    expect(moveIntakeField(fields, 0, 1).map((f) => f.key)).toEqual(['field_1', 'field']);
    expect(setHelpText(setHelpText(fields, 0, 'Why'), 0, '')[0]).not.toHaveProperty('helpText');
    const own = setFieldFormat([{ ...fields[0]!, patternError: 'Mine' }], 0, 'zip')[0];
    expect(own).toMatchObject({ patternError: 'Mine' });
    expect(own?.pattern).toBeTruthy();
    expect(setFieldFormat([own!], 0, 'custom')[0]).toEqual(own);
    expect(setFieldFormat([own!], 0, 'any')[0]).not.toHaveProperty('pattern');
  });
});

describe('the portal group', () => {
  it('refuses a failing palette with every failure, and stores a passing one', () => {
    const white = { ...base(), portalBranding: { ...base().portalBranding, brandColor: '#ffffff' } };
    const message = (() => {
      try {
        policyDomainPatch('portal', white);
        return '';
      } catch (e) {
        return (e as Error).message;
      }
    })();
    expect(message.startsWith('Portal palette fails accessibility (WCAG AA): Brand color is too light for white button text')).toBe(true);
    expect(message.match(/Brand color is too light/g)).toHaveLength(4);
    expect(policyDomainPatch('portal', base())).toEqual({ id: 't1', portalBrandingJson: null });
    expect(policyDomainPatch('portal', { ...base(), portalBranding: { ...base().portalBranding, brandColor: '#102030' } })).toEqual({
      id: 't1',
      portalBrandingJson: { v: 1, brandColor: '#102030' },
    });
  });
});

describe('rebuildCleanGroups', () => {
  const stored = (over: Partial<Tenant> = {}) => policyFromTenant({ ...tenant, ...over });

  it('keeps an edited group and its baseline, and takes the stored values everywhere else', () => {
    const baseline = stored({ reminderApproachingDays: 3 });
    const policy = { ...clonePolicy(baseline), letterhead: { ...baseline.letterhead, agencyName: 'Typed, not saved' }, reminderApproachingDays: 3 };
    // the reload saw another group change on the service
    const read = stored({ reminderApproachingDays: 5, requireMfa: true, letterheadJson: JSON.stringify({ v: 1, agencyName: 'Stored elsewhere' }) });
    const next = rebuildCleanGroups({ policy, baseline }, read);
    expect(next.policy.letterhead.agencyName).toBe('Typed, not saved');
    expect(isPolicyDomainDirty('letterhead', next.policy, next.baseline)).toBe(true);
    expect(next.baseline.letterhead).toEqual(baseline.letterhead);
    expect(next.policy).toMatchObject({ reminderApproachingDays: 5, requireMfa: true });
    expect(next.baseline).toMatchObject({ reminderApproachingDays: 5, requireMfa: true });
    expect((['reminders', 'review', 'fees'] as const).map((d) => isPolicyDomainDirty(d, next.policy, next.baseline))).toEqual([false, false, false]);
    // nothing is shared with the records it came from
    next.policy.letterhead.agencyName = 'changed';
    expect(policy.letterhead.agencyName).toBe('Typed, not saved');
  });

  it('rebuilds a named group, drops a removed optional member, and starts over for another tenant or a first load', () => {
    const logo = { url: 'https://cdn.test/seal.png', key: 'k', contentType: 'image/png', size: 10 };
    const baseline = { ...stored(), letterheadLogo: logo };
    const edited: AdminPolicy = { ...clonePolicy(baseline), reminderApproachingDays: 9 };
    delete edited.letterheadLogo;
    const read = stored({ reminderApproachingDays: 4 });
    const kept = rebuildCleanGroups({ policy: edited, baseline }, read, ['reminders']);
    expect('letterheadLogo' in kept.policy).toBe(false);
    expect(kept.baseline.letterheadLogo).toEqual(logo);
    expect(kept.policy.reminderApproachingDays).toBe(4);
    expect(rebuildCleanGroups({ policy: edited, baseline }, { ...read, id: 'other' }).policy).toEqual({ ...read, id: 'other' });
    expect(rebuildCleanGroups({}, read)).toEqual({ policy: read, baseline: read });
  });
});
