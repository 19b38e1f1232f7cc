// The lines of text that the text rasteriser draws, from an e-mail body or an office
// package's text. Line ends of every platform count; nothing else is changed.
import type { OfficeText } from './officeText';

const splitLines = (text: string) => text.replace(/\r\n?/g, '\n').split('\n');

/** The body decoded as UTF-8; malformed sequences become replacement characters. */
export function emailTextLines(bytes: Uint8Array): string[] {
  return splitLines(new TextDecoder('utf-8').decode(bytes));
}

/** Every block's lines in turn, tabs as four spaces. */
export function officeTextLines(office: OfficeText): string[] {
  return office.blocks.flatMap((block) => splitLines(block.replace(/\t/g, '    ')));
}
