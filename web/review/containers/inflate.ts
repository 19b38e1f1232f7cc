// A raw DEFLATE decoder (no zlib or gzip wrapper) for the parts of office packages. It
// decodes canonically, bit by bit against the count of codes per length, and never reads
// outside its input or writes outside its output.

const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DISTANCE_BASE = [
  1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577,
];
const DISTANCE_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];
const MAX_BITS = 15;

/** How much a stream may produce before it is refused as a likely decompression bomb. */
export interface InflateLimits {
  /** Most bytes one stream may inflate to. */
  maxOutput: number;
  /** Most output bytes per input byte consumed, checked once `ratioFloor` bytes are out. */
  maxRatio: number;
  ratioFloor: number;
}

export const DEFAULT_INFLATE_LIMITS: InflateLimits = {
  maxOutput: 128 * 1024 * 1024,
  maxRatio: 200,
  ratioFloor: 1024 * 1024,
};

/** A stream refused for its size, not for damage: callers must not treat it as a bad entry. */
export class InflateLimitError extends Error {
  override name = 'InflateLimitError';
  constructor(
    message: string,
    readonly limit: 'output' | 'ratio',
  ) {
    super(message);
  }
}

interface Huffman {
  counts: Int32Array;
  symbols: Int32Array;
}

function buildHuffman(lengths: ArrayLike<number>): Huffman {
  const counts = new Int32Array(MAX_BITS + 1);
  for (let i = 0; i < lengths.length; i++) counts[lengths[i] ?? 0]!++;
  counts[0] = 0;
  const offsets = new Int32Array(MAX_BITS + 2);
  for (let len = 1; len <= MAX_BITS; len++) offsets[len + 1] = offsets[len]! + counts[len]!;
  const symbols = new Int32Array(lengths.length);
  for (let sym = 0; sym < lengths.length; sym++) {
    const len = lengths[sym] ?? 0;
    if (len !== 0) symbols[offsets[len]!++] = sym;
  }
  return { counts, symbols };
}

const FIXED_LITERALS = buildHuffman(Array.from({ length: 288 }, (_, i) => (i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8)));
const FIXED_DISTANCES = buildHuffman(new Array<number>(30).fill(5));

class Decoder {
  private pos = 0;
  private bitBuf = 0;
  private bitCount = 0;
  private out: Uint8Array;
  private outLen = 0;

  constructor(
    private readonly input: Uint8Array,
    private readonly limits: InflateLimits,
  ) {
    this.out = new Uint8Array(Math.min(limits.maxOutput, Math.max(1024, input.length * 4)));
  }

  result(): Uint8Array {
    return this.out.slice(0, this.outLen);
  }

  bits(need: number): number {
    let val = this.bitBuf;
    while (this.bitCount < need) {
      if (this.pos >= this.input.length) throw new Error('inflate: unexpected end of input');
      val |= this.input[this.pos++]! << this.bitCount;
      this.bitCount += 8;
    }
    this.bitBuf = val >>> need;
    this.bitCount -= need;
    return val & ((1 << need) - 1);
  }

