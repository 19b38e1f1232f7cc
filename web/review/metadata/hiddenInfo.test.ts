import { describe, expect, it } from 'vitest';
import {
  ascii,
  bytesOf,
  exifSegment,
  iptcSegment,
  jpeg,
  jpegSegment,
  longs,
  png,
  pngChunk,
  pngText,
  rationals,
  shorts,
  tiff,
  undefinedBytes,
  xmpSegment,
  type Order,
} from './fixtures/craft';
import { tiffPage, writeTiff } from '../redaction/fixtures/tiffFixture';
import { buildMetadataDisposition, defaultHiddenInfoDecisions, scanHiddenInfo, type HiddenInfoSurface } from './hiddenInfo';

const rows = (surface: HiddenInfoSurface) => surface.fields.map((f) => [f.group, f.label, f.value, f.risk]);

const XMP_PACKET = `<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">
<rdf:RDF><rdf:Description xmp:CreatorTool="Darkroom 9" exif:GPSLatitude="40,42.769N">
<dc:creator><rdf:Seq><rdf:li> Jane Ortiz </rdf:li><rdf:li>Second</rdf:li></rdf:Seq></dc:creator>
<PHOTOSHOP:AuthorsPosition>Records clerk</PHOTOSHOP:AuthorsPosition>
</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>`;

function cameraExif(order: Order) {
  return tiff(order, {
    ifd0: [ascii(271, 'Acme'), ascii(305, 'Darkroom 9'), ascii(315, 'Jane Ortiz')],
    exif: [undefinedBytes(0x9286, [65, 66, 67, 68, 69, 70, 71, 72]), shorts(order, 42032, 7, 8)],
    gps: [ascii(1, 'N'), rationals(order, 2, [40, 1], [42, 1], [4614, 100]), rationals(order, 6, [12, 0])],
    ifd1: [longs(order, 256, 160), longs(order, 513, 4096), longs(order, 514, 2048), undefinedBytes(0x0128, [2, 0])],
  });
}

const CAMERA_ROWS = [
  ['image-exif', 'Make', 'Acme', 'info'],
  ['image-exif', 'Software', 'Darkroom 9', 'info'],
  ['image-exif', 'Artist', 'Jane Ortiz', 'identity'],
  ['image-exif', 'Tag 0x9286', undefined, 'info'],
  ['image-exif', 'CameraOwnerName', '7, 8', 'identity'],
  ['image-gps', 'GPSLatitudeRef', 'N', 'gps'],
  ['image-gps', 'GPSLatitude', '40/1, 42/1, 4614/100', 'gps'],
  ['image-gps', 'GPSAltitude', '12', 'gps'],
  ['image-thumbnail', 'EXIFThumbnail', undefined, 'hidden'],
  ['image-thumbnail', 'ThumbnailWidth', '160', 'hidden'],
  ['image-thumbnail', 'ThumbnailJPEGOffset', '4096', 'hidden'],
  ['image-thumbnail', 'ThumbnailJPEGLength', '2048', 'hidden'],
  ['image-thumbnail', 'Tag 0x0128', undefined, 'hidden'],
];

