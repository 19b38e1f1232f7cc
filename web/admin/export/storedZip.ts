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

export function writeStoredZip(entries: readonly ZipTextEntry[]): Uint8Array<ArrayBuffer> {
  if (entries.length >= MAX_ENTRIES) throw new Error(ZIP_TOO_LARGE_TEXT);
  const utf8 = new TextEncoder();
  const items = entries.map((e) => {
    const name = utf8.encode(e.name);
    const data = utf8.encode(e.text);
    return { name, data, crc: crc32(data) };
  });
  const dataBytes = items.reduce((n, i) => n + 30 + i.name.length + i.data.length, 0);
  const directoryBytes = items.reduce((n, i) => n + 46 + i.name.length, 0);
  const total = dataBytes + directoryBytes + 22;
  if (total > MAX_BYTES) throw new Error(ZIP_TOO_LARGE_TEXT);

  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  let at = 0;
  const u16 = (v: number) => {
    view.setUint16(at, v, true);
    at += 2;
  };
  const u32 = (v: number) => {
    view.setUint32(at, v >>> 0, true);
    at += 4;
  };
  const bytes = (b: Uint8Array) => {
    out.set(b, at);
    at += b.length;
  };

  const offsets: number[] = [];
  for (const item of items) {
    offsets.push(at);
    u32(LOCAL_HEADER);
    u16(VERSION);
    u16(0); // flags
    u16(0); // stored
    u16(0); // time
    u16(0); // date
    u32(item.crc);
    u32(item.data.length);
    u32(item.data.length);
    u16(item.name.length);
    u16(0); // extra
    bytes(item.name);
    bytes(item.data);
  }
  const directoryStart = at;
  items.forEach((item, i) => {
    u32(CENTRAL_HEADER);
    u16(VERSION); // made by
    u16(VERSION); // needed
    u16(0); // flags
    u16(0); // stored
    u16(0); // time
    u16(0); // date
    u32(item.crc);
    u32(item.data.length);
    u32(item.data.length);
    u16(item.name.length);
    u16(0); // extra
    u16(0); // comment
    u16(0); // disk
    u16(0); // internal attributes
    u32(0); // external attributes
    u32(offsets[i] ?? 0);
    bytes(item.name);
  });
  const directorySize = at - directoryStart;
  u32(END_OF_DIRECTORY);
  u16(0);
  u16(0);
  u16(items.length);
  u16(items.length);
  u32(directorySize);
  u32(directoryStart);
  u16(0); // comment
  return out;
}
