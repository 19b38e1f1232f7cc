import { describe, expect, it } from 'vitest';
import {
  acknowledgmentApproximateDate,
  appealsOfficerName,
  composeLetter,
  composerPreview,
  composerProblem,
  dateInWords,
  defaultSubject,
  emptyComposerState,
  extensionDateCertain,
  fieldLabel,
  fillInFields,
  needsExemptions,
  previewText,
  proposedExemptionRefs,
  requestKnownValues,
  requestSummary,
  unfilledMergeField,
} from './composer';
import { BUILT_IN_EXEMPTIONS, exemptionDisplayLabel, tenantExemptionOptions } from './exemptionCatalogue';
import {
  EMPTY_LETTERHEAD,
  normalizeHttpUrl,
  parseBrandImage,
  parseLetterhead,
  serializeLetterhead,
  validateBrandImage,
  validateLetterhead,
} from './letterhead';
import { letterTemplateFor, type LetterTemplate } from './letterPack';

const template = (kind: string): LetterTemplate => {
  const t = letterTemplateFor(kind);
  if (t === undefined) throw new Error(kind);
  return t;
};

describe('composer problems, first one wins', () => {
  const ack = template('acknowledgment');
  const denial = template('denial');
  const full = { request_summary: 's', approximate_date: 'd', requester_name: 'n', received_date: 'r', request_id: 'i', rao_name: 'o' };
  it.each([
    ['no template', undefined, emptyComposerState('acknowledgment'), 'No template is available for that letter type.'],
    ['no subject (blank counts)', ack, { ...emptyComposerState('acknowledgment'), subject: '  ' }, 'Add a subject for the letter.'],
    [
      'missing fields in order of first use, blanks too',
      ack,
      { ...emptyComposerState('acknowledgment'), subject: 'S', values: { ...full, request_summary: ' ', approximate_date: '' } },
      'Fill in: Request summary, Expected answer date (YYYY-MM-DD)',
    ],
    [
      'a denial with nothing cited',
      denial,
      { ...emptyComposerState('denial'), subject: 'S', values: { ...full, appeals_officer_name: 'a', appeals_officer_address: 'b' } },
      'Pick at least one exemption to cite.',
    ],
    ['ready', ack, { ...emptyComposerState('acknowledgment'), subject: 'S', values: full }, undefined],
  ])('%s', (_, t, state, expected) => {
    expect(composerProblem({ template: t, state })).toBe(expected);
  });

  it('asks the fee estimate for its own fields and never the agency name', () => {
    const fields = fillInFields(template('fee-estimate'));
    expect(fields).toEqual(['requester_name', 'request_id', 'received_date', 'fee_amount', 'fee_basis', 'payment_instructions', 'rao_name']);
    expect(needsExemptions(template('partial-grant'))).toBe(true);
    expect(needsExemptions(template('grant'))).toBe(false);
    expect(fieldLabel('appeals_officer_address')).toBe("Appeals officer's address");
    expect(fieldLabel('rao_name')).toBe("Records officer's name");
    expect(fieldLabel('payment_instructions')).toBe('Payment instructions');
  });

  it('fills the agency name from the letterhead, and an empty letterhead leaves a field that stops sending', () => {
    const values = { requester_name: 'Ann' };
    const withHead = composeLetter({
      template: template('grant'),
      letterhead: { ...EMPTY_LETTERHEAD, agencyName: 'Village of Demo' },
      subject: ' S ',
      values,
      exemptionRefs: ['exemption-87-2-a'],
    });
    expect(withHead.body).toContain('Records Access Officer\nVillage of Demo');
    expect(withHead.subject).toBe(' S ');
    // the refs kept from a denial do not reach a grant
    expect(withHead.body).not.toContain('§87(2)(a)');
    const bare = composeLetter({ template: template('grant'), letterhead: EMPTY_LETTERHEAD, subject: 'S', values, exemptionRefs: [] });
    expect(unfilledMergeField(bare)).toContain('{{agency_name}}');
  });
});

