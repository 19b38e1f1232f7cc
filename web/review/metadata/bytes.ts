// Bounds-checked byte reads: every read outside the buffer gives undefined, so a
// walk over hostile bytes ends instead of reading past its end.

export type ByteOrder = 'big' | 'little';

export function u8(bytes: Uint8Array, offset: number): number | undefined {
  return offset >= 0 && offset < bytes.length ? bytes[offset] : undefined;
}

export function u16(bytes: Uint8Array, offset: number, order: ByteOrder = 'big'): number | undefined {
  if (!fits(bytes, offset, 2)) return undefined;
  const a = bytes[offset] ?? 0;
  const b = bytes[offset + 1] ?? 0;
  return order === 'big' ? (a << 8) | b : (b << 8) | a;
}

export function u32(bytes: Uint8Array, offset: number, order: ByteOrder = 'big'): number | undefined {
  if (!fits(bytes, offset, 4)) return undefined;
  const b = [0, 1, 2, 3].map((i) => bytes[offset + i] ?? 0);
  const [b0 = 0, b1 = 0, b2 = 0, b3 = 0] = order === 'big' ? b : b.reverse();
  // multiplication keeps the top byte unsigned
  return b0 * 0x1000000 + ((b1 << 16) | (b2 << 8) | b3);
}

/** True when `length` bytes starting at `offset` lie inside the buffer. */
export function fits(bytes: Uint8Array, offset: number, length: number): boolean {
  return Number.isInteger(offset) && offset >= 0 && length >= 0 && offset + length <= bytes.length;
}

/** One character per byte, from `start` up to (not including) `end`, clamped to the buffer. */
export function byteText(bytes: Uint8Array, start = 0, end = bytes.length): string {
  const from = Math.max(0, start);
  const to = Math.min(bytes.length, end);
  let text = '';
  // chunks keep the argument list of fromCharCode small
  for (let i = from; i < to; i += 8192) {
    text += String.fromCharCode(...bytes.subarray(i, Math.min(to, i + 8192)));
  }
  return text;
}

/** True when the bytes at `offset` are the ASCII characters of `ascii`. */
export function startsWithAscii(bytes: Uint8Array, offset: number, ascii: string): boolean {
  if (!fits(bytes, offset, ascii.length)) return false;
  for (let i = 0; i < ascii.length; i += 1) {
    if (bytes[offset + i] !== ascii.charCodeAt(i)) return false;
  }
  return true;
}