describe('picture scan', () => {
  it.each<Order>(['II', 'MM'])('reads a JPEG with EXIF (%s), GPS, a thumbnail, XMP and IPTC', (order) => {
    const surface = scanHiddenInfo(
      jpeg(
        exifSegment(cameraExif(order)),
        xmpSegment(XMP_PACKET),
        iptcSegment([
          [2, 80, 'J. Ortiz'],
          [2, 90, 'Grove'],
          [2, 25, 'budget'],
          [2, 200, 'x'],
        ]),
      ),
      'image',
      'image/jpeg',
    );
    expect(rows(surface)).toEqual([
      ...CAMERA_ROWS,
      ['image-xmp', 'XMP', undefined, 'info'],
      ['image-xmp', 'XMP:Creator', 'Jane Ortiz', 'identity'],
      ['image-xmp', 'XMP:CreatorTool', 'Darkroom 9', 'identity'],
      ['image-xmp', 'XMP:AuthorsPosition', 'Records clerk', 'identity'],
      ['image-xmp', 'XMP:GPSLatitude', '40,42.769N', 'gps'],
      ['image-iptc', 'IPTC:Byline', 'J. Ortiz', 'identity'],
      ['image-iptc', 'IPTC:City', 'Grove', 'gps'],
      ['image-iptc', 'IPTC:Keywords', 'budget', 'info'],
      ['image-iptc', 'IPTC:0x02c8', undefined, 'info'],
    ]);
    expect(surface).toMatchObject({ kind: 'image', hasGps: true, hasHidden: true });
    expect(surface.fields.every((f) => f.forcedStrip)).toBe(true);
    expect(surface.fields[2]?.id).toBe('image-exif:Artist:2');
  });

  it('reads a bare TIFF file as EXIF', () => {
    expect(rows(scanHiddenInfo(cameraExif('MM'), 'image'))).toEqual(CAMERA_ROWS);
  });

  it("leaves out a bare TIFF's own pixel layout and takes its second page for a page, not a thumbnail", () => {
    const scan = writeTiff([tiffPage(2, 2, [0, 0, 0]), tiffPage(2, 2, [255, 255, 255])]);
    expect(scanHiddenInfo(scan, 'image')).toMatchObject({ fields: [], hasHidden: false });
    // the same layout inside a JPEG's EXIF block is hidden content as before
    expect(scanHiddenInfo(jpeg(exifSegment(scan)), 'image').fields.length).toBeGreaterThan(0);
  });

  it('gives repeated tags distinct ids by their position', () => {
    const surface = scanHiddenInfo(jpeg(exifSegment(tiff('II', { ifd0: [ascii(315, 'A'), ascii(315, 'B')] }))), 'image');
    expect(surface.fields.map((f) => f.id)).toEqual(['image-exif:Artist:0', 'image-exif:Artist:1']);
    expect(surface).toMatchObject({ hasGps: false, hasHidden: false });
  });

  it('leaves the value of an entry empty when its offset points outside the EXIF block', () => {
    const block = tiff('II', { ifd0: [ascii(315, 'Jane Ortiz, Records')] });
    // the value area sits after the directory; cut it off and put readable text in the next segment
    const cut = block.subarray(0, 8 + 2 + 12 + 4);
    const surface = scanHiddenInfo(jpeg(exifSegment(cut), jpegSegment(0xe2, [...bytesOf('Jane Ortiz, Records')])), 'image');
    expect(rows(surface)).toEqual([['image-exif', 'Artist', undefined, 'identity']]);
  });

  it('reads PNG text chunks and XMP only before the image data', () => {
    const surface = scanHiddenInfo(
      png(
        pngText('tEXt', 'Author', 'Jane'),
        pngText('iTXt', 'XML:com.adobe.xmp', '<x:xmpmeta><xmp:CreatorTool>Scanner 2</xmp:CreatorTool></x:xmpmeta>'),
        pngText('tEXt', 'GeoTag', '40.7,-73.9'),
        pngChunk('pHYs', [0, 0, 0, 1, 0, 0, 0, 1, 0]),
        pngText('tEXt', '', 'no keyword'),
        pngChunk('eXIf', [...tiff('MM', { ifd0: [ascii(33432, '(c) Town')] })]),
        pngChunk('IDAT', [1, 2, 3]),
        pngText('tEXt', 'Comment', 'after the pixels'),
        pngText('iTXt', 'XML:com.adobe.xmp', '<x:xmpmeta><xmp:CreatorTool>Late</xmp:CreatorTool></x:xmpmeta>'),
        pngChunk('IEND', []),
      ),
      'image',
      'image/png',
    );
    expect(rows(surface)).toEqual([
      ['image-text', 'Author', undefined, 'identity'],
      ['image-xmp', 'XMP', undefined, 'info'],
      ['image-xmp', 'XMP:CreatorTool', 'Scanner 2', 'identity'],
      ['image-text', 'GeoTag', undefined, 'gps'],
      ['image-exif', 'Copyright', '(c) Town', 'identity'],
    ]);
    expect(surface.hasGps).toBe(true);
  });

  it('ignores directories that point back at ones already read', () => {
    const block = tiff('II', { ifd0: [ascii(315, 'A')], exif: [ascii(305, 'S')] });
    // aim the Exif pointer at IFD0 and IFD0's next-directory link at itself
    const view = new DataView(block.buffer);
    view.setUint32(8 + 2 + 12 + 8, 8, true);
    view.setUint32(8 + 2 + 2 * 12, 8, true);
    const surface = scanHiddenInfo(block, 'image');
    // a bare TIFF file's next directory is a page of it, not a thumbnail
    expect(rows(surface)).toEqual([['image-exif', 'Artist', 'A', 'identity']]);
  });

  it.each([
    ['an unknown format', bytesOf('GIF89a....')],
    ['an empty file', new Uint8Array(0)],
    ['a JPEG cut inside its EXIF segment', jpeg(exifSegment(cameraExif('II'))).subarray(0, 40)],
    ['a TIFF with a bad byte-order mark', bytesOf('IX*\0\x08\0\0\0')],
  ])('finds nothing in %s', (_name, bytes) => {
    expect(scanHiddenInfo(bytes, 'image').fields).toEqual([]);
  });
});

const pdf = (...objects: string[]) => bytesOf(`%PDF-1.4\n${objects.join('\n')}\n%%EOF\n`);