describe('what the desk fills itself', () => {
  const ack = template('acknowledgment');
  const request = { id: 'r-1', displayId: 'REQ-2026-0104', requesterName: ' Pat Doe ', deemedReceiptDate: '2026-03-03' };

  it('fills the request, the officer and the letterhead, and asks only for the rest', () => {
    const known = requestKnownValues({ request, officerName: 'Dana Whitfield' });
    expect(known).toEqual({ requester_name: 'Pat Doe', request_id: 'REQ-2026-0104', received_date: 'March 3, 2026', rao_name: 'Dana Whitfield' });
    expect(fillInFields(ack, false, known)).toEqual(['request_summary', 'approximate_date']);
    const state = { ...emptyComposerState('acknowledgment'), subject: 'S', values: { request_summary: 'Logs', approximate_date: 'April 1, 2026' } };
    expect(composerProblem({ template: ack, state, known })).toBeUndefined();
    const letter = composerPreview({ template: ack, letterhead: { ...EMPTY_LETTERHEAD, agencyName: 'Village of Demo' }, state, known });
    expect(letter && unfilledMergeField(letter)).toBeUndefined();
    expect(letter?.body).toContain('received by this agency on March 3, 2026 and assigned reference number REQ-2026-0104.');
  });

  it.each([
    ['no officer name: the name is asked for', { request, officerName: ' ' }, ['request_summary', 'approximate_date', 'rao_name']],
    ['no reference yet: the request id stands in', { request: { ...request, displayId: null }, officerName: 'D' }, ['request_summary', 'approximate_date']],
    [
      'no received date, no name: both asked for',
      { request: { id: 'r-2' } },
      ['requester_name', 'received_date', 'request_summary', 'approximate_date', 'rao_name'],
    ],
  ])('%s', (_, input, asked) => {
    expect(fillInFields(ack, false, requestKnownValues(input))).toEqual(asked);
  });

  it('fills the appeals officer from the one active member holding the role and the letterhead address', () => {
    const denial = template('denial');
    const officer = { displayName: ' Alex Appeals ', roles: ['appeals-officer'] };
    const known = requestKnownValues({
      request,
      officerName: 'D',
      appealsOfficerName: appealsOfficerName([
        officer,
        { displayName: 'Rae', roles: ['rao'] },
        { displayName: 'Old', roles: ['appeals-officer'], status: 'deactivated' },
      ]),
      agencyAddress: ' Village Hall,\n1 Main St \n\nDemo, NY 10000 ',
    });
    expect(fillInFields(denial, false, known)).toEqual([]);
    const state = { ...emptyComposerState('denial'), subject: 'S', exemptionRefs: ['exemption-87-2-b'] };
    const letter = composerPreview({ template: denial, letterhead: { ...EMPTY_LETTERHEAD, agencyName: 'Village of Demo' }, state, known });
    expect(letter?.body).toContain('within thirty (30) days to Alex Appeals, Village Hall, 1 Main St, Demo, NY 10000. Please reference');
  });

  it.each([
    ['no appeals officer', [{ displayName: 'Rae', roles: ['rao'] }]],
    [
      'two appeals officers',
      [
        { displayName: 'A', roles: ['appeals-officer'] },
        { displayName: 'B', roles: ['rao', 'appeals-officer'], status: 'active' },
      ],
    ],
    ['the only one invited, not yet active', [{ displayName: 'A', roles: ['appeals-officer'], status: 'invited' }]],
  ])('%s: name and an empty letterhead address are left to type', (_, members) => {
    const known = requestKnownValues({ request, officerName: 'D', appealsOfficerName: appealsOfficerName(members), agencyAddress: ' ' });
    expect(fillInFields(template('denial'), false, known)).toEqual(['appeals_officer_name', 'appeals_officer_address']);
  });

  it('writes dates in words and leaves other text alone', () => {
    expect(dateInWords('2026-12-01')).toBe('December 1, 2026');
    expect(dateInWords('2026-02-30')).toBe('2026-02-30');
  });
});