  decode(h: Huffman): number {
    let code = 0;
    let first = 0;
    let index = 0;
    for (let len = 1; len <= MAX_BITS; len++) {
      code |= this.bits(1);
      const count = h.counts[len]!;
      if (code - count < first) return h.symbols[index + (code - first)]!;
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    throw new Error('inflate: bad Huffman code');
  }

  private room(extra: number): void {
    const need = this.outLen + extra;
    if (need > this.limits.maxOutput) {
      throw new InflateLimitError(`inflate: output would exceed ${this.limits.maxOutput} bytes`, 'output');
    }
    if (need > this.limits.ratioFloor && need > this.limits.maxRatio * Math.max(1, this.pos)) {
      throw new InflateLimitError(`inflate: output grows more than ${this.limits.maxRatio} times its input — refused as a likely decompression bomb`, 'ratio');
    }
    if (need <= this.out.length) return;
    const grown = new Uint8Array(Math.min(this.limits.maxOutput, Math.max(need, this.out.length * 2)));
    grown.set(this.out.subarray(0, this.outLen));
    this.out = grown;
  }

  stored(): void {
    this.bitBuf = 0;
    this.bitCount = 0;
    if (this.pos + 4 > this.input.length) throw new Error('inflate: unexpected end of input');
    const len = this.input[this.pos]! | (this.input[this.pos + 1]! << 8);
    this.pos += 4;
    if (this.pos + len > this.input.length) throw new Error('inflate: unexpected end of input');
    this.room(len);
    this.out.set(this.input.subarray(this.pos, this.pos + len), this.outLen);
    this.outLen += len;
    this.pos += len;
  }

  codes(literals: Huffman, distances: Huffman): void {
    for (;;) {
      const sym = this.decode(literals);
      if (sym < 256) {
        this.room(1);
        this.out[this.outLen++] = sym;
      } else if (sym === 256) {
        return;
      } else {
        const li = sym - 257;
        if (li >= LENGTH_BASE.length) throw new Error('inflate: bad length code');
        const len = LENGTH_BASE[li]! + this.bits(LENGTH_EXTRA[li]!);
        const di = this.decode(distances);
        if (di >= DISTANCE_BASE.length) throw new Error('inflate: bad distance code');
        const dist = DISTANCE_BASE[di]! + this.bits(DISTANCE_EXTRA[di]!);
        if (dist > this.outLen) throw new Error('inflate: distance too far back');
        this.room(len);
        // byte by byte, so a match may overlap the bytes it is producing
        const out = this.out;
        let from = this.outLen - dist;
        const end = this.outLen + len;
        for (let to = this.outLen; to < end;) out[to++] = out[from++]!;
        this.outLen = end;
      }
    }
  }

  dynamic(): void {
    const nlen = this.bits(5) + 257;
    const ndist = this.bits(5) + 1;
    const ncode = this.bits(4) + 4;
    const codeLengths = new Array<number>(19).fill(0);
    for (let i = 0; i < ncode; i++) codeLengths[CODE_LENGTH_ORDER[i]!] = this.bits(3);
    const lencode = buildHuffman(codeLengths);
    const lengths = new Array<number>(nlen + ndist).fill(0);
    for (let i = 0; i < nlen + ndist;) {
      const sym = this.decode(lencode);
      if (sym < 16) {
        lengths[i++] = sym;
        continue;
      }
      let repeat: number;
      let value = 0;
      if (sym === 16) {
        if (i === 0) throw new Error('inflate: repeat with no previous length');
        value = lengths[i - 1]!;
        repeat = 3 + this.bits(2);
      } else if (sym === 17) {
        repeat = 3 + this.bits(3);
      } else {
        repeat = 11 + this.bits(7);
      }
      if (i + repeat > nlen + ndist) throw new Error('inflate: too many code lengths');
      while (repeat-- > 0) lengths[i++] = value;
    }
    this.codes(buildHuffman(lengths.slice(0, nlen)), buildHuffman(lengths.slice(nlen)));
  }
}

/**
 * The decompressed bytes of a raw DEFLATE stream. Damaged input throws a plain Error;
 * output past the limits throws InflateLimitError as soon as the limit is crossed.
 */
export function inflate(bytes: Uint8Array, limits: InflateLimits = DEFAULT_INFLATE_LIMITS): Uint8Array {
  const d = new Decoder(bytes, limits);
  for (let last = 0; last === 0;) {
    last = d.bits(1);
    const type = d.bits(2);
    if (type === 0) d.stored();
    else if (type === 1) d.codes(FIXED_LITERALS, FIXED_DISTANCES);
    else if (type === 2) d.dynamic();
    else throw new Error('inflate: bad block type');
  }
  return d.result();
}
