// A ZIP of stored (uncompressed) entries: local headers with the bytes, the central
// directory, the end record. No dates, extra fields, comments or ZIP64, so the package
// is the same bytes for the same texts.
import { crc32 } from '../../review/redaction/checksums';

export interface ZipTextEntry {
  name: string;
  text: string;
}

const LOCAL_HEADER = 0x04034b50;
const CENTRAL_HEADER = 0x02014b50;
const END_OF_DIRECTORY = 0x06054b50;
const VERSION = 20;
// without ZIP64 every size and offset is a 32-bit number and the count a 16-bit one
const MAX_BYTES = 0xffffffff;
const MAX_ENTRIES = 0xffff;

export const ZIP_TOO_LARGE_TEXT = 'The export is too large for one ZIP file.';

/** An entry whose text comes in pieces, read in order and encoded one at a time. */
export interface ZipChunkedEntry {
  name: string;
  chunks: Iterable<string>;
}

/** Little-endian fields into a new array: [width in bytes, value] pairs, then trailing bytes. */
function record(fields: readonly (readonly [2 | 4, number])[], tail: Uint8Array = new Uint8Array(0)): Uint8Array<ArrayBuffer> {
  const size = fields.reduce((n, [w]) => n + w, 0);
  const out = new Uint8Array(size + tail.length);
  const view = new DataView(out.buffer);
  let at = 0;
  for (const [width, value] of fields) {
    if (width === 2) view.setUint16(at, value, true);
    else view.setUint32(at, value >>> 0, true);
    at += width;
  }
  out.set(tail, at);
  return out;
}

/**
 * The stored ZIP as a list of byte parts (for a Blob), the same bytes `writeStoredZip`
 * gives for the joined texts: each entry's pieces are encoded as they are read, so no
 * entry's text or bytes need to be held whole.
 */
export function storedZipParts(entries: readonly ZipChunkedEntry[]): Uint8Array<ArrayBuffer>[] {
  if (entries.length >= MAX_ENTRIES) throw new Error(ZIP_TOO_LARGE_TEXT);
  const utf8 = new TextEncoder();
  const parts: Uint8Array<ArrayBuffer>[] = [];
  const directory: Uint8Array<ArrayBuffer>[] = [];
  let at = 0;
  for (const entry of entries) {
    const name = utf8.encode(entry.name);
    const data: Uint8Array<ArrayBuffer>[] = [];
    let crc = 0;
    let size = 0;
    for (const chunk of entry.chunks) {
      if (chunk === '') continue;
      const bytes = utf8.encode(chunk);
      crc = crc32(bytes, crc);
      size += bytes.length;
      if (at + size > MAX_BYTES) throw new Error(ZIP_TOO_LARGE_TEXT);
      data.push(bytes);
    }
    // version, flags, stored, time, date, CRC, both sizes, name length, no extra field
    const described = [
      [2, VERSION],
      [2, 0],
      [2, 0],
      [2, 0],
      [2, 0],
      [4, crc],
      [4, size],
      [4, size],
      [2, name.length],
      [2, 0],
    ] as const;
    const local = record([[4, LOCAL_HEADER], ...described], name);
    // made by, the same fields, no comment, disk, attributes, where the local header is
    directory.push(record([[4, CENTRAL_HEADER], [2, VERSION], ...described, [2, 0], [2, 0], [2, 0], [4, 0], [4, at]], name));
    parts.push(local, ...data);
    at += local.length + size;
  }
  const directoryStart = at;
  const directorySize = directory.reduce((n, d) => n + d.length, 0);
  if (directoryStart + directorySize + 22 > MAX_BYTES) throw new Error(ZIP_TOO_LARGE_TEXT);
  const end = record([
    [4, END_OF_DIRECTORY],
    [2, 0],
    [2, 0],
    [2, entries.length],
    [2, entries.length],
    [4, directorySize],
    [4, directoryStart],
    [2, 0],
  ]);
  return [...parts, ...directory, end];
}

export function writeStoredZip(entries: readonly ZipTextEntry[]): Uint8Array<ArrayBuffer> {
  const parts = storedZipParts(entries.map((e) => ({ name: e.name, chunks: [e.text] })));
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
