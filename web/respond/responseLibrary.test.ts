import { describe, expect, it } from 'vitest';
import { categoryLabel, libraryEntries, type LibraryBlock } from './responseLibrary';

const block = (over: Partial<LibraryBlock> & Pick<LibraryBlock, 'id' | 'title'>): LibraryBlock => ({ body: 'b', category: 'other', active: true, ...over });

describe('libraryEntries', () => {
  it('lists the six built-ins first when the agency has no blocks', () => {
    const ids = libraryEntries([]).map((e) => e.id);
    expect(ids).toEqual([
      'default:not-an-agency-record',
      'default:too-vague-clarify',
      'default:available-publicly',
      'default:duplicate-request',
      'default:fee-prepayment-required',
      'default:campaign-bulk-response',
    ]);
  });

  it('hides a copied built-in even behind an inactive copy, which is not listed either', () => {
    const entries = libraryEntries([block({ id: 'c1', title: 'Our fee text', active: false, sourceDefaultKey: 'fee-prepayment-required' })]);
    expect(entries.map((e) => e.id)).not.toContain('default:fee-prepayment-required');
    expect(entries.map((e) => e.id)).not.toContain('c1');
    expect(entries).toHaveLength(5);
  });

  it('orders agency blocks by order, then unordered ones by title, and reads unknown categories as other', () => {
    const own = libraryEntries([
      block({ id: 'z', title: 'Zoning', order: null }),
      block({ id: 'b', title: 'Budget', category: 'nonsense' }),
      block({ id: 'two', title: 'Second', order: 2 }),
      block({ id: 'one', title: 'First', order: 1, category: 'fee' }),
      block({ id: 'active-absent', title: 'Annex', active: null }),
    ]).filter((e) => !e.system);
    expect(own.map((e) => e.id)).toEqual(['one', 'two', 'active-absent', 'b', 'z']);
    expect(own.find((e) => e.id === 'b')?.category).toBe('other');
    expect(own.every((e) => e.defaultKey === undefined)).toBe(true);
  });
});

describe('categoryLabel', () => {
  it.each([
    ['other', 'General'],
    ['fee', 'Fee'],
    ['legacy', 'legacy'],
  ])('%s reads as %s', (value, label) => expect(categoryLabel(value)).toBe(label));
});
