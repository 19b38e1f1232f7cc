import { createCanvas, loadImage } from '@napi-rs/canvas';
import { crc32 as zlibCrc32, inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { adler32, crc32, sha256Hex } from './checksums';
import { encodePng } from './png';

const IEND = [0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130];

/** Each chunk's type and data, checking every CRC against zlib's. */
function chunks(png: Uint8Array): { type: string; data: Uint8Array }[] {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const out: { type: string; data: Uint8Array }[] = [];
  for (let at = 8; at < png.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    expect(view.getUint32(at + 8 + length), `CRC of ${type}`).toBe(zlibCrc32(png.subarray(at + 4, at + 8 + length)));
    out.push({ type, data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return out;
}

describe('checksums', () => {
  it('agree with the published values and with zlib, also when continued', () => {
    const bytes = new TextEncoder().encode('Wikipedia');
    expect(crc32(new TextEncoder().encode('IEND'))).toBe(0xae426082);
    expect(adler32(bytes)).toBe(0x11e60398);
    const big = Uint8Array.from({ length: 100_000 }, (_, i) => (i * 7919) & 0xff);
    expect(crc32(big)).toBe(zlibCrc32(big));
    expect(crc32(big.subarray(3000), crc32(big.subarray(0, 3000)))).toBe(crc32(big));
    expect(adler32(big.subarray(70_000), adler32(big.subarray(0, 70_000)))).toBe(adler32(big));
  });

  it('hashes with SHA-256 as lower-case hex', async () => {
    expect(await sha256Hex(new TextEncoder().encode('abc'))).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });
});

describe('encodePng', () => {
  it('writes a 1 x 1 raster byte for byte: one row of 5 bytes in one final stored block', () => {
    expect([...encodePng(1, 1, new Uint8Array([200, 30, 40, 255]))]).toEqual([
      137,
      80,
      78,
      71,
      13,
      10,
      26,
      10,
      0,
      0,
      0,
      13,
      73,
      72,
      68,
      82,
      0,
      0,
      0,
      1,
      0,
      0,
      0,
      1,
      8,
      6,
      0,
      0,
      0,
      31,
      21,
      196,
      137,
      0,
      0,
      0,
      16,
      73,
      68,
      65,
      84,
      120,
      1,
      1,
      5,
      0,
      250,
      255,
      0,
      200,
      30,
      40,
      255,
      4,
      206,
      2,
      14,
      107,
      80,
      255,
      27,
      ...IEND,
    ]);
  });

  it('splits more than 65,535 bytes of rows into stored blocks, only the last final, and round-trips', async () => {
    const [width, height] = [200, 100];
    const rgba = Uint8Array.from({ length: width * height * 4 }, (_, i) => (i % 4 === 3 ? 255 : (i * 31) & 0xff));
    const png = encodePng(width, height, rgba);
    expect([...png.subarray(png.length - 12)]).toEqual(IEND);
    const found = chunks(png);
    expect(found.map((c) => c.type)).toEqual(['IHDR', 'IDAT', 'IEND']);
    const zlib = found[1]!.data;
    // first block: not final, 65,535 bytes; the second starts right after it and is final
    expect([...zlib.subarray(0, 7)]).toEqual([0x78, 0x01, 0, 0xff, 0xff, 0, 0]);
    expect([...zlib.subarray(7 + 65_535, 7 + 65_535 + 5)]).toEqual([1, ...[80_100 - 65_535, 0xffff - (80_100 - 65_535)].flatMap((n) => [n & 0xff, n >> 8])]);
    const rows = inflateSync(zlib);
    expect(rows.length).toBe(height * (1 + width * 4));
    expect([...rows.subarray(801, 802)]).toEqual([0]);
    expect(new Uint8Array(rows.subarray(802, 1602))).toEqual(rgba.subarray(800, 1600));

    // a real decoder reads the same pixels back
    const image = await loadImage(Buffer.from(png));
    const ctx = createCanvas(width, height).getContext('2d');
    ctx.drawImage(image, 0, 0);
    expect(new Uint8Array(ctx.getImageData(0, 0, width, height).data.buffer)).toEqual(rgba);
  });

  it('writes an empty image as one empty final stored block, and refuses a buffer of the wrong size', () => {
    const zlib = chunks(encodePng(0, 0, new Uint8Array()))[1]!.data;
    expect([...zlib]).toEqual([0x78, 0x01, 1, 0, 0, 255, 255, 0, 0, 0, 1]);
    expect(() => encodePng(2, 2, new Uint8Array(15))).toThrow('encodePng: rgba length 15 != 2x2x4');
  });
});
