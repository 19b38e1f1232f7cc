import { describe, expect, it } from 'vitest';
import {
  AI_FEATURE_KINDS,
  DEFAULT_AI_CONFIG,
  DELIVERY_METHODS,
  aiConfigOf,
  isAiKindEnabled,
  parseAiConfig,
  type AiConfig,
  type AiFeatureKind,
} from './aiConfig';

const on = (...kinds: AiFeatureKind[]): AiConfig['kinds'] => Object.fromEntries(kinds.map((k) => [k, true]));

describe('parseAiConfig', () => {
  it.each<[string, unknown, AiConfig]>([
    ['nothing stored', undefined, DEFAULT_AI_CONFIG],
    ['null', null, DEFAULT_AI_CONFIG],
    ['text that is not JSON', '{"enabled": true', DEFAULT_AI_CONFIG],
    ['an empty text', '', DEFAULT_AI_CONFIG],
    ['a JSON array', '[{"enabled":true}]', DEFAULT_AI_CONFIG],
    ['an array object', [{ enabled: true }], DEFAULT_AI_CONFIG],
    ['JSON text of a number', '1', DEFAULT_AI_CONFIG],
    ['JSON text of a text', '"enabled"', DEFAULT_AI_CONFIG],
    [
      'JSON text, with a text pii switch dropped',
      '{"v":1,"enabled":true,"kinds":{"pii":"true","routing":true}}',
      { v: 1, enabled: true, kinds: on('routing') },
    ],
    ['an already parsed object', { v: 1, enabled: true, kinds: { 'intake-draft': true, exemption: 1 } }, { v: 1, enabled: true, kinds: on('intake-draft') }],
    [
      'unknown kinds and false switches dropped',
      { enabled: true, kinds: { routing: false, 'mind-reading': true, Routing: true, pii: true } },
      { v: 1, enabled: true, kinds: on('pii') },
    ],
    ['kinds as a list of names', { enabled: true, kinds: ['routing'] }, { v: 1, enabled: true, kinds: {} }],
    ['enabled stored as text', { enabled: 'true', kinds: { routing: true } }, { v: 1, enabled: false, kinds: on('routing') }],
    ['a finite route threshold', { enabled: false, routeThreshold: 0.85 }, { v: 1, enabled: false, kinds: {}, routeThreshold: 0.85 }],
    ['a text route threshold', { routeThreshold: '0.85' }, DEFAULT_AI_CONFIG],
    ['a missing version', { enabled: true, kinds: { routing: true } }, { v: 1, enabled: true, kinds: on('routing') }],
    ['another version', { v: 2, enabled: true, kinds: { routing: true } }, { v: 1, enabled: true, kinds: on('routing') }],
  ])('%s', (_name, stored, expected) => {
    expect(parseAiConfig(stored)).toEqual(expected);
  });

  it('ignores kinds that are inherited rather than stored', () => {
    const kinds: Record<string, unknown> = Object.create({ routing: true }) as Record<string, unknown>;
    const config = parseAiConfig({ enabled: true, kinds });
    expect(isAiKindEnabled(config, 'routing')).toBe(false);
  });

  it('survives JSON that names __proto__ as a member', () => {
    const config = parseAiConfig('{"enabled":true,"kinds":{"__proto__":{"routing":true}}}');
    expect(isAiKindEnabled(config, 'routing')).toBe(false);
  });
});

describe('isAiKindEnabled', () => {
  it('needs both the master switch and the kind', () => {
    const all = on(...AI_FEATURE_KINDS);
    for (const kind of AI_FEATURE_KINDS) {
      expect(isAiKindEnabled({ v: 1, enabled: true, kinds: all }, kind)).toBe(true);
      expect(isAiKindEnabled({ v: 1, enabled: false, kinds: all }, kind)).toBe(false);
      expect(isAiKindEnabled({ v: 1, enabled: true, kinds: {} }, kind)).toBe(false);
    }
  });

  it('turns on only routing for a record with a text pii switch', () => {
    const config = parseAiConfig({ enabled: true, kinds: { pii: 'yes', routing: true } });
    expect(AI_FEATURE_KINDS.filter((k) => isAiKindEnabled(config, k))).toEqual(['routing']);
  });
});

describe('aiConfigOf', () => {
  it.each<[string, Parameters<typeof aiConfigOf>[0], boolean]>([
    ['no tenant record', undefined, false],
    ['a null tenant record', null, false],
    ['a tenant without settings', { aiConfigJson: null }, false],
    ['a tenant with text settings', { aiConfigJson: '{"enabled":true,"kinds":{"intake-draft":true}}' }, true],
    ['a tenant whose settings arrive parsed', { aiConfigJson: { enabled: true, kinds: { 'intake-draft': true } } }, true],
    ['a tenant with broken settings', { aiConfigJson: 'not json' }, false],
  ])('%s', (_name, tenant, intakeDraft) => {
    expect(isAiKindEnabled(aiConfigOf(tenant), 'intake-draft')).toBe(intakeDraft);
  });
});

describe('value lists', () => {
  it('keep their stored spellings and order', () => {
    expect(AI_FEATURE_KINDS).toEqual([
      'classification',
      'exemption',
      'pii',
      'letter-draft',
      'routing-below-gate',
      'campaign-membership',
      'routing',
      'intake-draft',
    ]);
    expect(DELIVERY_METHODS).toEqual(['electronic', 'paper', 'inspection', 'pickup', 'other']);
  });
});
