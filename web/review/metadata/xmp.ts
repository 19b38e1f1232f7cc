import { finding, type Finding } from './findings';

// Every value pulled from markup is first cut to this length.
const VALUE_CAP = 300;
const IMAGE_VALUE_CAP = 200;

/** Lower-cases ASCII letters only, so every index still points at the same character. */
function asciiLower(text: string): string {
  return text.replace(/[A-Z]+/g, (run) => run.toLowerCase());
}

/** Case-blind look-ups into one markup text. */
export class MarkupText {
  private readonly lower: string;

  constructor(readonly text: string) {
    this.lower = asciiLower(text);
  }

  /** The trimmed text inside the first `<name …>…</name>` element, from `from` on. */
  element(name: string, from = 0, until = this.text.length): string | undefined {
    const range = this.elementRange(name, from, until);
    return range === undefined ? undefined : cap(this.text.slice(range[0], range[1]).trim());
  }

  /** The text of the first `rdf:li` inside the first `name` element. */
  firstListItem(name: string): string | undefined {
    const range = this.elementRange(name, 0, this.text.length);
    return range === undefined ? undefined : this.element('rdf:li', range[0], range[1]);
  }

  /** The text between `name="` and the next double quote. */
  attribute(name: string): string | undefined {
    const needle = `${asciiLower(name)}="`;
    const start = this.lower.indexOf(needle);
    if (start < 0) return undefined;
    const valueStart = start + needle.length;
    const end = this.text.indexOf('"', valueStart);
    return end < 0 ? undefined : cap(this.text.slice(valueStart, end));
  }

  private elementRange(name: string, from: number, until: number): [number, number] | undefined {
    const open = `<${asciiLower(name)}`;
    const close = `</${asciiLower(name)}`;
    let at = this.lower.indexOf(open, from);
    while (at >= 0 && at < until) {
      const after = this.lower.charAt(at + open.length);
      // `<dc:creator>` and `<dc:creator attr…>`, never `<dc:creatorx>`
      if (after === '>' || /\s/.test(after)) {
        const tagEnd = this.lower.indexOf('>', at + open.length);
        if (tagEnd < 0 || tagEnd >= until) return undefined;
        if (this.lower.charAt(tagEnd - 1) === '/') return undefined;
        const end = this.lower.indexOf(close, tagEnd + 1);
        if (end < 0 || end > until) return undefined;
        return [tagEnd + 1, end];
      }
      at = this.lower.indexOf(open, at + open.length);
    }
    return undefined;
  }
}

function cap(value: string, length = VALUE_CAP): string {
  return value.length > length ? value.slice(0, length) : value;
}

const present = (value: string | undefined): value is string => value !== undefined && value !== '';

/** The findings of one picture's XMP packet. */
export function scanXmp(packet: string): Finding[] {
  const xmp = new MarkupText(packet);
  const findings = [finding('xmp', 'XMP')];
  const add = (label: string, value: string | undefined, location = false) => {
    if (present(value)) findings.push(finding('xmp', label, cap(value, IMAGE_VALUE_CAP), location));
  };
  const elementOrAttribute = (name: string) => {
    const element = xmp.element(name);
    return present(element) ? element : xmp.attribute(name);
  };
  add('XMP:Creator', xmp.firstListItem('dc:creator'));
  add('XMP:CreatorTool', elementOrAttribute('xmp:CreatorTool'));
  add('XMP:AuthorsPosition', xmp.element('photoshop:AuthorsPosition'));
  add('XMP:GPSLatitude', elementOrAttribute('exif:GPSLatitude'), true);
  add('XMP:GPSLongitude', elementOrAttribute('exif:GPSLongitude'), true);
  return findings;
}
