import { describe, expect, it } from 'vitest';
import { buildZip, type FixtureEntry } from './fixtures/buildZip';
import { extractOfficeText } from './officeText';
import { emailTextLines, officeTextLines } from './textLines';

const pkg = (parts: Record<string, string>, extra: FixtureEntry[] = []) =>
  extractOfficeText(buildZip([...Object.entries(parts).map(([name, data]) => ({ name, data })), ...extra]));
const para = (...runs: string[]) =>
  `<w:p><w:pPr><w:jc w:val="left"/></w:pPr>${runs.map((r) => `<w:r><w:t xml:space="preserve">${r}</w:t></w:r>`).join('')}</w:p>`;
const body = (xml: string) => `<?xml version="1.0"?><w:document><w:body>${xml}</w:body></w:document>`;

describe('Word text', () => {
  it('reads paragraphs in order, without deleted revisions, then headers, footers and notes by plain name, then comments marked', () => {
    const doc = body(
      [
        para('Hel', 'lo'),
        '<w:p/>',
        `<w:p><w:del w:id="1"><w:r><w:delText>gone</w:delText><w:t>secret</w:t></w:r></w:del></w:p>`,
        `<w:p><w:r><w:t>kept</w:t></w:r><w:ins w:id="2"><w:r><w:t> and added</w:t></w:r></w:ins><w:del w:id="3"/></w:p>`,
        `<w:p><w:r><w:t>A &amp;lt; B &amp; C&gt;D</w:t><w:tab/><w:t>  spaced\tout  </w:t></w:r></w:p>`,
      ].join(''),
    );
    const office = pkg({
      'word/document.xml': doc,
      'word/header2.xml': `<w:hdr>${para('header two')}</w:hdr>`,
      'word/header10.xml': `<w:hdr>${para('header ten')}</w:hdr>`,
      'word/footnotes.xml': `<w:footnotes>${para('a footnote')}</w:footnotes>`,
      'word/comments.xml':
        '<w:comments>' +
        `<w:comment w:id="0" w:author="Dana &amp; Lee" w:date="2026-01-02T00:00:00Z">${para('Call the ', 'witness')}<w:p/>${para('at home')}</w:comment>` +
        `<w:comment w:id="1">${para('unsigned')}</w:comment><w:comment w:id="2" w:author="Empty"><w:p/></w:comment>` +
        '</w:comments>',
    });
    expect(office).toEqual({
      kind: 'docx',
      blocks: [
        'Hello',
        '',
        '',
        'kept and added',
        'A &lt; B & C>D spaced out',
        'a footnote',
        'header ten',
        'header two',
        '[Comment — Dana & Lee]\nCall the witness\nat home',
        '[Comment]\nunsigned',
      ],
    });
  });

  it('drops the rest of a part after a deleted revision that is never closed', () => {
    const office = pkg({ 'word/document.xml': body(`${para('before')}<w:p><w:del w:id="1"><w:r><w:t>cut</w:t></w:r></w:p>${para('after')}`) });
    expect(office.blocks).toEqual(['before']);
  });
});

