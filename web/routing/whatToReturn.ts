// What a department is asked to return: carried on its work order as JSON text
// (`returnSpecJson`) and read back on the responder's page.
import { parsedJson } from '../data/json';

export interface ReturnSpecDateRange {
  from?: string;
  to?: string;
}

export interface ReturnSpec {
  instructions?: string;
  recordTypes?: string[];
  dateRange?: ReturnSpecDateRange;
  formats?: string[];
  exclusions?: string;
}

/** What to return, as read back: the lists and the range are always there, possibly empty. */
export interface ParsedReturnSpec extends ReturnSpec {
  recordTypes: string[];
  dateRange: ReturnSpecDateRange;
  formats: string[];
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function trimmedText(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const t = value.trim();
  return t === '' ? undefined : t;
}

/** Trimmed, non-empty, distinct texts in first-seen order; non-texts dropped. */
function cleanList(values: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const v of values) {
    const t = trimmedText(v);
    if (t !== undefined && !out.includes(t)) out.push(t);
  }
  return out;
}

function cleanRange(value: unknown): ReturnSpecDateRange {
  if (!isObject(value)) return {};
  const range: ReturnSpecDateRange = {};
  const from = trimmedText(value['from']);
  const to = trimmedText(value['to']);
  if (from !== undefined) range.from = from;
  if (to !== undefined) range.to = to;
  return range;
}

export function parseReturnSpec(raw: unknown): ParsedReturnSpec {
  const value = parsedJson(raw);
  if (!isObject(value)) return { recordTypes: [], dateRange: {}, formats: [] };
  const list = (v: unknown): string[] => (Array.isArray(v) ? cleanList(v) : []);
  const wanted: ParsedReturnSpec = {
    recordTypes: list(value['recordTypes']),
    dateRange: cleanRange(value['dateRange']),
    formats: list(value['formats']),
  };
  const instructions = trimmedText(value['instructions']);
  const exclusions = trimmedText(value['exclusions']);
  if (instructions !== undefined) wanted.instructions = instructions;
  if (exclusions !== undefined) wanted.exclusions = exclusions;
  return wanted;
}

/**
 * What to store, or nothing when it asks for nothing beyond free text: instructions
 * alone travel in `returnSpecInstructions` only.
 */
export function serializeReturnSpec(wanted: ReturnSpec, instructions?: string): ReturnSpec | undefined {
  const recordTypes = cleanList(wanted.recordTypes ?? []);
  const formats = cleanList(wanted.formats ?? []);
  const dateRange = cleanRange(wanted.dateRange);
  const exclusions = trimmedText(wanted.exclusions);
  const hasRange = dateRange.from !== undefined || dateRange.to !== undefined;
  if (recordTypes.length === 0 && formats.length === 0 && !hasRange && exclusions === undefined) return undefined;
  const out: ReturnSpec = {};
  const text = trimmedText(instructions ?? wanted.instructions);
  if (text !== undefined) out.instructions = text;
  if (recordTypes.length > 0) out.recordTypes = recordTypes;
  if (hasRange) out.dateRange = dateRange;
  if (formats.length > 0) out.formats = formats;
  if (exclusions !== undefined) out.exclusions = exclusions;
  return out;
}

/** A typed list: split at commas and line breaks, trimmed, blanks and repeats dropped. */
export function splitReturnList(text: string): string[] {
  return cleanList(text.split(/[,\r\n]/));
}