describe('letterhead and brand images', () => {
  it('reads stored letterheads forgivingly and checks limits on the untrimmed text', () => {
    expect(parseLetterhead('{"agencyName":"A","address":7}')).toEqual({ agencyName: 'A', address: '', footer: '' });
    expect(parseLetterhead('[1]')).toEqual(EMPTY_LETTERHEAD);
    expect(parseLetterhead('not json')).toEqual(EMPTY_LETTERHEAD);
    expect(validateLetterhead({ agencyName: '', address: ` ${'x'.repeat(999)} `, footer: '' })).toBe('address must be 1000 characters or fewer');
    expect(serializeLetterhead({ agencyName: ' ', address: '', footer: '' })).toBeUndefined();
    expect(serializeLetterhead({ agencyName: ' A ', address: '', footer: '' })).toEqual({ agencyName: 'A', address: '', footer: '' });
  });

  it.each([
    [{ kind: 'favicon', contentType: 'image/png', size: 1 }, 'unknown branding asset kind'],
    [{ kind: 'portal-logo', contentType: 'image/bmp', size: 1 }, 'unsupported image type (PNG, JPEG, WebP, GIF, or SVG only)'],
    [{ kind: 'portal-logo', contentType: 'image/png', size: Number.NaN }, 'missing or invalid file size'],
    [{ kind: 'portal-logo', contentType: 'image/png', size: 0 }, 'file is empty'],
    [{ kind: 'portal-logo', contentType: 'image/png', size: 5_242_880 }, undefined],
    [{ kind: 'portal-logo', contentType: 'image/png', size: 5_242_881 }, 'image exceeds the 5 MiB limit'],
  ])('brand image %j', (input, expected) => {
    expect(validateBrandImage(input)).toBe(expected);
  });

  it('keeps only http(s) image addresses', () => {
    expect(parseBrandImage('{"url":"javascript:alert(1)"}')).toBeUndefined();
    expect(parseBrandImage({ url: ' HTTPS://x/y.png ', contentType: 'text/html', size: -1 })).toEqual({
      url: 'HTTPS://x/y.png',
      key: '',
      contentType: '',
      size: 0,
    });
    expect(normalizeHttpUrl(`https://${'a'.repeat(2041)}`)).toBeUndefined();
  });
});

describe('the exemption catalogue', () => {
  it('has the sixteen built-in rows with their letter wording, then the active tenant rows', () => {
    expect(BUILT_IN_EXEMPTIONS).toHaveLength(16);
    expect(BUILT_IN_EXEMPTIONS[6]).toMatchObject({ id: '87-2-g-deliberative', paragraphRef: 'exemption-87-2-g', source: 'attorney-pack' });
    expect(BUILT_IN_EXEMPTIONS[6]?.letterParagraph).toContain('§87(2)(g)');
    const rows = tenantExemptionOptions([
      { id: 'off', label: 'Off', citation: 'X', active: false },
      { id: 'kept', label: 'Local law', citation: 'Code §1', notes: '' },
    ]);
    expect(rows).toEqual([{ id: 'kept', label: 'Local law', citation: 'Code §1', source: 'tenant-authored' }]);
    const byId = new Map([...BUILT_IN_EXEMPTIONS, ...rows].map((r) => [r.id, r]));
    expect(exemptionDisplayLabel('kept', byId)).toBe('Code §1 — Local law');
    expect(exemptionDisplayLabel('gone', byId)).toBe('gone');
  });

  it('proposes the paragraphs of the reasons on record, once each, and nothing for a reason without letter wording', () => {
    const own = tenantExemptionOptions([{ id: 'ord-9', label: 'Local', citation: 'Code §9' }]);
    const options = [...BUILT_IN_EXEMPTIONS, ...own];
    const g = BUILT_IN_EXEMPTIONS[6]?.id ?? '';
    const b = BUILT_IN_EXEMPTIONS[1]?.id ?? '';
    expect(proposedExemptionRefs([g, 'ord-9', b, g, 'unknown'], options)).toEqual(['exemption-87-2-g', 'exemption-87-2-b']);
  });

  it("cites an agency's own exemption that has letter wording in a denial, after the pack's", () => {
    const own = tenantExemptionOptions([
      { id: 'ord-12', label: 'Local ordinance', citation: 'Code §12', letterParagraph: 'The material is exempt under Village Code §12.' },
      { id: 'blank', label: 'No wording', citation: 'Code §13', letterParagraph: '   ' },
    ]);
    expect(own.map((o) => o.paragraphRef)).toEqual(['agency:ord-12', undefined]);
    const state = { ...emptyComposerState('denial'), subject: 'S', exemptionRefs: ['exemption-87-2-b', 'agency:ord-12', 'agency:blank'] };
    const letter = composerPreview({
      template: letterTemplateFor('denial'),
      letterhead: EMPTY_LETTERHEAD,
      state,
      exemptionOptions: [...BUILT_IN_EXEMPTIONS, ...own],
    });
    const body = letter?.body ?? '';
    expect(body).toContain('§87(2)(b) and §89(2).');
    expect(body.indexOf('§89(2).')).toBeLessThan(body.indexOf('The material is exempt under Village Code §12.'));
    expect(body).not.toContain('{{exemption_paragraphs}}');
    // without the catalogue the agency's ref cites nothing
    expect(composerPreview({ template: letterTemplateFor('denial'), letterhead: EMPTY_LETTERHEAD, state })?.body).not.toContain('Village Code');
  });
});

