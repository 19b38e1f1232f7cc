// Small PDFs made in the tests: one with a real text layer (Helvetica), and one that is a
// single grey-scale picture of a page, as a scanner makes it (no text layer at all).
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

function assemble(objects: string[], binary: Map<number, Uint8Array> = new Map()): Uint8Array {
  const enc = new TextEncoder();
  const chunks: Uint8Array[] = [];
  let length = 0;
  const push = (bytes: Uint8Array) => {
    chunks.push(bytes);
    length += bytes.length;
  };
  push(enc.encode('%PDF-1.4\n%\xe2\xe3\xcf\xd3\n'));
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(length);
    const stream = binary.get(i + 1);
    if (stream) {
      push(enc.encode(`${i + 1} 0 obj\n${body}\nstream\n`));
      push(stream);
      push(enc.encode('\nendstream\nendobj\n'));
    } else {
      push(enc.encode(`${i + 1} 0 obj\n${body}\nendobj\n`));
    }
  });
  const xref = length;
  let table = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) table += `${String(o).padStart(10, '0')} 00000 n \n`;
  push(enc.encode(`${table}trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`));
  const out = new Uint8Array(length);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

const escapePdf = (s: string) => s.replace(/[\\()]/g, (c) => `\\${c}`);

/** A US-letter page per entry of `pages`, each line set in 14-point Helvetica. */
export function textPdf(pages: string[][]): Uint8Array {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids: string[] = [];
  for (const lines of pages) {
    const content = `BT /F1 14 Tf 72 700 Td 20 TL ${lines.map((l) => `(${escapePdf(l)}) Tj T*`).join(' ')} ET`;
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    const contentId = objects.length;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${contentId} 0 R >>`);
    kids.push(`${objects.length} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${kids.length} >>`;
  return assemble(objects);
}

/** One letter-size page showing a grey-scale picture (8 bits a pixel, Flate-compressed bytes). */
export function imagePdf(width: number, height: number, deflated: Uint8Array): Uint8Array {
  const draw = 'q 612 0 0 792 0 0 cm /Im1 Do Q';
  return assemble(
    [
      '<< /Type /Catalog /Pages 2 0 R >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 4 0 R >> >> /Contents 5 0 R >>',
      `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length ${deflated.length} >>`,
      `<< /Length ${draw.length} >>\nstream\n${draw}\nendstream`,
    ],
    new Map([[4, deflated]]),
  );
}

/** Width, height and pixels of a binary PGM (P5, 8-bit), as pdftoppm -gray writes it. */
export function readPgm(bytes: Uint8Array): { width: number; height: number; pixels: Uint8Array } {
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, 64));
  const m = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(head);
  if (!m) throw new Error('not an 8-bit binary PGM');
  const width = Number(m[1]);
  const height = Number(m[2]);
  return { width, height, pixels: bytes.subarray(m[0].length, m[0].length + width * height) };
}

export const PDFTOPPM = '/usr/bin/pdftoppm';

/** A typed letter printed and scanned back: pdftoppm renders it in `work`, the picture becomes the PDF. */
export function scannedLetter(work: string, lines: string[]): Uint8Array {
  const typed = join(work, 'typed.pdf');
  writeFileSync(typed, textPdf([lines]));
  execFileSync(PDFTOPPM, ['-r', '150', '-gray', '-singlefile', typed, join(work, 'scan')]);
  const { width, height, pixels } = readPgm(readFileSync(join(work, 'scan.pgm')));
  return imagePdf(width, height, deflateSync(pixels));
}
