// The court-record packet: one US Letter PDF of a request's whole administrative record,
// built from what the page hands over. Text is drawn in an embedded Unicode font, so names,
// quotes and scripts outside Latin-1 print as typed instead of failing the packet.
import fontkit from '@pdf-lib/fontkit';
import { PDFDocument, rgb, type PDFFont, type PDFPage, type RGB } from 'pdf-lib';
import { actorLabel, countOf, type MemberDirectory } from '../../kit/labels';
export { litigationPacketFileName } from './packetFileName';

type Text = string | null | undefined;

export interface PacketLetterhead {
  agencyName?: Text;
  address?: Text;
}

export interface PacketRequest {
  displayId?: Text;
  status?: Text;
  requesterName?: Text;
  requesterType?: Text;
  channel?: Text;
  sourceText?: Text;
  arrivalDate?: Text;
  deemedReceiptDate?: Text;
  initialResponseDue?: Text;
  substantiveResponseDue?: Text;
  appealWindowEnds?: Text;
}

export interface PacketWorkOrder {
  deptName?: Text;
  status?: Text;
  internalDue?: Text;
  noResponsiveRecords?: boolean | null;
  whereSearchedAttestation?: Text;
  recordsProvidedAttestation?: Text;
  bounceReason?: Text;
}

export interface PacketFile {
  name?: Text;
  state?: Text;
  exemptions: readonly string[];
  /** a withholding's reason in the reviewer's own words, when no listed exemption covered it */
  otherReason?: Text;
}

export interface PacketAppeal {
  receivedDate?: Text;
  contested?: Text;
  appellant?: Text;
  basisText?: Text;
  status?: Text;
  determinationKind?: Text;
  determinationReason?: Text;
  determinedDate?: Text;
}

export interface PacketLetter {
  sentAt?: Text;
  /** when the letter was saved: the time a letter never delivered is printed with */
  savedAt?: Text;
  kind?: Text;
  subject?: Text;
  channel?: Text;
  recipientName?: Text;
  body?: Text;
  /** `sent`, or `failed` / `sending` for a letter saved but never delivered */
  deliveryState?: Text;
  deliveryDetail?: Text;
}

export interface PacketRelease {
  status?: Text;
  fileCount?: number | null;
  deliveredTo?: Text;
  sentAt?: Text;
}

export interface PacketEvent {
  occurredAt?: Text;
  type?: Text;
  actor?: Text;
}

export interface LitigationPacketInput {
  letterhead: PacketLetterhead;
  request: PacketRequest;
  workOrders: readonly PacketWorkOrder[];
  files: readonly PacketFile[];
  appeals: readonly PacketAppeal[];
  letters: readonly PacketLetter[];
  releases: readonly PacketRelease[];
  events: readonly PacketEvent[];
  members: MemberDirectory;
  generatedAt?: Text;
}

/** The two faces of the packet's font, as font-file bytes. */
export interface PacketFontFiles {
  regular: Uint8Array | ArrayBuffer;
  bold: Uint8Array | ArrayBuffer;
}

export interface LitigationPacketOptions {
  creationDate?: Date;
  /** The font files; by default the ones shipped with the front end are fetched. */
  fonts?: PacketFontFiles;
}

const PAGE_WIDTH = 612;
const PAGE_HEIGHT = 792;
const MARGIN = 72;
const TEXT_WIDTH = PAGE_WIDTH - 2 * MARGIN;
const TOP = PAGE_HEIGHT - MARGIN;
const TITLE = 16;
const HEADING = 12;
const BODY = 10;
const SMALL = 9;
const INK = rgb(0.07, 0.09, 0.15);
const MUTED = rgb(0.38, 0.4, 0.45);
const RULE = rgb(0.62, 0.46, 0.16);
const DASH = '—';

/** "in_progress" -> "In progress", "clarifiedResubmission" -> "Clarified resubmission". */
export function packetSentenceCase(text: string): string {
  const words = text
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .split(/[._\-\s]+/)
    .filter((w) => w !== '');
  if (words.length === 0) return text;
  return words.map((w, i) => (i === 0 ? w.charAt(0).toUpperCase() + w.slice(1).toLowerCase() : w.toLowerCase())).join(' ');
}

/**
 * Text the font can lay out: line ends become LF, tabs a space, other control characters
 * are dropped (a pasted e-mail or spreadsheet cell carries them).
 */
export function normalisePacketText(text: string): string {
  return (
    text
      .replace(/\r\n?/g, '\n')
      .replace(/\t/g, ' ')
      // eslint-disable-next-line no-control-regex -- control characters are what it strips
      .replace(/[\u0000-\u0009\u000B-\u001F\u007F-\u009F\u2028\u2029]/g, '')
  );
}

export interface MeasuringFont {
  widthOfTextAtSize(text: string, size: number): number;
}

