import { describe, expect, it } from 'vitest';
import { cutToHandoff, isReadableText, TEXT_HANDOFF_LIMIT } from './readableText';

const visible = (n: number) => 'a'.repeat(n);

describe('the readable-text test', () => {
  it.each([
    ['39 visible characters, all printable', visible(39), false],
    ['40 visible characters', visible(40), true],
    ['40 visible characters spread over whitespace', visible(20) + ' \n\t '.repeat(30) + visible(20), true],
    ['exactly 85% printable', visible(85) + '\u0001'.repeat(15), true],
    ['just under 85% printable', visible(84) + '\u0001'.repeat(16), false],
    ['Latin-1 letters and beyond count as printable', 'é'.repeat(30) + '€'.repeat(30), true],
    ['C1 controls do not', visible(40) + '\u0085'.repeat(40), false],
    ['only the first 4,000 characters are looked at', visible(4000) + '\u0000'.repeat(10_000), true],
    ['noise in the first 4,000 characters fails it', '\u0000'.repeat(700) + visible(3300) + visible(10_000), false],
    ['empty', '', false],
  ])('%s', (_case, text, readable) => {
    expect(isReadableText(text)).toBe(readable);
  });

  it('hands on at most 200,000 characters', () => {
    expect(cutToHandoff(visible(TEXT_HANDOFF_LIMIT + 5)).length).toBe(TEXT_HANDOFF_LIMIT);
    expect(cutToHandoff('short')).toBe('short');
  });
});
