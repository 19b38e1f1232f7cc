// Every piece of visible and easily overlooked text of a Word, Excel or PowerPoint package,
// in reading order, so it can be rasterised as one page. Plain text scanning, no XML
// parser: the parts are machine-written and only their texts are wanted.
import { isZip, readZipEntries } from './zip';

export type OfficeKind = 'docx' | 'xlsx' | 'pptx' | 'unknown';

export interface OfficeText {
  kind: OfficeKind;
  /** One paragraph, spreadsheet row, slide or marked extra each; may be empty strings. */
  blocks: string[];
}

const DOCUMENT = 'word/document.xml';
const SHARED_STRINGS = 'xl/sharedStrings.xml';
const WORKSHEET = /^xl\/worksheets\/sheet\d+\.xml$/;
const SLIDE = /^ppt\/slides\/slide\d+\.xml$/;
const NOTES_SLIDE = /^ppt\/notesSlides\/notesSlide\d+\.xml$/;
const CELL_COMMENTS = /^xl\/comments\d*\.xml$/;
const THREADED_COMMENTS = /^xl\/threadedComments\/threadedComment\d*\.xml$/;
const CHART = /^xl\/charts\/chart\d+\.xml$/;
const WORD_EXTRAS = /^word\/(?:header\d+|footer\d+|footnotes|endnotes)\.xml$/;
const WORD_COMMENTS = 'word/comments.xml';

const READ = [WORKSHEET, SLIDE, NOTES_SLIDE, CELL_COMMENTS, THREADED_COMMENTS, CHART, WORD_EXTRAS];
const wanted = (name: string) => name === DOCUMENT || name === SHARED_STRINGS || name === WORD_COMMENTS || READ.some((re) => re.test(name));

interface Element {
  /** The opening tag, for its attributes. */
  tag: string;
  /** Empty for a self-closing element. */
  content: string;
}

const NAME_ENDS = new Set(['>', ' ', '/', '\t', '\n', '\r']);

/** Every `name` element in order; one without its closing tag ends the scan. */
function elements(xml: string, name: string): Element[] {
  const found: Element[] = [];
  const open = `<${name}`;
  const close = `</${name}>`;
  for (let at = xml.indexOf(open); at >= 0; at = xml.indexOf(open, at)) {
    if (!NAME_ENDS.has(xml[at + open.length] ?? '')) {
      at += open.length;
      continue;
    }
    const tagEnd = xml.indexOf('>', at);
    if (tagEnd < 0) break;
    const tag = xml.slice(at, tagEnd + 1);
    if (xml[tagEnd - 1] === '/') {
      found.push({ tag, content: '' });
      at = tagEnd + 1;
      continue;
    }
    const end = xml.indexOf(close, tagEnd + 1);
    if (end < 0) break;
    found.push({ tag, content: xml.slice(tagEnd + 1, end) });
    at = end + close.length;
  }
  return found;
}

// &amp; last, so "&amp;lt;" stays the text "&lt;"
const decodeEntities = (s: string) =>
  s
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&');

const texts = (xml: string, name: string) => elements(xml, name).map((e) => decodeEntities(e.content));
const joinedText = (xml: string, name: string) => texts(xml, name).join('');
const collapse = (s: string) => s.replace(/\s+/g, ' ').trim();

function attribute(tag: string, name: string): string | undefined {
  const at = new RegExp(`\\s${name}="([^"]*)"`).exec(tag);
  return at?.[1];
}

/** The digits before ".xml", as a number; a name without them counts as 0. */
const partNumber = (name: string) => Number(/(\d+)\.xml$/.exec(name)?.[1] ?? 0);

const byNumber = (names: string[]) => [...names].sort((a, b) => partNumber(a) - partNumber(b));

/** Deleted revisions are not part of the document's text. */
function withoutDeletions(xml: string): string {
  let out = '';
  let from = 0;
  for (let at = xml.indexOf('<w:del', from); at >= 0; at = xml.indexOf('<w:del', from)) {
    if (!NAME_ENDS.has(xml[at + 6] ?? '')) {
      out += xml.slice(from, at + 6);
      from = at + 6;
      continue;
    }
    out += xml.slice(from, at);
    const tagEnd = xml.indexOf('>', at);
    if (tagEnd < 0) return out;
    if (xml[tagEnd - 1] === '/') {
      from = tagEnd + 1;
      continue;
    }
    const end = xml.indexOf('</w:del>', tagEnd + 1);
    if (end < 0) return out;
    from = end + '</w:del>'.length;
  }
  return out + xml.slice(from);
}

const wordParagraphs = (xml: string) => elements(withoutDeletions(xml), 'w:p').map((p) => collapse(joinedText(p.content, 'w:t')));

