// The statute pack: the law the clock follows, as data. Two checks exist: a light
// compilation that yields the engine's pack, and a strict validator for the full record.
import type { DeadlineUnit, HolidayEntry, HolidayRule, PackCalendar } from './calendar';
import { deepFreeze } from './freeze';
import { NY_FOIL_PACK } from './nyFoilPack';
import {
  DEADLINE_ANCHORS,
  DEADLINE_KINDS,
  DEADLINE_UNITS,
  type ChangelogEntry,
  type CompiledStatutePack,
  type DeadlineAnchor,
  type DeadlineKind,
  type DeadlineRule,
  type Exemption,
  type PackPin,
  type PackPinStatus,
  type PackVersion,
  type PinnedChangelogEntry,
  type StatuteInfo,
  type StatutePack,
} from './packTypes';

type Obj = Record<string, unknown>;

function isObject(value: unknown): value is Obj {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const isText = (value: unknown): value is string => typeof value === 'string';
const isNonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';
const json = (value: unknown): string => String(JSON.stringify(value));

// ---------- Compilation ----------

/** The engine's pack; missing shift flags take the law's usual reading (Sunday shifts, Saturday does not). */
export function compileStatutePack(pack: unknown): CompiledStatutePack {
  const p = isObject(pack) ? pack : {};
  const calendar = isObject(p.calendar) ? p.calendar : {};
  const { id, version, deadlines } = p;
  const holidays = calendar.holidays;
  if (
    !isNonEmptyText(id) ||
    !isNonEmptyText(version) ||
    !Array.isArray(deadlines) ||
    deadlines.length === 0 ||
    !Array.isArray(holidays) ||
    holidays.length === 0 ||
    // the calendar reads every holiday's id and rule, so an entry without them cannot be compiled
    !holidays.every((h) => isObject(h) && isNonEmptyText(h.id) && isObject(h.rule))
  ) {
    throw new Error('malformed statute pack');
  }
  const compiledDeadlines: DeadlineRule[] = [];
  for (const entry of deadlines) {
    if (
      !isObject(entry) ||
      !isNonEmptyText(entry.rule) ||
      typeof entry.duration !== 'number' ||
      !Number.isFinite(entry.duration) ||
      entry.unit === undefined ||
      entry.unit === null ||
      entry.anchor === undefined ||
      entry.anchor === null
    ) {
      throw new Error(`malformed deadline entry in pack ${id}`);
    }
    if (!(DEADLINE_UNITS as readonly unknown[]).includes(entry.unit)) {
      throw new Error(`pack ${id} rule ${entry.rule}: unknown deadline unit ${String(entry.unit)}`);
    }
    if (!(DEADLINE_ANCHORS as readonly unknown[]).includes(entry.anchor)) {
      throw new Error(`pack ${id} rule ${entry.rule}: unknown deadline anchor ${String(entry.anchor)}`);
    }
    compiledDeadlines.push(entry as unknown as DeadlineRule);
  }
  const compiledHolidays = (holidays as Obj[]).map((h): HolidayEntry => {
    const holiday: { id: string; label: string; rule: HolidayRule; defaultObserved?: boolean } = {
      id: h.id as string,
      label: h.label as string,
      rule: h.rule as unknown as HolidayRule,
    };
    if (h.defaultObserved !== undefined) holiday.defaultObserved = h.defaultObserved as boolean;
    return holiday;
  });
  return {
    id,
    version,
    deadlines: compiledDeadlines,
    calendar: {
      sundayShift: typeof calendar.sundayShift === 'boolean' ? calendar.sundayShift : true,
      saturdayShift: typeof calendar.saturdayShift === 'boolean' ? calendar.saturdayShift : false,
      holidays: compiledHolidays,
    },
  };
}

// ---------- Strict validation ----------

export class PackValidationError extends Error {
  override readonly name = 'PackValidationError';
}

const PACK_ID = /^[a-z][a-z0-9-]+$/;
const VERSION = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$/;
const YMD_FORM = /^\d{4}-\d{2}-\d{2}$/;
const RULE_ID = /^R-\d{3}$/;
const EXEMPTION_ID = /^[a-z0-9-]+$/;
const WEEKDAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];
const ORDINALS: readonly unknown[] = [1, 2, 3, 4, 'last'];

