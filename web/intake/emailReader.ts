// Reads a saved e-mail (.eml): its headers (unfolded, encoded words decoded), the sender's
// mailbox, and the readable body. Nothing here fails on a malformed message; what cannot
// be read is simply absent.
import { instantToZonedTime } from '../deadlines/timeZones';

export interface Mailbox {
  name?: string;
  email?: string;
}

export interface ParsedEml {
  from: Mailbox;
  subject: string | null;
  /** The raw Date header. */
  date: string | null;
  body: string;
}

/** What the plain reader extracts for the form; a member is present only when read. */
export interface ExtractedIntakeValues {
  requesterName?: string;
  requesterEmail?: string;
  sourceText?: string;
  /** "YYYY-MM-DD" in the tenant's zone. */
  arrivalDate?: string;
  /** "HH:MM" in the tenant's zone. */
  arrivalTime?: string;
}

const ENCODED_WORD = /=\?([^?\s]+)\?([bBqQ])\?([^?]*)\?=/g;

type Decoder = { decode: (bytes: Uint8Array) => string };

// 0x80-0x9f as windows-1252 has them; 0 where that code page leaves a hole.
const CP1252_HIGH = [
  0x20ac, 0, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017d, 0, 0, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
  0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0, 0x017e, 0x0178,
];

// The labels the web's encoding standard reads as windows-1252. Decoded here because some
// platforms' TextDecoder treats "latin1" as plain ISO-8859-1 instead.
const CP1252_LABELS = new Set([
  'windows-1252',
  'cp1252',
  'x-cp1252',
  'iso-8859-1',
  'iso8859-1',
  'iso_8859-1',
  'latin1',
  'l1',
  'us-ascii',
  'ascii',
  'ansi_x3.4-1968',
]);

const cp1252: Decoder = {
  decode: (bytes) => Array.from(bytes, (b) => String.fromCharCode(b >= 0x80 && b < 0xa0 ? CP1252_HIGH[b - 0x80] || 0xfffd : b)).join(''),
};

function decoderFor(charset: string): Decoder | undefined {
  const label = charset.trim().toLowerCase();
  if (CP1252_LABELS.has(label)) return cp1252;
  try {
    return new TextDecoder(label, { fatal: true });
  } catch {
    return undefined;
  }
}

/**
 * The text of a saved e-mail from its bytes. A message that is not UTF-8 carries its 8-bit
 * text in the charset it declares, windows-1252 when it declares none this reader knows
 * (what mail that is not UTF-8 nearly always is); transfer-encoded parts are ASCII either way.
 */
export function emlText(bytes: Uint8Array): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    // not UTF-8: read by the declared charset below
  }
  const declared = /charset\s*=\s*"?([^";\s]+)/i.exec(new TextDecoder('windows-1252').decode(bytes))?.[1];
  const decoder = declared === undefined ? undefined : decoderFor(declared);
  try {
    if (decoder !== undefined) return decoder.decode(bytes);
  } catch {
    // bytes that are not that charset after all: the common fallback
  }
  return cp1252.decode(bytes);
}

function base64Bytes(text: string): Uint8Array {
  const clean = text.replace(/\s+/g, '');
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(clean) || clean.replace(/=+$/, '').length % 4 === 1) throw new Error('not Base64');
  const binary = atob(clean.padEnd(Math.ceil(clean.length / 4) * 4, '='));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

/** Q encoding of a header word, or quoted-printable of a body (soft line breaks undone). */
function quotedBytes(text: string, underscoreIsSpace: boolean): Uint8Array {
  const bytes: number[] = [];
  const src = underscoreIsSpace ? text : text.replace(/=\r?\n/g, '');
  for (let i = 0; i < src.length; i++) {
    const c = src[i] ?? '';
    const hex = src.slice(i + 1, i + 3);
    if (c === '_' && underscoreIsSpace) bytes.push(0x20);
    else if (c === '=' && /^[0-9A-Fa-f]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      // a character outside one byte cannot be part of an encoded word: keep its low byte
      bytes.push(src.charCodeAt(i) & 0xff);
    }
  }
  return Uint8Array.from(bytes);
}

/**
 * RFC 2047 encoded words. A word whose charset the platform's decoder knows (UTF-8, and
 * also ISO-8859-1, windows-1252 and the other WHATWG encodings) is decoded; any other
 * word, or one that fails to decode, stays as written.
 */
export function decodeMimeWords(text: string): string {
  return text.replace(ENCODED_WORD, (word, charset: string, encoding: string, payload: string) => {
    const decoder = decoderFor(charset);
    if (!decoder) return word;
    try {
      const bytes = encoding.toUpperCase() === 'B' ? base64Bytes(payload) : quotedBytes(payload, true);
      return decoder.decode(bytes);
    } catch {
      return word;
    }
  });
}

const ADDRESS = /^[^\s@]+@[^\s@]+$/;