describe('Excel text', () => {
  const shared = `<sst><si><t>zero</t></si><si><r><t>one </t></r><r><t xml:space="preserve">rich</t></r></si><si/><si><t>three &amp; more</t></si></sst>`;
  const sheet = (rows: string) => `<worksheet><cols><col min="1"/></cols><sheetData>${rows}</sheetData></worksheet>`;

  it('reads rows of cells with shared, inline and plain values, worksheets by number', () => {
    const office = pkg({
      'xl/sharedStrings.xml': shared,
      'xl/worksheets/sheet10.xml': sheet('<row r="1"><c r="A1"><v>ten</v></c></row>'),
      'xl/worksheets/sheet2.xml': sheet(
        [
          '<row r="1"><c r="A1" t="s"><v>3</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>x</v></c><c r="D1" t="s"><v>9</v></c></row>',
          '<row r="2"><c r="A2" t="inlineStr"><is><t>A</t></is></c><c r="B2"/><c r="C2" t="str"><f>X</f><v>B</v></c><c r="D2" s="1"/><c r="E2"><v> </v></c></row>',
          '<row r="3"/>',
        ].join(''),
      ),
    });
    expect(office).toEqual({ kind: 'xlsx', blocks: ['three & more\tone rich', 'A\t\tB', '', 'ten'] });
  });

  it('adds cell comments, threaded comments and chart labels after the rows', () => {
    const office = pkg({
      'xl/worksheets/sheet1.xml': sheet('<row r="1"><c r="A1"><v>1</v></c></row>'),
      'xl/comments1.xml': `<comments><commentList><comment ref="B2" authorId="0"><text><r><t>Check </t></r><r><t>this</t></r></text></comment><comment ref="C3"><text><t> </t></text></comment><comment><text><t>no ref</t></text></comment></commentList></comments>`,
      'xl/threadedComments/threadedComment1.xml': `<ThreadedComments><threadedComment ref="A1" id="{1}"><text>Please
        redact   this</text></threadedComment></ThreadedComments>`,
      'xl/charts/chart1.xml': `<c:chartSpace><a:t>Fees by month</a:t><c:v>Jan</c:v><c:v> 120 </c:v><c:v>Jan</c:v><c:v></c:v><a:t>Fees by month</a:t></c:chartSpace>`,
      'xl/charts/chart2.xml': `<c:chartSpace><c:v> </c:v></c:chartSpace>`,
    });
    expect(office.blocks).toEqual([
      '1',
      '[Cell comment B2]\nCheck this',
      '[Cell comment]\nno ref',
      '[Threaded comment A1]\nPlease redact this',
      '[Chart]\nFees by month\nJan\n120',
    ]);
  });
});

describe('PowerPoint text', () => {
  const slide = (...paras: string[]) => `<p:sld>${paras.map((p) => `<a:p><a:pPr/>${p === '' ? '' : `<a:r><a:t>${p}</a:t></a:r>`}</a:p>`).join('')}</p:sld>`;

  it('reads slides by number as lines, then speaker notes marked with their own part number', () => {
    const office = pkg({
      'ppt/slides/slide2.xml': slide('Second'),
      'ppt/slides/slide1.xml': slide('Title', '', 'Body  text'),
      'ppt/notesSlides/notesSlide7.xml': slide('Say this slowly'),
      'ppt/notesSlides/notesSlide1.xml': slide(''),
    });
    expect(office).toEqual({ kind: 'pptx', blocks: ['Title\n\nBody text', 'Second', '[Speaker notes — slide 7]\nSay this slowly'] });
  });
});

describe('office kind', () => {
  it.each([
    [
      'a package with a document and worksheets',
      pkg({ 'xl/worksheets/sheet1.xml': '<row><c><v>1</v></c></row>', 'word/document.xml': body(para('doc')) }).kind,
      'docx',
    ],
    ['a package of other parts', pkg({ 'content.xml': '<office:document/>' }).kind, 'unknown'],
    ['a document whose part is corrupt', pkg({}, [{ name: 'word/document.xml', data: new Uint8Array([0xff]), deflated: true }]).kind, 'unknown'],
    ['bytes that are no ZIP', extractOfficeText(new TextEncoder().encode('plain text')).kind, 'unknown'],
  ])('%s is %s', (_case, kind, expected) => {
    expect(kind).toBe(expected);
  });
});

describe('text lines', () => {
  it('splits at every kind of line end, keeps e-mail tabs and widens office tabs', () => {
    expect(emailTextLines(new Uint8Array([0x61, 0x09, 0x0d, 0x0a, 0x62, 0x0d, 0x63, 0xc3, 0x0a]))).toEqual(['a\t', 'b', 'c\ufffd', '']);
    expect(emailTextLines(new Uint8Array())).toEqual(['']);
    expect(officeTextLines({ kind: 'xlsx', blocks: ['A\t\tB', '[Chart]\r\nJan'] })).toEqual(['A        B', '[Chart]', 'Jan']);
  });
});
