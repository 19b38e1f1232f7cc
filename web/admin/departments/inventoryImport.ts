// The records-inventory import's rules: which columns hold which field, how a row's
// department is found, and what each row would create. The sheets themselves are read
// by the intake import's readers.
import { normalizeHeader } from '../../intake/importRows';
import type { ImportRow } from '../../intake/importTable';
import type { AdminDept } from '../controller/sections';

export const KEYWORDS_HINT = 'Several keywords in one cell can be separated by commas, semicolons, or | bars.';

export const INVENTORY_IMPORT_FIELDS = [
  { field: 'department', label: 'Department', required: true },
  { field: 'name', label: 'Record type', required: true },
  { field: 'system', label: 'Where it lives', required: false },
  { field: 'retention', label: "How long it's kept", required: false },
  { field: 'keywords', label: 'Keywords', required: false, hint: KEYWORDS_HINT },
] as const;

export type InventoryField = (typeof INVENTORY_IMPORT_FIELDS)[number]['field'];

/** Field to column index; an unmapped field is absent. */
export type InventoryColumnMap = Partial<Record<InventoryField, number>>;

export const INVENTORY_HEADER_ALIASES: Readonly<Record<InventoryField, readonly string[]>> = {
  department: ['department', 'dept', 'departmentname', 'deptname', 'office', 'division', 'unit', 'agency', 'bureau'],
  name: ['name', 'recordtype', 'record', 'recordseries', 'series', 'recordname', 'title', 'type', 'item'],
  system: ['system', 'whereitlives', 'location', 'storage', 'storagesystem', 'repository', 'where', 'medium'],
  retention: ['retention', 'retentionperiod', 'howlongkept', 'howlongitskept', 'keep', 'keptfor', 'schedule', 'disposition', 'retentionschedule'],
  keywords: ['keywords', 'keyword', 'tags', 'tag', 'responsivekeywords', 'hints', 'terms'],
};

/** For each field in order, the leftmost header not yet taken that is one of its aliases. */
export function matchInventoryColumns(headers: readonly string[]): InventoryColumnMap {
  const normalized = headers.map(normalizeHeader);
  const taken = new Set<number>();
  const map: InventoryColumnMap = {};
  for (const { field } of INVENTORY_IMPORT_FIELDS) {
    const aliases = INVENTORY_HEADER_ALIASES[field];
    const at = normalized.findIndex((h, i) => !taken.has(i) && aliases.includes(h));
    if (at >= 0) {
      map[field] = at;
      taken.add(at);
    }
  }
  return map;
}

export function missingInventoryFields(map: InventoryColumnMap): InventoryField[] {
  return INVENTORY_IMPORT_FIELDS.filter((f) => f.required && map[f.field] === undefined).map((f) => f.field);
}

/** A keyword cell split on commas, semicolons and bars; trimmed, lower-cased, no empties or repeats. */
export function splitInventoryKeywords(cell: string): string[] {
  const out: string[] = [];
  for (const piece of cell.split(/[,;|]/)) {
    const keyword = piece.trim().toLowerCase();
    if (keyword !== '' && !out.includes(keyword)) out.push(keyword);
  }
  return out;
}

const lookupKey = (text: string): string => text.toLowerCase().replace(/\s+/g, ' ').trim();

/** Department names and slugs to ids; the first department to claim a key keeps it. */
export function departmentLookup(departments: readonly Pick<AdminDept, 'id' | 'name' | 'slug'>[]): ReadonlyMap<string, string> {
  const lookup = new Map<string, string>();
  for (const d of departments) {
    for (const key of [lookupKey(d.name), lookupKey(d.slug)]) if (key !== '' && !lookup.has(key)) lookup.set(key, d.id);
  }
  return lookup;
}

export interface InventoryImportValue {
  deptId: string;
  /** the department cell as typed, trimmed */
  deptLabel: string;
  name: string;
  system?: string;
  retention?: string;
  keywords: string[];
}

export type InventoryRowResult =
  { index: number; row: ImportRow; ok: true; errors: []; value: InventoryImportValue } | { index: number; row: ImportRow; ok: false; errors: string[] };

export function validateInventoryRow(row: ImportRow, map: InventoryColumnMap, lookup: ReadonlyMap<string, string>, index: number): InventoryRowResult {
  const cell = (field: InventoryField) => {
    const at = map[field];
    return at === undefined ? '' : (row.cells[at] ?? '').trim();
  };
  const name = cell('name');
  const deptLabel = cell('department');
  const errors: string[] = [];
  if (name === '') errors.push('record type is required');
  const deptId = deptLabel === '' ? undefined : lookup.get(lookupKey(deptLabel));
  if (deptLabel === '') errors.push('department is required');
  else if (deptId === undefined) errors.push(`department "${deptLabel}" doesn't match any department you've added`);
  if (errors.length > 0 || deptId === undefined) return { index, row, ok: false, errors };
  const system = cell('system');
  const retention = cell('retention');
  return {
    index,
    row,
    ok: true,
    errors: [],
    value: {
      deptId,
      deptLabel,
      name,
      ...(system === '' ? {} : { system }),
      ...(retention === '' ? {} : { retention }),
      keywords: splitInventoryKeywords(cell('keywords')),
    },
  };
}

export interface InventoryTally {
  total: number;
  ready: number;
  invalid: number;
  /** departments in the order they first appear among ready rows, with their ready-row counts */
  targets: { label: string; count: number }[];
}

export function inventoryTally(results: readonly InventoryRowResult[]): InventoryTally {
  const targets = new Map<string, { label: string; count: number }>();
  let ready = 0;
  for (const r of results) {
    if (!r.ok) continue;
    ready++;
    const seen = targets.get(r.value.deptId);
    if (seen) seen.count++;
    else targets.set(r.value.deptId, { label: r.value.deptLabel, count: 1 });
  }
  return { total: results.length, ready, invalid: results.length - ready, targets: [...targets.values()] };
}

/** One ready row handed to the run, and what became of it. */
export interface InventoryRunRow {
  index: number;
  /** the row's number in the sheet (the header is row 1) */
  rowNumber: number;
  value: InventoryImportValue;
}

export interface InventoryRunResult {
  index: number;
  rowNumber: number;
  ok: boolean;
  error?: string;
}
