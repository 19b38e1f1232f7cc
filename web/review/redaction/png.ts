// A PNG writer of its own: truecolour with alpha, no filter, the image data in stored
// (uncompressed) deflate blocks, so encoding is one linear pass and nothing but the
// pixels is written: no resolution, colour profile, text or time chunk.
import { adler32, crc32 } from './checksums';

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const MAX_STORED_BLOCK = 65_535;
const CHUNK_OVERHEAD = 12;
const FILTER_NONE = new Uint8Array(1);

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

/** Adler-32 of the filtered rows: each row's filter byte 0, then its bytes. */
function rowsAdler(rgba: Uint8Array, rowBytes: number, height: number): number {
  let adler = 1;
  for (let y = 0; y < height; y++) {
    adler = adler32(FILTER_NONE, adler);
    adler = adler32(rgba.subarray(y * rowBytes, (y + 1) * rowBytes), adler);
  }
  return adler;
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
  // stored blocks cut the filtered rows every 65,535 bytes, wherever that falls in a row
  const stride = rowBytes + 1;
  for (let block = 0; block < blocks; block++) {
    const from = block * MAX_STORED_BLOCK;
    const len = Math.min(MAX_STORED_BLOCK, raw - from);
    out[pos] = block === blocks - 1 ? 1 : 0;
    out[pos + 1] = len & 0xff;
    out[pos + 2] = len >>> 8;
    out[pos + 3] = ~len & 0xff;
    out[pos + 4] = (~len >>> 8) & 0xff;
    pos += 5;
    for (let r = from, end = from + len; r < end;) {
      const y = Math.floor(r / stride);
      const rowEnd = Math.min(end, (y + 1) * stride);
      // a row's first byte is its filter type, 0 (none): already zero in the new buffer
      const start = Math.max(r, y * stride + 1);
      const src = y * rowBytes + (start - y * stride - 1);
      out.set(rgba.subarray(src, src + (rowEnd - start)), pos + (start - r));
      pos += rowEnd - r;
      r = rowEnd;
    }
  }
  const adler = rowsAdler(rgba, rowBytes, height);
  writeU32(out, pos, adler);
  at = closeChunk(out, idat, 'IDAT', idatLength);

  closeChunk(out, at, 'IEND', 0);
  return out;
}
