// A PNG writer of its own: truecolour with alpha, no filter, the image data in stored
// (uncompressed) deflate blocks, so encoding is one linear pass and nothing but the
// pixels is written: no resolution, colour profile, text or time chunk.
import { adler32, crc32 } from './checksums';

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const MAX_STORED_BLOCK = 65_535;
const CHUNK_OVERHEAD = 12;

function writeU32(out: Uint8Array, at: number, value: number): void {
  out[at] = value >>> 24;
  out[at + 1] = (value >>> 16) & 0xff;
  out[at + 2] = (value >>> 8) & 0xff;
  out[at + 3] = value & 0xff;
}

/** Writes length, type and CRC around data already placed at `at + 8`; returns the end. */
function closeChunk(out: Uint8Array, at: number, type: string, length: number): number {
  writeU32(out, at, length);
  for (let i = 0; i < 4; i++) out[at + 4 + i] = type.charCodeAt(i);
  writeU32(out, at + 8 + length, crc32(out.subarray(at + 4, at + 8 + length)));
  return at + CHUNK_OVERHEAD + length;
}

export function encodePng(width: number, height: number, rgba: Uint8Array): Uint8Array<ArrayBuffer> {
  if (rgba.length !== width * height * 4) throw new Error(`encodePng: rgba length ${rgba.length} != ${width}x${height}x4`);
  const rowBytes = width * 4;
  const raw = height * (1 + rowBytes);
  const blocks = Math.max(1, Math.ceil(raw / MAX_STORED_BLOCK));
  const idatLength = 2 + raw + 5 * blocks + 4;
  const out = new Uint8Array(SIGNATURE.length + (CHUNK_OVERHEAD + 13) + (CHUNK_OVERHEAD + idatLength) + CHUNK_OVERHEAD);
  out.set(SIGNATURE);

  let at = SIGNATURE.length;
  writeU32(out, at + 8, width);
  writeU32(out, at + 12, height);
  out.set([8, 6, 0, 0, 0], at + 16);
  at = closeChunk(out, at, 'IHDR', 13);

  const idat = at;
  let pos = idat + 8;
  out[pos++] = 0x78;
  out[pos++] = 0x01;
  let left = raw;
  let blockLeft = 0;
  const openBlock = () => {
    const len = Math.min(left, MAX_STORED_BLOCK);
    out[pos] = len === left ? 1 : 0;
    out[pos + 1] = len & 0xff;
    out[pos + 2] = len >>> 8;
    out[pos + 3] = ~len & 0xff;
    out[pos + 4] = (~len >>> 8) & 0xff;
    pos += 5;
    blockLeft = len;
  };
  if (raw === 0) openBlock();
  let adler = 1;
  const put = (bytes: Uint8Array) => {
    for (let from = 0; from < bytes.length; ) {
      if (blockLeft === 0) openBlock();
      const n = Math.min(blockLeft, bytes.length - from);
      const piece = bytes.subarray(from, from + n);
      out.set(piece, pos);
      adler = adler32(piece, adler);
      pos += n;
      from += n;
      blockLeft -= n;
      left -= n;
    }
  };
  const filterNone = new Uint8Array(1);
  for (let y = 0; y < height; y++) {
    put(filterNone);
    put(rgba.subarray(y * rowBytes, (y + 1) * rowBytes));
  }
  writeU32(out, pos, adler);
  at = closeChunk(out, idat, 'IDAT', idatLength);

  closeChunk(out, at, 'IEND', 0);
  return out;
}
