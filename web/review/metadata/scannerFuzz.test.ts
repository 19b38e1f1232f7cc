import { describe, expect, it } from 'vitest';
import { ascii, bytesOf, exifSegment, iptcSegment, jpeg, png, pngChunk, pngText, rationals, tiff, xmpSegment } from './fixtures/craft';
import { scanHiddenInfo, type HiddenInfoKind } from './hiddenInfo';

// A fixed seed keeps a failure reproducible.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const exifBlock = tiff('II', {
  ifd0: [ascii(315, 'Jane Ortiz')],
  exif: [ascii(305, 'Tool')],
  gps: [rationals('II', 2, [40, 1], [42, 1], [4614, 100])],
  ifd1: [ascii(256, 'x')],
});

const SEEDS: [HiddenInfoKind, Uint8Array][] = [
  ['image', jpeg(exifSegment(exifBlock), xmpSegment('<x:xmpmeta><dc:creator><rdf:li>A</rdf:li></dc:creator></x:xmpmeta>'), iptcSegment([[2, 80, 'B']]))],
  ['image', png(pngText('tEXt', 'Author', 'x'), pngChunk('eXIf', [...exifBlock]), pngChunk('IDAT', [0]))],
  ['image', exifBlock],
  ['pdf', bytesOf('%PDF-1.4 << /Author <FEFF004A> /Title (a\\(b\\)) /Creator (x >> <x:xmpmeta><dc:creator><rdf:li>C')],
];

const PREFIXES = [[0xff, 0xd8, 0xff, 0xe1], [137, 80, 78, 71, 13, 10, 26, 10], [0x49, 0x49, 42, 0], [0x4d, 0x4d, 0, 42], [...bytesOf('%PDF /Author (')]];

function expectSound(bytes: Uint8Array, kind: HiddenInfoKind) {
  const surface = scanHiddenInfo(bytes, kind);
  const ids = surface.fields.map((f) => f.id);
  expect(new Set(ids).size).toBe(ids.length);
}

describe('scanner on damaged input', () => {
  it('survives every truncation of the crafted files', () => {
    for (const [kind, bytes] of SEEDS) {
      for (let length = 0; length <= bytes.length; length += 1) expectSound(bytes.subarray(0, length), kind);
    }
  });

  it('survives random byte changes to the crafted files', () => {
    const next = random(7);
    for (let round = 0; round < 1500; round += 1) {
      const entry = SEEDS[round % SEEDS.length];
      if (entry === undefined) continue;
      const [kind, seed] = entry;
      const bytes = seed.slice();
      const changes = 1 + Math.floor(next() * 8);
      for (let i = 0; i < changes; i += 1) bytes[Math.floor(next() * bytes.length)] = Math.floor(next() * 256);
      expectSound(bytes, kind);
    }
  });

  it('survives random bytes behind each format signature', () => {
    const next = random(11);
    for (let round = 0; round < 1500; round += 1) {
      const prefix = PREFIXES[round % PREFIXES.length] ?? [];
      const body = Array.from({ length: Math.floor(next() * 600) }, () => Math.floor(next() * 256));
      const bytes = Uint8Array.from([...prefix, ...body]);
      expectSound(bytes, 'image');
      expectSound(bytes, 'pdf');
    }
  });
});
