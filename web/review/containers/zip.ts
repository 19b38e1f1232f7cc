// Reads the entries of a ZIP package through its central directory. Only the entries a
// name test accepts are decompressed; stored entries are slices of the input, not copies.
import { DEFAULT_INFLATE_LIMITS, InflateLimitError, inflate, type InflateLimits } from './inflate';

const LOCAL_HEADER = 0x04034b50;
const CENTRAL_HEADER = 0x02014b50;
const END_OF_DIRECTORY = 0x06054b50;
const END_RECORD_SIZE = 22;
const END_RECORD_SEARCH = 65_536;

export interface ZipLimits extends InflateLimits {
  /** Most bytes all deflated entries of one package may inflate to together. */
  maxTotalOutput: number;
}

export const DEFAULT_ZIP_LIMITS: ZipLimits = { ...DEFAULT_INFLATE_LIMITS, maxTotalOutput: 256 * 1024 * 1024 };

const u16 = (b: Uint8Array, at: number) => (b[at] ?? 0) | ((b[at + 1] ?? 0) << 8);
const u32 = (b: Uint8Array, at: number) => (u16(b, at) | (u16(b, at + 2) << 16)) >>> 0;
const has32 = (b: Uint8Array, at: number, sig: number) => at >= 0 && at + 4 <= b.length && u32(b, at) === sig;

export function isZip(bytes: Uint8Array): boolean {
  return has32(bytes, 0, LOCAL_HEADER);
}

function findEndRecord(bytes: Uint8Array): number {
  const start = bytes.length - END_RECORD_SIZE;
  for (let at = start; at >= 0 && at > start - END_RECORD_SEARCH; at--) {
    if (has32(bytes, at, END_OF_DIRECTORY)) return at;
  }
  return -1;
}

/**
 * Entry name → bytes for every entry the test accepts and that could be read. A damaged
 * entry is skipped; a package that inflates past the limits throws InflateLimitError.
 */
export function readZipEntries(bytes: Uint8Array, accept: (name: string) => boolean, limits: ZipLimits = DEFAULT_ZIP_LIMITS): Map<string, Uint8Array> {
  const entries = new Map<string, Uint8Array>();
  const end = findEndRecord(bytes);
  if (end < 0) return entries;
  const total = u16(bytes, end + 10);
  let at = u32(bytes, end + 16);
  let inflated = 0;
  for (let n = 0; n < total && at + 46 <= bytes.length && has32(bytes, at, CENTRAL_HEADER); n++) {
    const method = u16(bytes, at + 10);
    const compressedSize = u32(bytes, at + 20);
    const nameLength = u16(bytes, at + 28);
    const localOffset = u32(bytes, at + 42);
    const name = String.fromCharCode(...bytes.subarray(at + 46, at + 46 + nameLength));
    at += 46 + nameLength + u16(bytes, at + 30) + u16(bytes, at + 32);

    if (!accept(name) || !has32(bytes, localOffset, LOCAL_HEADER)) continue;
    const dataStart = localOffset + 30 + u16(bytes, localOffset + 26) + u16(bytes, localOffset + 28);
    const data = bytes.subarray(Math.min(dataStart, bytes.length), Math.min(dataStart + compressedSize, bytes.length));
    if (method === 0) {
      entries.set(name, data);
    } else if (method === 8) {
      const budget = Math.min(limits.maxOutput, limits.maxTotalOutput - inflated);
      try {
        const out = inflate(data, { ...limits, maxOutput: budget });
        inflated += out.length;
        entries.set(name, out);
      } catch (failure) {
        if (failure instanceof InflateLimitError) {
          if (failure.limit === 'output' && budget < limits.maxOutput) {
            throw new InflateLimitError(`ZIP package inflates past ${limits.maxTotalOutput} bytes — refused as a likely decompression bomb`, 'output');
          }
          throw failure;
        }
        // a damaged entry is skipped; the others are still read
      }
    }
  }
  return entries;
}