const isWholeIn = (value: unknown, min: number, max: number): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max;

/** Checks the full pack in field order; the first failure throws. Returns a copy holding only the known fields. */
export function validateStatutePack(value: unknown): StatutePack {
  if (!isObject(value)) throw new PackValidationError('statute pack is not an object');
  const packId = isText(value.id) ? value.id : '<unknown>';
  const fail = (text: string): never => {
    throw new PackValidationError(`statute pack ${packId}: ${text}`);
  };

  const { id, version, jurisdiction, statute, effectiveFrom } = value;
  if (!isText(id) || !PACK_ID.test(id)) fail('invalid or missing id');
  if (!isText(version) || !VERSION.test(version)) fail(`invalid or missing version ${json(version)}`);
  if (!isNonEmptyText(jurisdiction)) fail('missing jurisdiction');
  if (!isObject(statute)) return fail('missing statute');
  if (!isNonEmptyText(statute.name) || !isNonEmptyText(statute.citation)) fail('statute requires name + citation');
  if (statute.sourceUrl !== undefined && !isText(statute.sourceUrl)) fail('statute.sourceUrl must be a string');
  if (effectiveFrom !== undefined && !(isText(effectiveFrom) && YMD_FORM.test(effectiveFrom))) {
    fail('effectiveFrom must be YYYY-MM-DD');
  }

  const deadlines = validateDeadlines(value.deadlines, fail);
  const calendar = validateCalendar(value.calendar, fail);
  const exemptions = validateExemptions(value.exemptions, fail);

  const { letterTemplatePack, changelog } = value;
  if (!isNonEmptyText(letterTemplatePack)) fail('missing letterTemplatePack');
  if (!Array.isArray(changelog)) return fail('changelog must be an array');
  const entries: ChangelogEntry[] = [];
  for (const entry of changelog as unknown[]) {
    if (!isObject(entry)) return fail('changelog entry is not an object');
    if (!isText(entry.version) || !isText(entry.date) || !YMD_FORM.test(entry.date) || !isText(entry.summary)) {
      return fail('changelog entry requires version + YYYY-MM-DD date + summary');
    }
    entries.push({ version: entry.version, date: entry.date, summary: entry.summary });
  }
  if (!entries.some((e) => e.version === version)) fail(`changelog has no entry for the pack's own version ${String(version)}`);

  const statuteOut: StatuteInfo = {
    name: statute.name as string,
    citation: statute.citation as string,
    ...(statute.sourceUrl !== undefined ? { sourceUrl: statute.sourceUrl as string } : {}),
  };
  return {
    id: id as string,
    version: version as string,
    jurisdiction: jurisdiction as string,
    statute: statuteOut,
    ...(effectiveFrom !== undefined ? { effectiveFrom: effectiveFrom as string } : {}),
    deadlines,
    calendar,
    exemptions,
    letterTemplatePack: letterTemplatePack as string,
    changelog: entries,
  };
}

type Fail = (text: string) => never;

function validateDeadlines(value: unknown, fail: Fail): DeadlineRule[] {
  if (!Array.isArray(value) || value.length === 0) return fail('deadlines must be a non-empty array');
  const seen = new Set<string>();
  const out: DeadlineRule[] = [];
  for (const entry of value as unknown[]) {
    if (!isObject(entry)) return fail('deadline entry is not an object');
    const { rule, duration, unit, anchor, kind, citation, notes } = entry;
    if (!isText(rule) || !RULE_ID.test(rule)) return fail(`deadline has invalid rule id ${json(rule)}`);
    if (seen.has(rule)) fail(`duplicate deadline rule ${rule}`);
    seen.add(rule);
    if (typeof duration !== 'number' || !Number.isInteger(duration) || duration < 1) {
      fail(`deadline ${rule} has invalid duration`);
    }
    if (!(DEADLINE_UNITS as readonly unknown[]).includes(unit)) fail(`deadline ${rule} has unknown unit ${String(unit)}`);
    if (!(DEADLINE_ANCHORS as readonly unknown[]).includes(anchor)) {
      fail(`deadline ${rule} has unknown anchor ${String(anchor)}`);
    }
    if (kind !== undefined && !(DEADLINE_KINDS as readonly unknown[]).includes(kind)) {
      fail(`deadline ${rule} has invalid kind ${String(kind)}`);
    }
    if (citation !== undefined && !isText(citation)) fail(`deadline ${rule} citation must be a string`);
    if (notes !== undefined && !isText(notes)) fail(`deadline ${rule} notes must be a string`);
    out.push({
      rule,
      duration: duration as number,
      unit: unit as DeadlineUnit,
      anchor: anchor as DeadlineAnchor,
      ...(kind !== undefined ? { kind: kind as DeadlineKind } : {}),
      ...(citation !== undefined ? { citation: citation as string } : {}),
      ...(notes !== undefined ? { notes: notes as string } : {}),
    });
  }
  return out;
}

