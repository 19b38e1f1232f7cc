import { describe, expect, it } from 'vitest';
import type { ExemptionOption } from './exemptionCatalogue';
import { AI_DRAFT_DISCLAIMER, draftToComposerState, parseDraftProvenance, parseLetterDraft, readComposerPrefill } from './letterDraft';

const row = (id: string, paragraphRef?: string): ExemptionOption => ({
  id,
  label: id,
  citation: id,
  source: 'attorney-pack',
  ...(paragraphRef !== undefined && { paragraphRef }),
});

describe('parseLetterDraft and parseDraftProvenance', () => {
  it('reads a malformed draft as the empty draft with the default disclaimer', () => {
    for (const stored of ['{not json', '[1]', null, 7]) {
      expect(parseLetterDraft(stored)).toEqual({ v: 1, templateKind: 'custom', subject: '', body: '', citedExemptionIds: [], disclaimer: AI_DRAFT_DISCLAIMER });
    }
    expect(parseLetterDraft({ templateKind: 'grant', citedExemptionIds: ['a', '', 3, 'b'], disclaimer: '' })).toMatchObject({
      templateKind: 'grant',
      citedExemptionIds: ['a', 'b'],
      disclaimer: AI_DRAFT_DISCLAIMER,
    });
  });

  it('has provenance only with both a model and a prompt version', () => {
    expect(parseDraftProvenance('{"modelId":"m","promptVersion":"1"}')).toEqual({ modelId: 'm', promptVersion: '1', confidence: 0 });
    expect(parseDraftProvenance({ modelId: 'm', promptVersion: '', confidence: 0.5 })).toBeUndefined();
    expect(parseDraftProvenance('nope')).toBeUndefined();
  });
});

describe('draftToComposerState', () => {
  const catalogue = [row('g', 'exemption-87-2-g'), row('g-again', 'exemption-87-2-g'), row('b', 'exemption-87-2-b'), row('no-paragraph')];

  it('opens a custom draft on an acknowledgment with its subject and no values or body', () => {
    const draft = { ...parseLetterDraft({ templateKind: 'custom', subject: 'Your request', body: 'Dear Pat' }) };
    expect(draftToComposerState(draft, catalogue)).toEqual({ templateKind: 'acknowledgment', subject: 'Your request', values: {}, exemptionRefs: [] });
  });

  it('maps cited ids to paragraph refs once each, in citation order, dropping unknown ids', () => {
    const draft = parseLetterDraft({ templateKind: 'partial-grant', citedExemptionIds: ['b', 'g', 'missing', 'g-again', 'no-paragraph'] });
    expect(draftToComposerState(draft, catalogue)).toMatchObject({ templateKind: 'partial-grant', exemptionRefs: ['exemption-87-2-b', 'exemption-87-2-g'] });
  });
});

describe('readComposerPrefill', () => {
  const good = { templateKind: 'denial', subject: 'S', values: { requester_name: 'Pat' }, exemptionRefs: ['exemption-87-2-b'] };

  it('accepts a well-formed prefill under letterComposerPrefill', () => {
    expect(readComposerPrefill({ letterComposerPrefill: good, other: 1 })).toEqual(good);
  });

  it.each<[string, unknown]>([
    ['no state', null],
    ['a state without the entry', { something: good }],
    ['the prefill itself, not the state', good],
    ['an entry that is not an object', { letterComposerPrefill: 'denial' }],
    ['an unknown letter kind', { letterComposerPrefill: { ...good, templateKind: 'custom' } }],
    ['a subject that is not text', { letterComposerPrefill: { ...good, subject: 3 } }],
    ['values holding a number', { letterComposerPrefill: { ...good, values: { requester_name: 'Pat', fee_amount: 5 } } }],
    ['values as an array', { letterComposerPrefill: { ...good, values: ['Pat'] } }],
    ['missing values', { letterComposerPrefill: { ...good, values: undefined } }],
    ['refs that are not all text', { letterComposerPrefill: { ...good, exemptionRefs: ['a', 1] } }],
    ['refs that are not a list', { letterComposerPrefill: { ...good, exemptionRefs: 'a' } }],
  ])('ignores %s', (_name, state) => expect(readComposerPrefill(state)).toBeUndefined());
});
