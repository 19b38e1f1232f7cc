import { describe, expect, it } from 'vitest';
import { buildZip } from './fixtures/buildZip';
import { deflateBomb } from './fixtures/deflateBomb';
import { InflateLimitError } from './inflate';
import { DEFAULT_ZIP_LIMITS, isZip, readZipEntries } from './zip';

const all = () => true;
const utf8 = (bytes: Uint8Array | undefined) => (bytes ? new TextDecoder().decode(bytes) : undefined);
const textsOf = (entries: Map<string, Uint8Array>) => Object.fromEntries([...entries].map(([name, data]) => [name, utf8(data)]));

describe('readZipEntries', () => {
  it('reads stored and deflated entries the name test accepts, and skips the rest', () => {
    const zip = buildZip([
      { name: 'word/document.xml', data: '<w:document/>' },
      { name: 'docProps/core.xml', data: '<cp:coreProperties/>' },
      { name: 'plain.txt', data: 'as is', method: 0 },
      { name: 'other-method.xml', data: 'BZh91AY&SY', method: 12 },
      { name: 'corrupt.xml', data: new Uint8Array([0x07, 1, 2, 3]), deflated: true },
      { name: 'after.xml', data: 'still read' },
    ]);
    expect(isZip(zip)).toBe(true);
    expect(textsOf(readZipEntries(zip, (n) => n !== 'docProps/core.xml'))).toEqual({
      'word/document.xml': '<w:document/>',
      'plain.txt': 'as is',
      'after.xml': 'still read',
    });
  });

  it('finds the end record behind a comment of up to 65,535 bytes, and no further back', () => {
    const comment = new Uint8Array(65_535).fill(0x20);
    const zip = buildZip([{ name: 'a.xml', data: 'a' }], comment);
    expect(readZipEntries(zip, all).size).toBe(1);
    const further = new Uint8Array(zip.length + 1);
    further.set(zip);
    expect(readZipEntries(further, all).size).toBe(0);
  });

  it('gives an empty map for bytes that are no ZIP, or a ZIP cut short', () => {
    const zip = buildZip([{ name: 'a.xml', data: 'a'.repeat(500) }]);
    expect(isZip(new TextEncoder().encode('%PDF-1.7'))).toBe(false);
    expect(readZipEntries(new TextEncoder().encode('%PDF-1.7'), all).size).toBe(0);
    expect(readZipEntries(zip.subarray(0, zip.length - 30), all).size).toBe(0);
  });

  it('refuses a package that inflates past its limits instead of skipping the entry', () => {
    const bomb = buildZip([
      { name: 'word/styles.xml', data: '<w:styles/>' },
      { name: 'word/document.xml', data: deflateBomb(4_000_000), deflated: true },
    ]);
    expect(() => readZipEntries(bomb, all)).toThrow(InflateLimitError);
    // a bomb the name test refuses is never inflated
    expect([...readZipEntries(bomb, (n) => n === 'word/styles.xml').keys()]).toEqual(['word/styles.xml']);

    // each entry within its own limit, the package past its total
    const parts = buildZip(['a', 'b', 'c'].map((n) => ({ name: `${n}.xml`, data: 'x'.repeat(400) })));
    const limits = { ...DEFAULT_ZIP_LIMITS, maxOutput: 500, maxTotalOutput: 1000 };
    expect(() => readZipEntries(parts, all, limits)).toThrow('ZIP package inflates past 1000 bytes');
    expect(readZipEntries(parts, all, { ...limits, maxTotalOutput: 1200 }).size).toBe(3);
  });
});
