import { constants, deflateRawSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { deflateBomb } from './fixtures/deflateBomb';
import { InflateLimitError, inflate } from './inflate';

const text = new TextEncoder().encode(
  Array.from({ length: 400 }, (_, i) => `<w:p><w:r><w:t>Line ${i} of the minutes, with ${'abc'.repeat(i % 7)}</w:t></w:r></w:p>`).join(''),
);
const noise = Uint8Array.from({ length: 70_000 }, (_, i) => (i * 2654435761) >>> 24);
const blockType = (stream: Uint8Array) => ((stream[0] ?? 0) >> 1) & 3;

describe('inflate', () => {
  it.each([
    ['stored', noise, { level: 0 }, 0],
    ['fixed', text, { strategy: constants.Z_FIXED }, 1],
    ['dynamic', text, {}, 2],
    ['an empty input, fixed', new Uint8Array(), {}, 1],
    ['a run that overlaps its own match', new Uint8Array(5000).fill(7), { strategy: constants.Z_FIXED }, 1],
  ])('decodes %s blocks as zlib wrote them', (_case, raw, options, type) => {
    const stream = new Uint8Array(deflateRawSync(raw, options));
    expect(blockType(stream)).toBe(type);
    expect(inflate(stream)).toEqual(raw);
  });

  it.each([
    ['a block of type 3', new Uint8Array([0x07]), 'inflate: bad block type'],
    // dynamic block whose only code-length code is "0": a "1" bit matches nothing
    ['a bit pattern that matches no code', new Uint8Array([0x05, 0x00, 0x00, 0x02, 0xf0, 0xff, 0xff]), 'inflate: bad Huffman code'],
    ['input that ends before the final block', new Uint8Array(deflateRawSync(text)).subarray(0, 200), 'inflate: unexpected end of input'],
    // fixed block opening with a match of distance 1 and nothing yet written
    ['a distance before the start of the output', new Uint8Array([0x03, 0x02, 0x00]), 'inflate: distance too far back'],
  ])('fails on %s', (_case, stream, message) => {
    expect(() => inflate(stream)).toThrow(message);
  });

  it('refuses a bomb that would inflate to gigabytes once its ratio gives it away', () => {
    const bomb = deflateBomb(4_200_000); // about 1 MB of input for 1.08 GB of output
    expect(bomb.length).toBeLessThan(1_100_000);
    expect(() => inflate(bomb)).toThrow(InflateLimitError);
    expect(() => inflate(bomb)).toThrow(/grows more than 200 times its input/);
    // the same stream, cut to a few matches, is a valid stream: the refusal is the limit's
    expect(inflate(deflateBomb(10)).length).toBe(1 + 2580);
    expect(() => inflate(deflateBomb(10_000), { maxOutput: 1_000_000, maxRatio: 2000, ratioFloor: 0 })).toThrow(/exceed 1000000 bytes/);
  });
});