function unquote(name: string): string {
  const t = name.trim();
  if (t.length >= 2 && ((t.startsWith('"') && t.endsWith('"')) || (t.startsWith("'") && t.endsWith("'")))) return t.slice(1, -1).trim();
  return t;
}

export function parseMailbox(value: string): Mailbox {
  const v = decodeMimeWords(value).trim();
  if (v === '') return {};
  const angle = /^(.*)<([^<>]*)>\s*$/s.exec(v);
  let name = angle ? unquote(angle[1] ?? '') : '';
  let email = angle ? (angle[2] ?? '').trim() : v;
  if (!ADDRESS.test(email)) email = '';
  if (name === email) name = '';
  return { ...(name ? { name } : {}), ...(email ? { email } : {}) };
}

type Headers = Map<string, string>;

function splitHeaders(text: string): { headers: Headers; body: string; hadHeaders: boolean } {
  const blank = text.indexOf('\n\n');
  if (blank < 0) return { headers: new Map(), body: text, hadHeaders: false };
  const lines: string[] = [];
  for (const line of text.slice(0, blank).split('\n')) {
    if ((line.startsWith(' ') || line.startsWith('\t')) && lines.length > 0) lines[lines.length - 1] += ' ' + line.trim();
    else lines.push(line);
  }
  const headers: Headers = new Map();
  for (const line of lines) {
    const colon = line.indexOf(':');
    if (colon < 1) continue;
    const name = line.slice(0, colon).trim().toLowerCase();
    if (!headers.has(name)) headers.set(name, line.slice(colon + 1).trim());
  }
  return { headers, body: text.slice(blank + 2), hadHeaders: true };
}

function headerParam(value: string, param: string): string | undefined {
  const m = new RegExp(`(?:^|;)\\s*${param}\\s*=\\s*(?:"([^"]*)"|([^;\\s]*))`, 'i').exec(value);
  return m ? (m[1] ?? m[2]) : undefined;
}

function decodeBody(body: string, headers: Headers): string {
  const transfer = (headers.get('content-transfer-encoding') ?? '').toLowerCase();
  if (transfer !== 'base64' && transfer !== 'quoted-printable') return body;
  const charset = headerParam(headers.get('content-type') ?? '', 'charset') ?? 'utf-8';
  const decoder = decoderFor(charset) ?? new TextDecoder('utf-8');
  try {
    return decoder.decode(transfer === 'base64' ? base64Bytes(body) : quotedBytes(body, false));
  } catch {
    return body;
  }
}

/**
 * The text a person reads: a single-part body with its transfer encoding undone, or the
 * first text/plain part of a multipart message (MIME scaffolding is not request text).
 */
function readableBody(body: string, headers: Headers, depth = 0): string {
  const type = (headers.get('content-type') ?? 'text/plain').toLowerCase();
  const boundary = headerParam(headers.get('content-type') ?? '', 'boundary');
  if (!type.startsWith('multipart/') || !boundary || depth > 3) return decodeBody(body, headers);
  const parts = body.split(`--${boundary}`).slice(1);
  for (const raw of parts) {
    if (raw.startsWith('--')) break;
    const part = splitHeaders(raw.replace(/^[ \t]*\n/, ''));
    const partType = (part.headers.get('content-type') ?? 'text/plain').toLowerCase();
    if (partType.startsWith('text/plain') || partType.startsWith('multipart/')) {
      const text = readableBody(part.body, part.headers, depth + 1);
      if (text.trim() !== '') return text;
    }
  }
  return body;
}

export function parseEml(text: string): ParsedEml {
  const { headers, body, hadHeaders } = splitHeaders(text.replace(/\r\n/g, '\n'));
  const subject = headers.get('subject');
  const date = headers.get('date');
  return {
    from: parseMailbox(headers.get('from') ?? ''),
    subject: subject ? decodeMimeWords(subject) : null,
    date: date ? date : null,
    body: (hadHeaders ? readableBody(body, headers) : body).trim(),
  };
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The form values of a parsed e-mail; its Date lands in the tenant's zone. */
export function valuesFromEml(mail: ParsedEml, timeZone: string): ExtractedIntakeValues {
  const values: ExtractedIntakeValues = {};
  if (mail.from.name) values.requesterName = mail.from.name;
  if (mail.from.email) values.requesterEmail = mail.from.email;
  const source = [mail.subject ?? '', mail.body]
    .filter((part) => part.trim() !== '')
    .join('\n\n')
    .trim();
  if (source !== '') values.sourceText = source;
  if (mail.date) {
    const ms = Date.parse(mail.date);
    if (!Number.isNaN(ms)) {
      try {
        const zoned = instantToZonedTime(new Date(ms).toISOString(), timeZone);
        values.arrivalDate = zoned.date;
        values.arrivalTime = `${pad2(Math.floor(zoned.minutes / 60))}:${pad2(zoned.minutes % 60)}`;
      } catch {
        // an unusable zone or instant leaves the proposed date and time as they are
      }
    }
  }
  return values;
}
