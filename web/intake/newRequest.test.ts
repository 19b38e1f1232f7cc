import { describe, expect, it } from 'vitest';
import { tenantBusinessCalendar } from '../data/tenantCache';
import type { IntakeField } from './intakeFields';
import {
  agencyFieldsMessage,
  applyPrefill,
  deadlinePreview,
  emptyIntakeForm,
  fieldCount,
  formIsSaveable,
  isRequesterEmail,
  REQUESTER_EMAIL_PROBLEM,
  saveReason,
  saveBlockedText,
  saveBlockers,
  nearDuplicateSummary,
  newRequestClock,
  newRequestFields,
  requestReference,
  type IntakeForm,
} from './newRequest';

const calendar = tenantBusinessCalendar(null);

function form(over: Partial<IntakeForm> = {}): IntakeForm {
  return {
    ...emptyIntakeForm({ receivedDate: '2025-03-03', receivedTime: '10:15' }),
    requesterName: 'Pat Doe',
    sourceText: 'All overtime records',
    ...over,
  };
}

const field = (key: string, over: Partial<IntakeField> = {}): IntakeField => ({
  key,
  label: key.toUpperCase(),
  type: 'text',
  required: false,
  enabled: true,
  order: 0,
  ...over,
});

describe('request reference', () => {
  it.each([
    ['2025-06-01', 1, 'REQ-2025-0101'],
    ['2025-06-01', 0, 'REQ-2025-0100'],
    ['2025-06-01', 9899, 'REQ-2025-9999'],
    ['2025-06-01', 9900, 'REQ-2025-10000'],
    // numbered in the year it was received, whenever it is saved
    ['2024-12-31', 7, 'REQ-2024-0107'],
  ])('%s with counter %i reads %s', (date, n, expected) => {
    expect(requestReference(date, n)).toBe(expected);
  });
});

describe('what makes the form saveable', () => {
  it.each<[string, Partial<IntakeForm>, string[]]>([
    ['complete', {}, []],
    ['blank name', { requesterName: '   ' }, ['Requester name']],
    ['blank request text', { sourceText: '\n ' }, ['What are they asking for?']],
    ['a day that does not exist', { receivedDate: '2025-02-30' }, ['Received date']],
    ['a date in another form', { receivedDate: '3/3/2025' }, ['Received date']],
    ['time with one hour digit', { receivedTime: '9:15' }, ['Time']],
    ['time with seconds', { receivedTime: '09:15:00' }, ['Time']],
    ['hour out of range', { receivedTime: '24:00' }, ['Time']],
    [
      'all of it',
      { requesterName: '', sourceText: '', receivedDate: '', receivedTime: '' },
      ['Requester name', 'What are they asking for?', 'Received date', 'Time'],
    ],
  ])('%s', (_name, over, blockers) => {
    const f = form(over);
    expect(saveBlockers(f)).toEqual(blockers);
    expect(formIsSaveable(f)).toBe(blockers.length === 0);
    if (over.receivedDate || over.receivedTime) expect(deadlinePreview(f, calendar)).toBeUndefined();
  });

  // the service's own rule, so a save it would refuse never takes a number or a profile
  it.each<[string, boolean]>([
    ['pat@example.org', true],
    ['pat@localhost', true],
    ['Pat.O’Neil+foil@example.org', true],
    ['pat example.org', false],
    ['pat@', false],
    ['@example.org', false],
    ['pat@@example.org', false],
    ['a@b@example.org', false],
    ['pat @example.org', false],
    ['pat@exam\tple.org', false],
    [`${'a'.repeat(310)}@example.org`, false],
  ])('the requester e-mail %j is usable: %s', (email, usable) => {
    expect(isRequesterEmail(email)).toBe(usable);
    expect(saveReason(form({ requesterEmail: ` ${email} ` }))).toBe(usable ? undefined : REQUESTER_EMAIL_PROBLEM);
  });

  it('lets a form without an e-mail be saved, and names the missing fields before a bad e-mail', () => {
    expect(saveReason(form({ requesterEmail: '' }))).toBeUndefined();
    expect(saveReason(form({ requesterName: '', requesterEmail: 'nope' }))).toBe('Fill in “Requester name” to save this request.');
  });

  it.each([
    [['Time'], 'Fill in “Time” to save this request.'],
    [['Requester name', 'Time'], 'Fill in “Requester name” and “Time” to save this request.'],
    [['Requester name', 'What are they asking for?', 'Time'], 'Fill in “Requester name”, “What are they asking for?” and “Time” to save this request.'],
  ])('says why saving is blocked: %j', (blockers, text) => {
    expect(saveBlockedText(blockers)).toBe(text);
  });
});

