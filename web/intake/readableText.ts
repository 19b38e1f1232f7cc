// Whether text read out of a file is worth handing on as request text, and how much of it.

/** Text handed on from any reader keeps at most this many characters (the first ones). */
export const TEXT_HANDOFF_LIMIT = 200_000;

/** The readable-text test looks at this many characters only. */
export const READABLE_SAMPLE_LENGTH = 4_000;

const MIN_VISIBLE_CHARACTERS = 40;
const MIN_PRINTABLE_SHARE = 0.85;

export function cutToHandoff(text: string): string {
  return text.length > TEXT_HANDOFF_LIMIT ? text.slice(0, TEXT_HANDOFF_LIMIT) : text;
}

function isPrintable(code: number): boolean {
  return code === 9 || code === 10 || code === 13 || (code >= 32 && code <= 126) || code >= 160;
}

/**
 * A PDF's raw bytes or a broken text layer read as control characters and replacement
 * noise; real prose is nearly all printable. Counted in UTF-16 code units.
 */
export function isReadableText(text: string): boolean {
  const sample = text.slice(0, READABLE_SAMPLE_LENGTH);
  if (sample.replace(/\s/g, '').length < MIN_VISIBLE_CHARACTERS) return false;
  let printable = 0;
  for (let i = 0; i < sample.length; i++) if (isPrintable(sample.charCodeAt(i))) printable++;
  return printable >= MIN_PRINTABLE_SHARE * sample.length;
}