/**
 * Greedy word wrap to `width`; a word wider than a whole line is broken by characters.
 * Widths add up word by word and character by character (the font sums glyph advances),
 * so a long unbroken run such as a pasted link is not measured again at every character.
 */
export function wrapPdfText(text: string, font: MeasuringFont, size: number, width: number): string[] {
  const widths = new Map<string, number>();
  const measure = (s: string) => {
    let w = widths.get(s);
    if (w === undefined) {
      w = font.widthOfTextAtSize(s, size);
      widths.set(s, w);
    }
    return w;
  };
  const space = measure(' ');
  const lines: string[] = [];
  let current = '';
  let currentWidth = 0;
  for (const word of text.split(/ +/).filter((w) => w !== '')) {
    const wordWidth = measure(word);
    if (current !== '' && currentWidth + space + wordWidth > width) {
      lines.push(current);
      current = '';
      currentWidth = 0;
    }
    if (current === '' && wordWidth > width) {
      let chunk = '';
      let chunkWidth = 0;
      for (const ch of Array.from(word)) {
        const w = measure(ch);
        if (chunk !== '' && chunkWidth + w > width) {
          lines.push(chunk);
          chunk = ch;
          chunkWidth = w;
        } else {
          chunk += ch;
          chunkWidth += w;
        }
      }
      current = chunk;
      currentWidth = chunkWidth;
    } else if (current === '') {
      current = word;
      currentWidth = wordWidth;
    } else {
      current = `${current} ${word}`;
      currentWidth += space + wordWidth;
    }
  }
  lines.push(current);
  return lines;
}

const blank = (v: Text): boolean => (v ?? '').trim() === '';
const dash = (v: Text): string => (blank(v) ? DASH : (v ?? '').trim());
const sentence = (v: Text): string => packetSentenceCase(dash(v));
const byText =
  <T>(key: (row: T) => Text) =>
  (a: T, b: T) => {
    const x = key(a) ?? '';
    const y = key(b) ?? '';
    return x < y ? -1 : x > y ? 1 : 0;
  };

// The page cursor and the drawing steps, each of which starts a new page when the next
// thing would cross the bottom margin.
class PacketWriter {
  private page: PDFPage;
  private y = TOP;

  constructor(
    private readonly pdf: PDFDocument,
    readonly body: PDFFont,
    readonly bold: PDFFont,
  ) {
    this.page = pdf.addPage([PAGE_WIDTH, PAGE_HEIGHT]);
  }

  private newPage() {
    this.page = this.pdf.addPage([PAGE_WIDTH, PAGE_HEIGHT]);
    this.y = TOP;
  }

  line(text: string, font: PDFFont, size: number, color: RGB, indent = 0) {
    const advance = size * 1.4;
    if (this.y - advance < MARGIN) this.newPage();
    this.y -= size;
    this.draw(text, font, size, color, MARGIN + indent);
    this.y -= advance - size;
  }

  private draw(text: string, font: PDFFont, size: number, color: RGB, x: number) {
    const shown = normalisePacketText(text).replace(/\n/g, ' ');
    if (shown !== '') this.page.drawText(shown, { x, y: this.y, size, font, color });
  }

  // one width table per face and size for the whole packet: laying text out is the slow part
  private readonly widths = new Map<PDFFont, Map<string, number>>();
  measuring(font: PDFFont): MeasuringFont {
    let known = this.widths.get(font);
    if (known === undefined) this.widths.set(font, (known = new Map()));
    const table = known;
    return {
      widthOfTextAtSize: (text, size) => {
        const key = `${size}\u0000${text}`;
        let w = table.get(key);
        if (w === undefined) table.set(key, (w = font.widthOfTextAtSize(text, size)));
        return w;
      },
    };
  }

  paragraph(text: string, font: PDFFont, size: number, color: RGB, indent = 0) {
    for (const raw of normalisePacketText(text).split('\n')) {
      if (raw.trim() === '') this.line('', font, size, color, indent);
      else for (const piece of wrapPdfText(raw, this.measuring(font), size, TEXT_WIDTH - indent)) this.line(piece, font, size, color, indent);
    }
  }

  gap(n: number) {
    this.y -= n;
    if (this.y < MARGIN) this.newPage();
  }

  heading(title: string) {
    this.gap(12);
    if (this.y - 36 < MARGIN) this.newPage();
    this.line(title, this.bold, HEADING, INK);
    this.y -= 4;
    if (this.y - 2 < MARGIN) this.newPage();
    this.page.drawLine({ start: { x: MARGIN, y: this.y }, end: { x: MARGIN + TEXT_WIDTH, y: this.y }, thickness: 0.75, color: RULE });
    this.y -= 10;
  }