describe('PDF scan', () => {
  it('reads the document information through an indirect Info, decoding hex UTF-16 and escapes', () => {
    const surface = scanHiddenInfo(
      pdf(
        '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj',
        '3 0 obj << /Author <FE FF 004A 006F 0073 00E9 0020 004F> /Title (Budget \\(draft\\) \\(v2\\)\\n)',
        '/Subject <4D696e75746573> /Keywords () /Producer 7 0 R /Creator(Word (nested) proc\\q) /ModDate (D:20240101) >> endobj',
        '7 0 obj (Hidden Producer) endobj',
        'trailer << /Root 1 0 R /Info 3 0 R >>',
      ),
      'pdf',
      'application/pdf',
    );
    expect(rows(surface)).toEqual([
      ['pdf-docinfo', 'Author', 'José O', 'identity'],
      ['pdf-docinfo', 'Title', 'Budget (draft) (v2)', 'identity'],
      ['pdf-docinfo', 'Subject', 'Minutes', 'identity'],
      ['pdf-docinfo', 'Creator', 'Word (nested) procq', 'identity'],
      ['pdf-docinfo', 'ModDate', 'D:20240101', 'info'],
    ]);
    expect(surface.fields[0]?.id).toBe('pdf-docinfo:Author');
    expect(surface).toMatchObject({ kind: 'pdf', hasGps: false, hasHidden: false });
  });

  it('reads \\ddd as an octal character code and a backslash before a line end as a continuation', () => {
    const cases: [string, string][] = [
      ['(confidential\\054 draft)', 'confidential, draft'],
      ['(Jos\\351 \\1\\0012)', 'Jos\u00e9 \u0001\u00012'],
      ['(\\0618)', '18'],
      ['(long \\\nname\\\r\nhere)', 'long namehere'],
    ];
    for (const [written, read] of cases) {
      expect(rows(scanHiddenInfo(pdf(`/Author ${written}`), 'pdf'))).toEqual([['pdf-docinfo', 'Author', read, 'identity']]);
    }
  });

  it('passes over an Author given as an indirect reference and a dictionary', () => {
    const surface = scanHiddenInfo(
      pdf('3 0 obj << /Author 9 0 R /Title << /X 1 >> >> endobj', '9 0 obj (Jane Ortiz) endobj', 'trailer << /Info 3 0 R >>'),
      'pdf',
    );
    expect(surface.fields).toEqual([]);
  });

  it('takes the first string after a key, even past earlier references', () => {
    const surface = scanHiddenInfo(pdf('/Author 9 0 R', '/Author (Second)', '/Author (Third)'), 'pdf');
    expect(rows(surface)).toEqual([['pdf-docinfo', 'Author', 'Second', 'identity']]);
  });

  it('flags an XMP packet and its creator as hidden content', () => {
    const surface = scanHiddenInfo(pdf('5 0 obj << /Type /Metadata >> stream', XMP_PACKET.replace('Jane Ortiz', `J${'o'.repeat(400)}`), 'endstream'), 'pdf');
    expect(surface.fields.map((f) => [f.id, f.label, f.value?.length, f.risk])).toEqual([
      ['pdf-xmp:packet', 'XMP metadata stream', undefined, 'identity'],
      ['pdf-xmp:creator', 'XMP:Creator', 300, 'identity'],
    ]);
    expect(surface.hasHidden).toBe(true);
  });

  it('finds nothing when the metadata sits in a compressed object stream', () => {
    const compressed = new Uint8Array([...bytesOf('4 0 obj << /Type /ObjStm /Filter /FlateDecode >> stream\n'), 0x78, 0x9c, 0x4b, 0x4c, 0x02, 0x00]);
    expect(scanHiddenInfo(compressed, 'pdf').fields).toEqual([]);
  });
});

describe('disposition', () => {
  it('records every field in scan order as stripped, forced fields always', () => {
    const surface: HiddenInfoSurface = {
      kind: 'image',
      hasGps: true,
      hasHidden: false,
      fields: [
        { id: 'a', group: 'image-gps', label: 'GPSLatitude', value: '40/1', risk: 'gps', forcedStrip: true },
        { id: 'b', group: 'image-exif', label: 'Make', risk: 'info', forcedStrip: false },
        { id: 'c', group: 'image-exif', label: 'Model', risk: 'info', forcedStrip: false },
      ],
    };
    expect(defaultHiddenInfoDecisions(surface)).toEqual({ a: 'strip', b: 'strip', c: 'strip' });
    expect(buildMetadataDisposition(surface, { a: 'keep', b: 'keep' }, 'image')).toEqual({
      v: 2,
      kind: 'image',
      method: 'image-rebuild-png',
      hadGps: true,
      hadHidden: false,
      decisions: [
        { id: 'a', group: 'image-gps', label: 'GPSLatitude', value: '40/1', risk: 'gps', action: 'strip', forced: true },
        { id: 'b', group: 'image-exif', label: 'Make', risk: 'info', action: 'keep' },
        { id: 'c', group: 'image-exif', label: 'Model', risk: 'info', action: 'strip' },
      ],
    });
    expect(buildMetadataDisposition({ ...surface, fields: [] }, {}, 'pdf')).toMatchObject({ kind: 'pdf', method: 'pdf-rebuild-image' });
  });
});
