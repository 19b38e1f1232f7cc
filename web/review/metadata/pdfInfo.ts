import { MarkupText } from './xmp';

export const DOCINFO_KEYS = ['Author', 'Title', 'Subject', 'Keywords', 'Creator', 'Producer', 'CreationDate', 'ModDate'] as const;
export type DocInfoKey = (typeof DOCINFO_KEYS)[number];

const VALUE_CAP = 300;
// A string that does not close within this many characters is passed over, so a file
// full of unclosed strings costs linear time rather than a pass to the end per string.
const STRING_SCAN_LIMIT = 65536;
const LITERAL_ESCAPES: Readonly<Record<string, string>> = { n: '\n', r: '\r', t: '\t', b: '\b', f: '\f' };

/** The first string value written after `/key` anywhere in the PDF text; references and dictionaries are passed over. */
export function docInfoValue(text: string, key: DocInfoKey): string | undefined {
  const name = `/${key}`;
  for (let at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + name.length)) {
    let start = at + name.length;
    while (isPdfWhite(text.charAt(start))) start += 1;
    const opener = text.charAt(start);
    const value = opener === '(' ? literalString(text, start) : opener === '<' && text.charAt(start + 1) !== '<' ? hexString(text, start) : undefined;
    if (value !== undefined) {
      const trimmed = value.trim();
      return trimmed.length > VALUE_CAP ? trimmed.slice(0, VALUE_CAP) : trimmed;
    }
  }
  return undefined;
}

function isPdfWhite(c: string): boolean {
  return c === ' ' || c === '\n' || c === '\r' || c === '\t' || c === '\f' || c === '\0';
}

/** The decoded text of the literal string opening at `start`, or undefined when it never closes. */
function literalString(text: string, start: number): string | undefined {
  let depth = 0;
  let out = '';
  const limit = Math.min(text.length, start + STRING_SCAN_LIMIT);
  for (let i = start; i < limit; i += 1) {
    const c = text.charAt(i);
    if (c === '\\') {
      i += 1;
      if (i >= limit) return undefined;
      const escaped = text.charAt(i);
      const octal = /^[0-7]{1,3}/.exec(text.slice(i, Math.min(limit, i + 3)));
      if (octal !== null) {
        // \ddd is a character code in octal; a code past 255 keeps its low byte, as PDF readers take it
        out += String.fromCharCode(parseInt(octal[0], 8) & 0xff);
        i += octal[0].length - 1;
      } else if (escaped === '\r' || escaped === '\n') {
        // a backslash at the end of a line continues the string on the next one
        if (escaped === '\r' && text.charAt(i + 1) === '\n') i += 1;
      } else {
        out += LITERAL_ESCAPES[escaped] ?? escaped;
      }
      continue;
    }
    if (c === '(') {
      depth += 1;
      if (depth === 1) continue;
    } else if (c === ')') {
      depth -= 1;
      if (depth === 0) return out;
    }
    out += c;
  }
  return undefined;
}

/** The decoded text of the hexadecimal string opening at `start`, or undefined when it is not one. */
function hexString(text: string, start: number): string | undefined {
  const span = text.slice(start + 1, start + STRING_SCAN_LIMIT);
  const end = span.indexOf('>');
  if (end < 0) return undefined;
  const digits = span.slice(0, end).replace(/[\s\0]+/g, '');
  if (!/^[0-9a-fA-F]*$/.test(digits)) return undefined;
  const bytes: number[] = [];
  // an odd final digit stands for its high nibble, as PDF readers take it
  for (let i = 0; i < digits.length; i += 2) bytes.push(parseInt(digits.slice(i, i + 2).padEnd(2, '0'), 16));
  if (bytes[0] === 0xfe && bytes[1] === 0xff) {
    let out = '';
    for (let i = 2; i + 1 < bytes.length; i += 2) out += String.fromCharCode(((bytes[i] ?? 0) << 8) | (bytes[i + 1] ?? 0));
    return out;
  }
  return String.fromCharCode(...bytes);
}

/** Whether the text carries an XMP packet, and the creator it names. */
export function pdfXmp(text: string): { present: boolean; creator?: string } {
  if (!text.includes('<x:xmpmeta') && !text.includes('<?xpacket')) return { present: false };
  const xmp = new MarkupText(text);
  const listed = xmp.firstListItem('dc:creator');
  const creator = listed !== undefined && listed !== '' ? listed : xmp.element('xmp:CreatorTool');
  return creator === undefined || creator === '' ? { present: true } : { present: true, creator };
}
