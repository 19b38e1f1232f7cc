import { describe, expect, it } from 'vitest';
import {
  departmentLookup,
  inventoryTally,
  matchInventoryColumns,
  missingInventoryFields,
  splitInventoryKeywords,
  validateInventoryRow,
  type InventoryColumnMap,
} from './inventoryImport';

const DEPTS = [
  { id: 'd-pw', name: 'Public Works', slug: 'dpw' },
  { id: 'd-clerk', name: 'Village Clerk', slug: 'clerk' },
  // a later department cannot take a key an earlier one holds
  { id: 'd-dup', name: 'public  works', slug: 'clerk' },
];
const lookup = departmentLookup(DEPTS);
const MAP: InventoryColumnMap = { department: 0, name: 1, system: 2, retention: 3, keywords: 4 };
const row = (cells: string[], rowNumber = 2) => ({ rowNumber, cells });

describe('matching inventory columns', () => {
  it('takes the leftmost free header among each field’s aliases', () => {
    expect(matchInventoryColumns(['Dept', 'Record Series', 'Where it lives?', 'Tags', 'Department'])).toEqual({
      department: 0,
      name: 1,
      system: 2,
      keywords: 3,
    });
    // one column serves one field: "Type" is the record type, so no field takes it twice
    expect(matchInventoryColumns(['Office', 'Type', 'Keep', 'Location'])).toEqual({ department: 0, name: 1, retention: 2, system: 3 });
    expect(missingInventoryFields({ department: 0 })).toEqual(['name']);
    expect(missingInventoryFields({})).toEqual(['department', 'name']);
  });
});

describe('inventory rows', () => {
  it('splits keyword cells on commas, semicolons and bars', () => {
    expect(splitInventoryKeywords('Police; FOIL | police,, Reports')).toEqual(['police', 'foil', 'reports']);
    expect(splitInventoryKeywords('  ')).toEqual([]);
  });

  it('finds a department by its name or slug, whatever the spacing and case', () => {
    expect(lookup.get('public works')).toBe('d-pw');
    expect(lookup.get('clerk')).toBe('d-clerk');
    const spaced = validateInventoryRow(row(['  public    WORKS ', 'Work orders', '', '', '']), MAP, lookup, 0);
    expect(spaced).toMatchObject({ ok: true, value: { deptId: 'd-pw', deptLabel: 'public    WORKS', name: 'Work orders', keywords: [] } });
    const bySlug = validateInventoryRow(row(['clerk', 'Minutes', 'Laserfiche', 'Permanent', 'board, meetings']), MAP, lookup, 1);
    expect(bySlug).toMatchObject({
      ok: true,
      value: { deptId: 'd-clerk', system: 'Laserfiche', retention: 'Permanent', keywords: ['board', 'meetings'] },
    });
    // empty optional cells are left out, not stored as ''
    if (spaced.ok) expect(Object.keys(spaced.value)).not.toContain('system');
  });

  it('lists every problem of a row, record type first', () => {
    expect(validateInventoryRow(row(['', ' ', 'x']), MAP, lookup, 0)).toMatchObject({
      ok: false,
      errors: ['record type is required', 'department is required'],
    });
    expect(validateInventoryRow(row(['Parks', 'Permits']), MAP, lookup, 0)).toMatchObject({
      ok: false,
      errors: ['department "Parks" doesn\'t match any department you\'ve added'],
    });
    // an unmapped optional field reads as empty
    expect(validateInventoryRow(row(['dpw', 'Plows', 'Shed', '1 yr', 'snow']), { department: 0, name: 1 }, lookup, 0)).toMatchObject({
      ok: true,
      value: { keywords: [] },
    });
  });

  it('tallies the departments in the order they first appear among ready rows', () => {
    const results = [
      ['Parks', 'Permits'],
      ['clerk', 'Minutes'],
      ['DPW', 'Plows'],
      ['Village Clerk', 'Agendas'],
    ].map((cells, i) => validateInventoryRow(row(cells, i + 2), MAP, lookup, i));
    expect(inventoryTally(results)).toEqual({
      total: 4,
      ready: 3,
      invalid: 1,
      targets: [
        { label: 'clerk', count: 2 },
        { label: 'DPW', count: 1 },
      ],
    });
  });
});