describe('deadline preview', () => {
  it('shows the first reply due and the deemed receipt from the engine', () => {
    const preview = deadlinePreview(form(), calendar);
    const clock = newRequestClock(calendar, { date: '2025-03-03', minutes: 615 });
    expect(preview).toEqual({ firstReplyDue: clock.initialResponseDue?.date, deemedReceiptDate: '2025-03-03' });
    expect(preview?.firstReplyDue).toBe('2025-03-10');
  });

  it('moves an arrival after hours to the next business day', () => {
    // Friday evening: officially received on Monday
    expect(deadlinePreview(form({ receivedDate: '2025-03-07', receivedTime: '18:30' }), calendar)?.deemedReceiptDate).toBe('2025-03-10');
  });
});

describe('agency field checks before saving', () => {
  const fields = [
    field('case_no', { required: true }),
    field('zip', { pattern: '^\\d{5}$', patternError: 'ZIP must be five digits.' }),
    field('badge', { required: true }),
    field('ward', { required: true }),
  ];
  it.each<[string, Record<string, string | boolean>, string | undefined]>([
    ['two of three required missing, in field order', { badge: 'x' }, 'Please fill in the required fields: CASE_NO, WARD.'],
    ['a missing answer hides a format problem', { case_no: 'A', badge: 'b', zip: '12' }, 'Please fill in the required field: WARD.'],
    ['format problems once nothing is missing', { case_no: 'A', badge: 'b', ward: '3', zip: '12' }, 'ZIP must be five digits.'],
    ['all good', { case_no: 'A', badge: 'b', ward: '3', zip: '12345' }, undefined],
  ])('%s', (_name, answers, expected) => {
    expect(agencyFieldsMessage(fields, new Map(Object.entries(answers)))).toBe(expected);
  });
});

describe('create call fields', () => {
  const clock = newRequestClock(calendar, { date: '2025-03-03', minutes: 615 });
  const base = { fields: [field('case_no')], displayId: 'REQ-2025-0101', arrivalAt: '2025-03-03T15:15:00.000Z', clock };

  it('carries the trimmed texts, the clock and its dates', () => {
    const args = newRequestFields({
      ...base,
      form: form({ requesterName: ' Pat ', requesterEmail: ' pat@example.org ', sourceText: ' text ', answers: new Map([['case_no', ' A-1 ']]) }),
      requesterId: 'r1',
    });
    expect(args).toMatchObject({
      displayId: 'REQ-2025-0101',
      status: 'intake',
      requesterName: 'Pat',
      requesterEmail: 'pat@example.org',
      requesterId: 'r1',
      requesterType: 'citizen',
      channel: 'email',
      sourceText: 'text',
      deemedReceiptDate: '2025-03-03',
      initialResponseDue: '2025-03-10',
      clockEventsJson: '[]',
      appealed: false,
      customFieldsJson: '{"case_no":"A-1"}',
    });
    expect(JSON.parse(args.clockStateJson as string)).toEqual(clock);
  });

  it('leaves out what is not there: e-mail, requester, answers, dates the clock lacks', () => {
    const args = newRequestFields({
      ...base,
      form: form({ requesterEmail: ' ' }),
      clock: { ...clock, substantiveResponseDue: undefined, appealWindowEnds: undefined },
    });
    for (const key of ['requesterEmail', 'requesterId', 'customFieldsJson', 'substantiveResponseDue', 'appealWindowEnds']) expect(args).not.toHaveProperty(key);
    expect(args.initialResponseDue).toBe('2025-03-10');
  });
});

describe('small texts', () => {
  it('counts near-identical requests and names the first three', () => {
    expect(nearDuplicateSummary(['REQ-2025-0101'])).toEqual({ counted: '1 near-identical request', references: 'REQ-2025-0101' });
    expect(nearDuplicateSummary(['A', 'B', 'C', 'D'])).toEqual({ counted: '4 near-identical requests', references: 'A, B, C…' });
    expect(fieldCount(1)).toBe('1 field');
    expect(fieldCount(5)).toBe('5 fields');
  });

  it('a prefill replaces only the values it has', () => {
    const f = applyPrefill(form(), { requesterEmail: 'a@b.org', channel: 'mail', receivedDate: undefined });
    expect(f).toMatchObject({ requesterName: 'Pat Doe', requesterEmail: 'a@b.org', channel: 'mail', receivedDate: '2025-03-03' });
  });
});