it.each([
  ['extension', ' 2027-02-01 ', '2027-02-01'],
  ['extension', '2027-02-30', undefined],
  ['extension', 'February 1, 2027', undefined],
  ['acknowledgment', '2027-02-01', undefined],
] as const)('a %s letter with revised date %j extends the clock to %s', (kind, revised, dateCertain) => {
  expect(extensionDateCertain({ templateKind: kind, values: { revised_date: revised } })).toBe(dateCertain);
});

it('prints a date typed for the clock in words, while the clock still gets the date', () => {
  const values = { revised_date: ' 2027-01-15 ', received_date: '2026-12-10', extension_reason: 'the records are archived' };
  const letter = composeLetter({ template: template('extension'), letterhead: EMPTY_LETTERHEAD, subject: 'S', values, exemptionRefs: [] });
  expect(letter.body).toContain('on or about January 15, 2027.');
  expect(letter.body).toContain('received on December 10, 2026.');
  expect(extensionDateCertain({ templateKind: 'extension', values })).toBe('2027-01-15');
});

it.each([
  ['acknowledgment', ' 2027-02-01 ', '2027-02-01', 'February 1, 2027'],
  ['acknowledgment', 'early February', undefined, 'early February'],
  ['acknowledgment', '2027-02-30', undefined, '2027-02-30'],
  ['extension', '2027-02-01', undefined, undefined],
] as const)('a %s letter promising %j acknowledges on the clock with %s and prints %s', (kind, typed, approximateDate, printed) => {
  expect(acknowledgmentApproximateDate({ templateKind: kind, values: { approximate_date: typed } })).toBe(approximateDate);
  const template = letterTemplateFor(kind);
  if (template === undefined || printed === undefined) return;
  const { body } = composeLetter({ template, letterhead: EMPTY_LETTERHEAD, subject: 's', values: { approximate_date: typed }, exemptionRefs: [] });
  expect(body).toContain(`on or about ${printed}.`);
});

describe('what the composer fills in and shows', () => {
  it('restates the request on one line, cut at a word, and starts the subject from the letter and reference', () => {
    expect(requestSummary('  All police logs\nfor March.  ')).toBe('All police logs for March.');
    const long = `${'word '.repeat(80)}end`;
    const summary = requestSummary(long);
    expect(summary.endsWith('word…')).toBe(true);
    expect(summary.length).toBeLessThanOrEqual(301);
    expect(defaultSubject('acknowledgment', ' REQ-2026-0101 ')).toBe('Acknowledgment of FOIL request — REQ-2026-0101');
    expect(defaultSubject('denial', '')).toBe('Request denied');
  });

  it('shows a field still to fill as a marked blank with its label; a campaign keeps each request’s own fields', () => {
    expect(previewText('on or about {{ approximate_date }}. Ref {{request_id}}')).toBe(
      'on or about [Expected answer date (YYYY-MM-DD) — to fill in]. Ref [Request reference — to fill in]',
    );
    expect(previewText('Ref {{request_id}}, {{fee_basis}}', true)).toBe('Ref {{request_id}}, [How the fee is reckoned — to fill in]');
  });
});