function validateHolidayRule(rule: Obj, id: string, fail: Fail): HolidayRule {
  if (rule.day !== undefined) {
    if (!isWholeIn(rule.month, 1, 12)) fail(`holiday ${id} rule has invalid month`);
    if (!isWholeIn(rule.day, 1, 31)) fail(`holiday ${id} rule has invalid day`);
    return { month: rule.month as number, day: rule.day as number };
  }
  if (!isWholeIn(rule.month, 1, 12)) fail(`holiday ${id} rule has invalid month`);
  if (!WEEKDAYS.includes(rule.weekday as string)) fail(`holiday ${id} rule has invalid weekday`);
  if (!ORDINALS.includes(rule.ordinal)) fail(`holiday ${id} rule has invalid ordinal`);
  if (rule.afterFirst !== undefined && rule.afterFirst !== 'monday') fail(`holiday ${id} rule has invalid afterFirst`);
  const base = { month: rule.month, weekday: rule.weekday, ordinal: rule.ordinal };
  return (rule.afterFirst !== undefined ? { ...base, afterFirst: rule.afterFirst } : base) as HolidayRule;
}

function validateCalendar(value: unknown, fail: Fail): PackCalendar {
  if (!isObject(value)) return fail('missing calendar');
  if (typeof value.sundayShift !== 'boolean' || typeof value.saturdayShift !== 'boolean') {
    fail('calendar requires sundayShift + saturdayShift booleans');
  }
  const holidays = value.holidays;
  if (!Array.isArray(holidays) || holidays.length === 0) return fail('calendar.holidays must be a non-empty array');
  const seen = new Set<string>();
  const out: HolidayEntry[] = [];
  for (const entry of holidays as unknown[]) {
    if (!isObject(entry)) return fail('holiday entry is not an object');
    const { id, label, rule, defaultObserved, tenantToggleable, notes } = entry;
    if (!isText(id) || !PACK_ID.test(id)) return fail(`holiday has invalid id ${json(id)}`);
    if (seen.has(id)) fail(`duplicate holiday id ${id}`);
    seen.add(id);
    if (!isNonEmptyText(label)) fail(`holiday ${id} missing label`);
    if (!isObject(rule)) return fail(`holiday ${id} has no rule object`);
    const checkedRule = validateHolidayRule(rule, id, fail);
    if (defaultObserved !== undefined && typeof defaultObserved !== 'boolean') {
      fail(`holiday ${id} defaultObserved must be boolean`);
    }
    if (tenantToggleable !== undefined && typeof tenantToggleable !== 'boolean') {
      fail(`holiday ${id} tenantToggleable must be boolean`);
    }
    if (notes !== undefined && !isText(notes)) fail(`holiday ${id} notes must be a string`);
    out.push({
      id,
      label: label as string,
      rule: checkedRule,
      ...(defaultObserved !== undefined ? { defaultObserved: defaultObserved as boolean } : {}),
      ...(tenantToggleable !== undefined ? { tenantToggleable: tenantToggleable as boolean } : {}),
      ...(notes !== undefined ? { notes: notes as string } : {}),
    });
  }
  if (value.citation !== undefined && !isText(value.citation)) fail('calendar.citation must be a string');
  return {
    sundayShift: value.sundayShift as boolean,
    saturdayShift: value.saturdayShift as boolean,
    holidays: out,
    ...(value.citation !== undefined ? { citation: value.citation as string } : {}),
  };
}

