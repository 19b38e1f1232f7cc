import { fits, u16, u32, byteText, type ByteOrder } from './bytes';
import { finding, type Finding, type FindingOrigin } from './findings';

type TagTable = ReadonlyMap<number, string>;

const MAIN_TAGS: TagTable = new Map([
  [271, 'Make'],
  [272, 'Model'],
  [305, 'Software'],
  [306, 'DateTime'],
  [315, 'Artist'],
  [33432, 'Copyright'],
  [36867, 'DateTimeOriginal'],
  [36868, 'DateTimeDigitized'],
  [42032, 'CameraOwnerName'],
  [42033, 'BodySerialNumber'],
  [42035, 'LensMake'],
  [42036, 'LensModel'],
]);

const GPS_TAGS: TagTable = new Map([
  [0, 'GPSVersionID'],
  [1, 'GPSLatitudeRef'],
  [2, 'GPSLatitude'],
  [3, 'GPSLongitudeRef'],
  [4, 'GPSLongitude'],
  [5, 'GPSAltitudeRef'],
  [6, 'GPSAltitude'],
  [7, 'GPSTimeStamp'],
  [18, 'GPSMapDatum'],
  [27, 'GPSProcessingMethod'],
  [29, 'GPSDateStamp'],
]);

const THUMBNAIL_TAGS: TagTable = new Map([
  [256, 'ThumbnailWidth'],
  [257, 'ThumbnailHeight'],
  [259, 'ThumbnailCompression'],
  [273, 'ThumbnailStripOffsets'],
  [279, 'ThumbnailStripByteCounts'],
  [513, 'ThumbnailJPEGOffset'],
  [514, 'ThumbnailJPEGLength'],
]);

/**
 * Tags that describe a bare TIFF file's own pixels (size, layout, compression, colour):
 * its picture, not hidden information about it.
 */
const IMAGE_STRUCTURE_TAGS: ReadonlySet<number> = new Set([
  254, 255, 256, 257, 258, 259, 262, 266, 273, 277, 278, 279, 282, 283, 284, 296, 317, 320, 322, 323, 324, 325, 338, 339, 530, 531, 532,
]);
const NEW_SUBFILE_TYPE = 254;
const JPEG_THUMBNAIL_OFFSET = 513;

const EXIF_POINTER = 0x8769;
const GPS_POINTER = 0x8825;

const TYPE_SIZES: ReadonlyMap<number, number> = new Map([
  [1, 1],
  [2, 1],
  [6, 1],
  [7, 1],
  [3, 2],
  [8, 2],
  [4, 4],
  [9, 4],
  [11, 4],
  [5, 8],
  [10, 8],
  [12, 8],
]);

interface Directory {
  findings: Finding[];
  /** Offset of the next directory; 0 when there is none. */
  next: number;
  pointers: Map<number, number>;
}

/**
 * The findings of a TIFF block: IFD0, its Exif and GPS directories, and the thumbnail directory.
 * `bareFile`: the block is a TIFF picture file itself, whose pixel-layout tags are not findings
 * and whose next directory is its next page unless it is marked as a reduced-size copy.
 */
export function scanExif(tiff: Uint8Array, bareFile = false): { findings: Finding[]; hasThumbnail: boolean } {
  const none = { findings: [], hasThumbnail: false };
  if (tiff.length < 8) return none;
  const mark = byteText(tiff, 0, 2);
  if (mark !== 'II' && mark !== 'MM') return none;
  const order: ByteOrder = mark === 'II' ? 'little' : 'big';
  // each directory is read at most once, so pointers that loop back add nothing
  const seen = new Set<number>();
  const read = (offset: number | undefined, table: TagTable, origin: FindingOrigin, skip?: ReadonlySet<number>): Directory | undefined => {
    if (offset === undefined || !fits(tiff, offset, 2) || seen.has(offset)) return undefined;
    seen.add(offset);
    return readDirectory(tiff, offset, order, table, origin, skip);
  };

  const findings: Finding[] = [];
  const ifd0 = read(u32(tiff, 4, order), MAIN_TAGS, 'exif', bareFile ? IMAGE_STRUCTURE_TAGS : undefined);
  if (ifd0 === undefined) return none;
  findings.push(...ifd0.findings);
  findings.push(...(read(ifd0.pointers.get(EXIF_POINTER), MAIN_TAGS, 'exif')?.findings ?? []));
  findings.push(...(read(ifd0.pointers.get(GPS_POINTER), GPS_TAGS, 'gps')?.findings ?? []));

  const hasThumbnail = ifd0.next !== 0 && fits(tiff, ifd0.next, 2) && (!bareFile || isReducedCopy(tiff, ifd0.next, order));
  if (hasThumbnail) {
    findings.push(finding('thumbnail', 'EXIFThumbnail'));
    const ifd1 = read(ifd0.next, THUMBNAIL_TAGS, 'thumbnail');
    findings.push(...(ifd1?.findings ?? []));
    findings.push(...(read(ifd1?.pointers.get(GPS_POINTER), GPS_TAGS, 'gps')?.findings ?? []));
  }
  return { findings, hasThumbnail };
}

