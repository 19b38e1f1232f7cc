import { describe, expect, it } from 'vitest';
import { parseReturnSpec, serializeReturnSpec, splitReturnList, type ReturnSpec } from './whatToReturn';

const EMPTY = { recordTypes: [], dateRange: {}, formats: [] };

describe('parseReturnSpec', () => {
  it.each<[string, unknown, ReturnType<typeof parseReturnSpec>]>([
    ['text that does not parse', '{"recordTypes":', EMPTY],
    ['an array', '[{"recordTypes":["maps"]}]', EMPTY],
    ['a number', 7, EMPTY],
    ['nothing', undefined, EMPTY],
    [
      'JSON text, members cleaned',
      '{"instructions":"  logs only ","recordTypes":[" maps","",3,"maps","logs"],"dateRange":{"from":"2026-01-01","to":" "},"formats":["PDF"],"exclusions":"  "}',
      { instructions: 'logs only', recordTypes: ['maps', 'logs'], dateRange: { from: '2026-01-01' }, formats: ['PDF'] },
    ],
    [
      'an object with a broken range and a list that is not one',
      { recordTypes: 'maps', dateRange: ['2026-01-01'], exclusions: 'no personnel notes' },
      { ...EMPTY, exclusions: 'no personnel notes' },
    ],
  ])('%s', (_name, raw, expected) => {
    expect(parseReturnSpec(raw)).toEqual(expected);
  });
});

describe('serializeReturnSpec', () => {
  it.each<[string, ReturnSpec, string | undefined, ReturnSpec | undefined]>([
    ['only instructions gives nothing to store', { instructions: 'everything' }, 'incident reports', undefined],
    ['blank members count as empty', { recordTypes: [' ', ''], dateRange: { from: ' ' }, exclusions: '  ' }, undefined, undefined],
    [
      'repeats dropped in first-seen order, given instructions win',
      { instructions: 'own', recordTypes: ['maps', 'logs', 'maps'] },
      '  given ',
      { instructions: 'given', recordTypes: ['maps', 'logs'] },
    ],
    [
      'a lone date bound is enough; the stored form keeps its own instructions',
      { instructions: ' own ', dateRange: { to: '2026-03-31' } },
      undefined,
      { instructions: 'own', dateRange: { to: '2026-03-31' } },
    ],
  ])('%s', (_name, wanted, instructions, expected) => {
    expect(serializeReturnSpec(wanted, instructions)).toEqual(expected);
  });

  it('round-trips through its JSON text', () => {
    const wanted = serializeReturnSpec({
      recordTypes: splitReturnList('maps, logs, maps'),
      formats: splitReturnList('PDF\nnative files'),
      dateRange: { from: '2026-01-01', to: '2026-02-01' },
      exclusions: 'no personnel notes',
    });
    expect(parseReturnSpec(JSON.stringify(wanted))).toEqual({ ...wanted });
  });
});

describe('splitReturnList', () => {
  it.each<[string, string[]]>([
    ['maps, logs, maps', ['maps', 'logs']],
    ['incident reports\r\ndispatch logs,,  ,', ['incident reports', 'dispatch logs']],
    ['', []],
  ])('%j', (text, expected) => {
    expect(splitReturnList(text)).toEqual(expected);
  });
});