function validateExemptions(value: unknown, fail: Fail): Exemption[] {
  if (!Array.isArray(value) || value.length === 0) return fail('exemptions must be a non-empty array');
  const seen = new Set<string>();
  const out: Exemption[] = [];
  for (const entry of value as unknown[]) {
    if (!isObject(entry)) return fail('exemption entry is not an object');
    const { id, label, citation, paragraphRef, notes } = entry;
    if (!isText(id) || !EXEMPTION_ID.test(id)) return fail(`exemption has invalid id ${json(id)}`);
    if (seen.has(id)) fail(`duplicate exemption id ${id}`);
    seen.add(id);
    if (!isNonEmptyText(label) || !isNonEmptyText(citation) || !isNonEmptyText(paragraphRef)) {
      return fail(`exemption ${id} requires label + citation + paragraphRef`);
    }
    if (notes !== undefined && !isText(notes)) fail(`exemption ${id} notes must be a string`);
    out.push({ id, label, citation, paragraphRef, ...(notes !== undefined ? { notes: notes as string } : {}) });
  }
  return out;
}

// ---------- Versions ----------

export function isPackVersion(text: unknown): text is string {
  return isText(text) && VERSION.test(text);
}

export function parsePackVersion(version: unknown): PackVersion {
  if (!isPackVersion(version)) throw new Error(`invalid statute-pack version: ${json(version)}`);
  const [major = 0, minor = 0, patch = 0] = version.split('.').map(Number);
  return { major, minor, patch };
}

export function comparePackVersions(a: string | PackVersion, b: string | PackVersion): -1 | 0 | 1 {
  const x = typeof a === 'string' ? parsePackVersion(a) : a;
  const y = typeof b === 'string' ? parsePackVersion(b) : b;
  const d = x.major - y.major || x.minor - y.minor || x.patch - y.patch;
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// ---------- The built-in pack ----------

/** The built-in pack as the engine uses it. Frozen: calendars built on it are cached by identity. */
export const ENGINE_PACK: CompiledStatutePack = deepFreeze(compileStatutePack(NY_FOIL_PACK));

/** The built-in pack after the strict check; the pin status reads it. */
export const CHECKED_PACK: StatutePack = deepFreeze(validateStatutePack(NY_FOIL_PACK));

// ---------- Pin status ----------

/**
 * Which version of the law the agency's deadlines use, and what changed up to it.
 * A pinned version that is not MAJOR.MINOR.PATCH cannot be placed in the history, so
 * it is treated like a pin for another pack: unrecognised, both lists empty, no update.
 */
export function packPinStatus(pin: PackPin, pack: StatutePack = CHECKED_PACK): PackPinStatus {
  const pinnedVersion = pin.statutePackVersion ?? pack.version;
  const forThisPack = (pin.statutePackId ?? pack.id) === pack.id && isPackVersion(pinnedVersion);
  const sorted = [...pack.changelog].sort((a, b) => comparePackVersions(b.version, a.version));
  const latestVersion = sorted[0]?.version ?? pack.version;
  const received: PinnedChangelogEntry[] = [];
  const pending: PinnedChangelogEntry[] = [];
  if (forThisPack) {
    for (const entry of sorted) {
      const order = comparePackVersions(entry.version, pinnedVersion);
      const item = { version: entry.version, date: entry.date, summary: entry.summary, isCurrentPin: order === 0 };
      (order <= 0 ? received : pending).push(item);
    }
  }
  return {
    packId: pack.id,
    jurisdiction: pack.jurisdiction,
    statuteName: pack.statute.name,
    statuteCitation: pack.statute.citation,
    pinnedVersion,
    latestVersion,
    updateAvailable: forThisPack && comparePackVersions(latestVersion, pinnedVersion) > 0,
    pinnedVersionRecognized: forThisPack && pack.changelog.some((e) => e.version === pinnedVersion),
    received,
    pending,
  };
}

/** Names the version in use: by its date when the history knows it, else by its number. */
export function pinLabel(status: PackPinStatus): string {
  const current = status.received.find((e) => e.isCurrentPin);
  return current !== undefined ? `the ${current.date} version of ${status.statuteName}` : `${status.statuteName} (version ${status.pinnedVersion})`;
}