/** A directory marked as a reduced-size copy of the picture (its subfile type), or holding a JPEG thumbnail. */
function isReducedCopy(tiff: Uint8Array, offset: number, order: ByteOrder): boolean {
  const count = u16(tiff, offset, order) ?? 0;
  for (let i = 0, entry = offset + 2; i < count && fits(tiff, entry, 12); i += 1, entry += 12) {
    const tag = u16(tiff, entry, order);
    if (tag === JPEG_THUMBNAIL_OFFSET) return true;
    if (tag === NEW_SUBFILE_TYPE) return ((u32(tiff, entry + 8, order) ?? 0) & 1) === 1;
  }
  return false;
}

function readDirectory(tiff: Uint8Array, offset: number, order: ByteOrder, table: TagTable, origin: FindingOrigin, skip?: ReadonlySet<number>): Directory {
  const count = u16(tiff, offset, order) ?? 0;
  const findings: Finding[] = [];
  const pointers = new Map<number, number>();
  let entry = offset + 2;
  for (let i = 0; i < count && fits(tiff, entry, 12); i += 1, entry += 12) {
    const tag = u16(tiff, entry, order) ?? 0;
    if (tag === EXIF_POINTER || tag === GPS_POINTER) {
      pointers.set(tag, u32(tiff, entry + 8, order) ?? 0);
      continue;
    }
    if (skip?.has(tag)) continue;
    const name = table.get(tag);
    const location = origin === 'gps';
    if (name === undefined) {
      findings.push(finding(origin, `Tag 0x${tag.toString(16).padStart(4, '0')}`, undefined, location));
    } else {
      findings.push(finding(origin, name, entryValue(tiff, entry, order), location));
    }
  }
  return { findings, pointers, next: u32(tiff, entry, order) ?? 0 };
}

function entryValue(tiff: Uint8Array, entry: number, order: ByteOrder): string {
  const type = u16(tiff, entry + 2, order) ?? 0;
  const count = u32(tiff, entry + 4, order) ?? 0;
  const size = (TYPE_SIZES.get(type) ?? 1) * count;
  const at = size <= 4 ? entry + 8 : (u32(tiff, entry + 8, order) ?? -1);
  if (!fits(tiff, at, size)) return '';
  const numbers = (width: number, readOne: (offset: number) => string) => Array.from({ length: count }, (_, i) => readOne(at + i * width)).join(', ');
  switch (type) {
    case 2: {
      const text = byteText(tiff, at, at + count);
      const nul = text.indexOf('\0');
      return nul < 0 ? text : text.slice(0, nul);
    }
    case 3:
      return numbers(2, (o) => String(u16(tiff, o, order)));
    case 4:
      return numbers(4, (o) => String(u32(tiff, o, order)));
    case 5:
    case 10:
      return numbers(8, (o) => {
        const numerator = u32(tiff, o, order) ?? 0;
        const denominator = u32(tiff, o + 4, order) ?? 0;
        return denominator === 0 ? String(numerator) : `${numerator}/${denominator}`;
      });
    default:
      return `<${count} ${count === 1 ? 'byte' : 'bytes'}>`;
  }
}