  field(label: string, value: string) {
    const labelText = `${label}: `;
    const w = this.bold.widthOfTextAtSize(labelText, BODY);
    if (this.y - 14 < MARGIN) this.newPage();
    this.y -= BODY;
    this.draw(labelText, this.bold, BODY, INK, MARGIN);
    const [first = '', ...rest] = wrapPdfText(normalisePacketText(value).replace(/\n/g, ' '), this.measuring(this.body), BODY, TEXT_WIDTH - w);
    this.draw(first, this.body, BODY, INK, MARGIN + w);
    this.y -= 4;
    for (const piece of rest) this.line(piece, this.body, BODY, INK, w);
  }

  note(text: string) {
    this.line(text, this.body, BODY, MUTED);
  }

  /** A label line at indent 12 and its text as a paragraph at indent 24. */
  block(label: string, text: string) {
    this.line(label, this.body, BODY, INK, 12);
    this.paragraph(text.trim(), this.body, BODY, INK, 24);
  }
}

let shippedFonts: Promise<PacketFontFiles> | undefined;

async function fetchShippedFonts(): Promise<PacketFontFiles> {
  const { regularUrl, boldUrl } = await import('./packetFonts');
  const read = async (url: string) => {
    const res = await fetch(url);
    if (!res.ok) throw new Error(`packet font could not be read (${res.status})`);
    return res.arrayBuffer();
  };
  const [regular, bold] = await Promise.all([read(regularUrl), read(boldUrl)]);
  return { regular, bold };
}

function loadShippedFonts(): Promise<PacketFontFiles> {
  shippedFonts ??= fetchShippedFonts().catch((failure: unknown) => {
    // a failed read is tried again the next time
    shippedFonts = undefined;
    throw failure;
  });
  return shippedFonts;
}

/** The packet's PDF bytes. */
/** A letter whose sending failed or never finished; letters stored before delivery was tracked read as sent. */
export const letterNotDelivered = (l: Pick<PacketLetter, 'deliveryState'>): boolean => !blank(l.deliveryState) && l.deliveryState !== 'sent';

