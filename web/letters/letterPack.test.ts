import { describe, expect, it } from 'vitest';
import { NY_FOIL_PACK } from '../deadlines/nyFoilPack';
import {
  exemptionParagraph,
  isLetterPackDraft,
  joinExemptionParagraphs,
  LETTER_KINDS,
  letterTemplateFor,
  letterTemplates,
  mergeFieldNames,
  NY_FOIL_LETTER_PACK,
  renderLetter,
  renderMergeFields,
} from './letterPack';

describe('the built-in letter pack', () => {
  it('has nine templates in letter-kind order, sixteen paragraphs and two changelog entries', () => {
    expect(letterTemplates().map((t) => t.kind)).toEqual(LETTER_KINDS);
    expect(letterTemplates().every((t) => t.key === t.kind)).toBe(true);
    expect(NY_FOIL_LETTER_PACK.exemptionParagraphs.map((p) => p.ref)).toEqual('abcdefghijklmnop'.split('').map((l) => `exemption-87-2-${l}`));
    expect(NY_FOIL_LETTER_PACK.changelog.map((c) => [c.version, c.date])).toEqual([
      ['0.0.0', '2026-06-13'],
      ['0.0.0', '2026-06-14'],
    ]);
    expect(isLetterPackDraft()).toBe(true);
  });

  it('pairs with the statute pack both ways, and every exemption of the law has its paragraph', () => {
    expect(NY_FOIL_LETTER_PACK.pairsWith).toBe(NY_FOIL_PACK.id);
    expect(NY_FOIL_PACK.letterTemplatePack).toBe(`${NY_FOIL_LETTER_PACK.id}@${NY_FOIL_LETTER_PACK.version}`);
    for (const e of NY_FOIL_PACK.exemptions) expect(exemptionParagraph(e.paragraphRef)?.citation).toBe(e.citation);
  });

  it('uses the 25 merge fields, in order of first use across the templates', () => {
    const all: string[] = [];
    for (const t of letterTemplates()) for (const n of mergeFieldNames(t.body)) if (!all.includes(n)) all.push(n);
    expect(all).toEqual([
      'requester_name',
      'received_date',
      'request_id',
      'request_summary',
      'approximate_date',
      'rao_name',
      'agency_name',
      'extension_reason',
      'revised_date',
      'delivery_method',
      'fee_statement',
      'exemption_paragraphs',
      'appeals_officer_name',
      'appeals_officer_address',
      'record_description',
      'retention_period',
      'retention_basis',
      'date_window',
      'search_description',
      'fee_amount',
      'fee_basis',
      'payment_instructions',
      'appeal_received_date',
      'appeal_determination',
      'appeal_reasoning',
    ]);
  });

  it('writes the acknowledgment word for word, paragraphs apart and the closing lines together', () => {
    const body = letterTemplateFor('acknowledgment')?.body ?? '';
    const paragraphs = body.split('\n\n');
    expect(paragraphs[0]).toBe('Dear {{requester_name}},');
    expect(paragraphs[2]).toBe('Your request seeks: {{request_summary}}');
    expect(paragraphs.at(-1)).toBe('Sincerely,\n{{rao_name}}\nRecords Access Officer\n{{agency_name}}');
    expect(letterTemplateFor('appeal-determination')?.body.endsWith('{{appeals_officer_name}}\nFOIL Appeals Officer\n{{agency_name}}')).toBe(true);
    expect(letterTemplateFor('no-records-found')?.body).toContain('received on {{received_date}}, which sought: {{record_description}}.');
  });
});

describe('the merge', () => {
  it.each([
    ['a value fills its field', 'Hi {{name}}!', { name: 'Ann' }, 'Hi Ann!'],
    ['spaces inside the braces', '{{ agency_name }}', { agency_name: 'Village' }, 'Village'],
    ['an empty value leaves the placeholder as written', 'A {{ fee_statement }} B', { fee_statement: '' }, 'A {{ fee_statement }} B'],
    ['a missing value leaves it too', 'A {{fee_statement}}', {}, 'A {{fee_statement}}'],
    ['a value is not merged again', '{{a}}', { a: '{{b}}', b: 'x' }, '{{b}}'],
    ['nothing is escaped', '{{a}}', { a: '<b>&</b>' }, '<b>&</b>'],
    ['names with dots and hyphens', '{{x.y-z}}', { 'x.y-z': '1' }, '1'],
    ['no own-property confusion', '{{constructor}}', {}, '{{constructor}}'],
  ])('%s', (_, body, values, expected) => {
    expect(renderMergeFields(body, values)).toBe(expected);
  });

  it('joins cited paragraphs in the order ticked and drops unknown refs', () => {
    const g = exemptionParagraph('exemption-87-2-g')?.body ?? '';
    const b = exemptionParagraph('exemption-87-2-b')?.body ?? '';
    expect(joinExemptionParagraphs(['exemption-87-2-g', 'nope', 'exemption-87-2-b'])).toBe(`${g}\n\n${b}`);
    expect(exemptionParagraph('')).toBeUndefined();
    const denial = letterTemplateFor('denial');
    if (denial === undefined) throw new Error('no denial');
    const text = renderLetter(denial, ['exemption-87-2-g', 'exemption-87-2-b'], {});
    expect(text).toContain(`below:\n\n${g}\n\n${b}\n\nYou have the right`);
    expect(renderLetter(denial, ['exemption-87-2-g'], { exemption_paragraphs: 'typed' })).toContain('below:\n\ntyped\n\n');
  });
});
