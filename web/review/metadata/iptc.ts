import { startsWithAscii, u16, u32, u8, byteText } from './bytes';
import { finding, type Finding } from './findings';

const IPTC_RESOURCE = 0x0404;

const IPTC_KEYS: ReadonlyMap<number, string> = new Map([
  [0x0219, 'IPTC:Keywords'],
  [0x0250, 'IPTC:Byline'],
  [0x0255, 'IPTC:BylineTitle'],
  [0x025a, 'IPTC:City'],
  [0x025c, 'IPTC:SubLocation'],
  [0x025f, 'IPTC:ProvinceState'],
  [0x0264, 'IPTC:CountryCode'],
  [0x0265, 'IPTC:CountryName'],
  [0x0269, 'IPTC:Headline'],
  [0x026e, 'IPTC:Credit'],
  [0x0273, 'IPTC:Source'],
  [0x0274, 'IPTC:Copyright'],
  [0x0278, 'IPTC:Caption'],
]);

const PLACE_KEYS: ReadonlySet<number> = new Set([0x025a, 0x025c, 0x025f, 0x0264, 0x0265]);

/** The IPTC findings of the Photoshop resource blocks in one APP13 payload. */
export function scanPhotoshopResources(payload: Uint8Array): Finding[] {
  const findings: Finding[] = [];
  let at = 0;
  while (at + 12 <= payload.length) {
    if (!startsWithAscii(payload, at, '8BIM')) {
      at += 1;
      continue;
    }
    const id = u16(payload, at + 4);
    const nameLength = u8(payload, at + 6);
    if (id === undefined || nameLength === undefined) break;
    // the length byte and the name together take an even number of bytes
    const sizeAt = at + 6 + nameLength + 1 + ((nameLength + 1) % 2);
    const size = u32(payload, sizeAt);
    const dataAt = sizeAt + 4;
    if (size === undefined || dataAt + size > payload.length) break;
    if (id === IPTC_RESOURCE) findings.push(...scanIptc(payload.subarray(dataAt, dataAt + size)));
    at = dataAt + size + (size % 2);
  }
  return findings;
}

function scanIptc(data: Uint8Array): Finding[] {
  const findings: Finding[] = [];
  let at = 0;
  while (at + 5 <= data.length) {
    if (data[at] !== 0x1c) {
      at += 1;
      continue;
    }
    const key = u16(data, at + 1) ?? 0;
    const length = u16(data, at + 3) ?? 0;
    const valueAt = at + 5;
    if (valueAt + length > data.length) break;
    const label = IPTC_KEYS.get(key);
    findings.push(
      label === undefined
        ? finding('iptc', `IPTC:0x${key.toString(16).padStart(4, '0')}`)
        : finding('iptc', label, byteText(data, valueAt, valueAt + length), PLACE_KEYS.has(key)),
    );
    at = valueAt + length;
  }
  return findings;
}