export async function buildLitigationPacket(input: LitigationPacketInput, options: LitigationPacketOptions = {}): Promise<Uint8Array> {
  const fonts = options.fonts ?? (await loadShippedFonts());
  const pdf = await PDFDocument.create();
  pdf.registerFontkit(fontkit);
  const body = await pdf.embedFont(fonts.regular, { subset: true });
  const bold = await pdf.embedFont(fonts.bold, { subset: true });
  if (options.creationDate !== undefined) {
    pdf.setCreationDate(options.creationDate);
    pdf.setModificationDate(options.creationDate);
  }
  const out = new PacketWriter(pdf, body, bold);
  const { request } = input;

  if (!blank(input.letterhead.agencyName)) {
    for (const piece of wrapPdfText(normalisePacketText(input.letterhead.agencyName ?? '').replace(/\n/g, ' '), bold, HEADING, TEXT_WIDTH)) {
      out.line(piece, bold, HEADING, INK);
    }
  }
  if (!blank(input.letterhead.address)) out.paragraph(input.letterhead.address ?? '', body, SMALL, MUTED);

  out.gap(14);
  out.line('Article 78 Litigation Packet', bold, TITLE, INK);
  out.gap(4);
  out.line(`Request ${dash(request.displayId)} · generated ${dash(input.generatedAt)}`, body, SMALL, MUTED);
  out.gap(4);
  out.paragraph(
    'Complete administrative record assembled for an Article 78 proceeding: the request, statutory deadlines, department responses, file dispositions, appeals and determinations, correspondence, releases, and the full audit trail. Derived live from the record — no stored summary.',
    body,
    SMALL,
    MUTED,
  );

  out.heading('1. The request');
  out.field('Request ID', dash(request.displayId));
  out.field('Status', sentence(request.status));
  out.field('Requester', dash(request.requesterName));
  out.field('Requester type', dash(request.requesterType));
  out.field('Channel', sentence(request.channel));
  out.field('Arrived', dash(request.arrivalDate));
  if (!blank(request.sourceText)) {
    out.gap(4);
    out.line('Request text (as received):', bold, BODY, INK);
    out.paragraph((request.sourceText ?? '').trim(), body, BODY, INK, 12);
  }

  out.heading('2. Statutory deadlines');
  out.field('Deemed received', dash(request.deemedReceiptDate));
  out.field('Initial response due (§89(3))', dash(request.initialResponseDue));
  out.field('Substantive response due', dash(request.substantiveResponseDue));
  out.field('Appeal window ends (§89(4)(a))', dash(request.appealWindowEnds));

  out.heading('3. Department responses');
  if (input.workOrders.length === 0) out.note('No departments were routed on this request.');
  input.workOrders.forEach((w, i) => {
    out.gap(4);
    out.line(`${i + 1}. ${dash(w.deptName)} — ${sentence(w.status)}`, bold, BODY, INK);
    if (!blank(w.internalDue)) out.field('  Internal due', dash(w.internalDue));
    if (w.noResponsiveRecords === true) out.line('  No responsive records certified.', body, BODY, INK, 12);
    if (w.status === 'returned' && w.noResponsiveRecords !== true && !blank(w.recordsProvidedAttestation)) {
      out.block('  All responsive records provided (branch complete).', w.recordsProvidedAttestation ?? '');
    }
    if (!blank(w.whereSearchedAttestation)) out.block('  Where searched (§89(3) attestation):', w.whereSearchedAttestation ?? '');
    if (!blank(w.bounceReason)) out.line(`  Bounced: ${(w.bounceReason ?? '').trim()}`, body, BODY, MUTED, 12);
  });

  out.heading('4. File dispositions');
  if (input.files.length === 0) out.note('No files are on this request.');
  for (const f of input.files) {
    const exemptions = f.exemptions.filter((e) => e.trim() !== '');
    const tail = exemptions.length > 0 ? ` — exemptions: ${exemptions.join('; ')}` : '';
    const reason = blank(f.otherReason) ? '' : ` — reason: ${(f.otherReason ?? '').trim()}`;
    out.paragraph(`• ${dash(f.name)} — ${sentence(f.state)}${tail}${reason}`, body, BODY, INK, 6);
  }

  out.heading('5. Appeals and determinations (§89(4)(a))');
  if (input.appeals.length === 0) out.note('No appeals were filed on this request.');
  input.appeals.forEach((a, i) => {
    out.gap(4);
    out.line(`${i + 1}. Appeal received ${dash(a.receivedDate)} — ${sentence(a.status)}`, bold, BODY, INK);
    out.field('  Contested', sentence(a.contested));
    if (!blank(a.appellant)) out.field('  Appellant', dash(a.appellant));
    if (!blank(a.basisText)) out.block('  Basis of appeal:', a.basisText ?? '');
    if (a.status === 'determined' || !blank(a.determinationKind)) {
      out.field('  Determination', sentence(a.determinationKind));
      if (!blank(a.determinedDate)) out.field('  Determined', dash(a.determinedDate));
      if (!blank(a.determinationReason)) out.block('  Reason (written, §89(4)(a)):', a.determinationReason ?? '');
    }
  });

  out.heading('6. Correspondence');
  if (input.letters.length === 0) out.note('No correspondence was sent on this request.');
  input.letters.forEach((l, i) => {
    out.gap(4);
    // a letter saved but never delivered must not read as sent to the requester
    const undelivered = letterNotDelivered(l);
    out.line(`${i + 1}. ${dash(l.subject)}${undelivered ? ' (not delivered)' : ''}`, bold, BODY, INK);
    const when = undelivered && blank(l.sentAt) ? l.savedAt : l.sentAt;
    out.field(undelivered ? '  Saved' : '  Sent', `${dash(when)} · ${sentence(l.kind)} · ${sentence(l.channel)}`);
    if (undelivered) out.field('  Delivery', `Not delivered${blank(l.deliveryDetail) ? '' : ` — ${(l.deliveryDetail ?? '').trim()}`}`);
    if (!blank(l.recipientName)) out.field('  To', dash(l.recipientName));
    if (!blank(l.body)) out.block('  Body:', l.body ?? '');
  });

  out.heading('7. Releases delivered');
  if (input.releases.length === 0) out.note('No release package was delivered on this request.');
  input.releases.forEach((r, i) => {
    const count = r.fileCount === null || r.fileCount === undefined ? `${DASH} files` : countOf(r.fileCount, 'file');
    const to = blank(r.deliveredTo) ? '' : ` to ${(r.deliveredTo ?? '').trim()}`;
    const sent = blank(r.sentAt) ? '' : `, sent ${(r.sentAt ?? '').trim()}`;
    out.paragraph(`${i + 1}. ${sentence(r.status)} — ${count}${to}${sent}`, body, BODY, INK, 6);
  });

  out.heading('8. Audit trail');
  out.line('Every recorded event for this request, in chronological order.', body, SMALL, MUTED);
  out.gap(4);
  if (input.events.length === 0) out.note('No events are recorded for this request.');
  for (const e of [...input.events].sort(byText((row) => row.occurredAt))) {
    const stored = dash(e.actor);
    const label = actorLabel(e.actor, input.members);
    const actor = label === stored ? label : `${label} (${stored})`;
    out.paragraph(`${dash(e.occurredAt)} — ${sentence(e.type)} — ${actor}`, body, SMALL, INK, 6);
  }

  out.gap(16);
  out.paragraph(
    `Assembled by Ledgrove from this tenant's record on ${dash(input.generatedAt)}. ${countOf(input.events.length, 'audit event')} reproduced verbatim.`,
    body,
    SMALL,
    MUTED,
  );
  return pdf.save();
}