function docxBlocks(parts: Map<string, string>): string[] {
  const extras = [...parts.keys()].filter((n) => WORD_EXTRAS.test(n)).sort();
  const blocks = [DOCUMENT, ...extras].flatMap((name) => wordParagraphs(parts.get(name) ?? ''));
  // comments are shown after everything else, each marked, so they are reviewed like the text
  for (const comment of elements(parts.get(WORD_COMMENTS) ?? '', 'w:comment')) {
    const text = wordParagraphs(comment.content)
      .filter((p) => p !== '')
      .join('\n');
    if (text === '') continue;
    const author = collapse(decodeEntities(attribute(comment.tag, 'w:author') ?? ''));
    blocks.push(`[Comment${author === '' ? '' : ` — ${author}`}]\n${text}`);
  }
  return blocks;
}

function cellValue(cell: Element, shared: string[]): string {
  const type = attribute(cell.tag, 't');
  if (type === 'inlineStr') return joinedText(cell.content, 't');
  const value = texts(cell.content, 'v')[0] ?? '';
  if (type !== 's') return value;
  return /^\d+$/.test(value) ? (shared[Number(value)] ?? '') : '';
}

function labelled(label: string, tag: string, text: string): string {
  const ref = attribute(tag, 'ref');
  return `[${label}${ref === undefined ? '' : ` ${ref}`}]\n${text}`;
}

function xlsxBlocks(parts: Map<string, string>, names: string[]): string[] {
  const shared = elements(parts.get(SHARED_STRINGS) ?? '', 'si').map((si) => joinedText(si.content, 't'));
  const partsOf = (re: RegExp) => byNumber(names.filter((n) => re.test(n))).map((n) => parts.get(n) ?? '');
  const blocks: string[] = [];
  for (const sheet of partsOf(WORKSHEET)) {
    for (const row of elements(sheet, 'row')) {
      blocks.push(
        elements(row.content, 'c')
          .map((c) => cellValue(c, shared))
          .join('\t')
          .replace(/\s+$/, ''),
      );
    }
  }
  for (const part of partsOf(CELL_COMMENTS)) {
    for (const comment of elements(part, 'comment')) {
      const text = joinedText(comment.content, 't').trim();
      if (text !== '') blocks.push(labelled('Cell comment', comment.tag, text));
    }
  }
  for (const part of partsOf(THREADED_COMMENTS)) {
    for (const comment of elements(part, 'threadedComment')) {
      const text = collapse(joinedText(comment.content, 'text'));
      if (text !== '') blocks.push(labelled('Threaded comment', comment.tag, text));
    }
  }
  for (const chart of partsOf(CHART)) {
    const values = [...new Set([...texts(chart, 'a:t'), ...texts(chart, 'c:v')].map(collapse).filter((v) => v !== ''))];
    if (values.length > 0) blocks.push(`[Chart]\n${values.join('\n')}`);
  }
  return blocks;
}

const slideText = (xml: string) =>
  elements(xml, 'a:p')
    .map((p) => collapse(joinedText(p.content, 'a:t')))
    .join('\n');

function pptxBlocks(parts: Map<string, string>, names: string[]): string[] {
  const blocks = byNumber(names.filter((n) => SLIDE.test(n))).map((n) => slideText(parts.get(n) ?? ''));
  for (const name of byNumber(names.filter((n) => NOTES_SLIDE.test(n)))) {
    const text = slideText(parts.get(name) ?? '').trim();
    // the notes part's own number: a deck's notes are not always numbered like its slides
    if (text !== '') blocks.push(`[Speaker notes — slide ${/(\d+)\.xml$/.exec(name)?.[1] ?? '?'}]\n${text}`);
  }
  return blocks;
}

/**
 * Never fails on damaged input, which yields fewer blocks or `unknown`; a package that
 * would inflate past the size limits throws InflateLimitError rather than read short.
 */
export function extractOfficeText(bytes: Uint8Array): OfficeText {
  if (!isZip(bytes)) return { kind: 'unknown', blocks: [] };
  const utf8 = new TextDecoder('utf-8');
  const parts = new Map([...readZipEntries(bytes, wanted)].map(([name, data]) => [name, utf8.decode(data)]));
  const names = [...parts.keys()];
  if (parts.has(DOCUMENT)) return { kind: 'docx', blocks: docxBlocks(parts) };
  if (names.some((n) => WORKSHEET.test(n))) return { kind: 'xlsx', blocks: xlsxBlocks(parts, names) };
  if (names.some((n) => SLIDE.test(n))) return { kind: 'pptx', blocks: pptxBlocks(parts, names) };
  return { kind: 'unknown', blocks: [] };
}
