import { describe, expect, it } from 'vitest';
import {
  countOpenWorkOrders,
  deleteDepartmentQuestion,
  departmentDeleteGuard,
  departmentSlug,
  deptEditProblem,
  inventoryEntryLine,
  uniqueDepartmentSlug,
  withKeyword,
} from './departmentRules';

describe('department e-mail keywords', () => {
  it.each([
    ['Police & Fire', 'police-fire'],
    ['Café', 'caf'],
    ['  Department of Public Works ', 'department-of-public-works'],
    ['--Finance--Office--', 'finance-office'],
    ['Zoning Board #2', 'zoning-board-2'],
    ['!!!', ''],
  ])('%s gives %j', (name, slug) => expect(departmentSlug(name)).toBe(slug));

  const depts = [
    { id: 'a', slug: 'clerk' },
    { id: 'b', slug: 'clerk-2' },
    { id: 'c', slug: 'police' },
  ];
  it('numbers a taken keyword from 2 up, skipping the department being edited', () => {
    expect(uniqueDepartmentSlug('Clerk', depts)).toBe('clerk-3');
    expect(uniqueDepartmentSlug('Clerk', depts, 'b')).toBe('clerk-2');
    expect(uniqueDepartmentSlug('Police', depts, 'c')).toBe('police');
    expect(uniqueDepartmentSlug('Public Works', depts)).toBe('public-works');
    expect(uniqueDepartmentSlug('& ?', depts)).toBeUndefined();
  });
});

describe('deleting a department', () => {
  it('counts only routed, acknowledged and in-progress work as open', () => {
    const finished = ['returned', 'bounced', 'recalled', 'expired_rerouted'].map((status) => ({ status }));
    expect(countOpenWorkOrders(finished)).toBe(0);
    expect(countOpenWorkOrders([...finished, { status: 'routed' }, { status: 'acknowledged' }, { status: 'in_progress' }])).toBe(3);
  });

  it('refuses while work is open, naming how much', () => {
    expect(departmentDeleteGuard('Police', 0)).toEqual({ ok: true });
    expect(departmentDeleteGuard('Police', 1)).toEqual({
      ok: false,
      reason: '"Police" still has 1 open work order routed to it. Recall or reassign that work in the affected requests first, then delete the department.',
    });
    const two = departmentDeleteGuard('Police', 2);
    expect(two.ok ? '' : two.reason).toContain('still has 2 open work orders routed');
  });

  it('asks about the inventory entries that go with it', () => {
    expect(deleteDepartmentQuestion('Clerk', 0)).toBe('Delete "Clerk"? This can\'t be undone.');
    expect(deleteDepartmentQuestion('Clerk', 1)).toBe('Delete "Clerk"? Its 1 records-inventory entry will be removed too. This can\'t be undone.');
    expect(deleteDepartmentQuestion('Clerk', 3)).toContain('Its 3 records-inventory entries will be removed too.');
  });
});

describe('editing and inventory drafts', () => {
  it.each([
    ['Clerk', '', undefined],
    ['Clerk', ' clerk@town.example ', undefined],
    ['  ', '', "department name can't be blank"],
    ['Clerk', 'clerk@town', 'intake email must be a valid email address (or left blank)'],
    ['Clerk', 'clerk @town.example', 'intake email must be a valid email address (or left blank)'],
    ['Clerk', 'clerk@@town.example', 'intake email must be a valid email address (or left blank)'],
  ])('name %j and e-mail %j', (name, email, problem) => expect(deptEditProblem(name, email)).toBe(problem));

  it('adds a keyword trimmed and lower-cased, once', () => {
    expect(withKeyword([], '  FOIL ')).toEqual(['foil']);
    expect(withKeyword(['foil'], 'Foil')).toEqual(['foil']);
    expect(withKeyword(['foil'], '   ')).toEqual(['foil']);
  });

  it('shows an entry with the parts that are set', () => {
    expect(inventoryEntryLine({ name: 'Tickets', system: '', retention: '6 years', keywords: ['parking', 'fines'] })).toBe(
      'Tickets · 6 years · [parking, fines]',
    );
    expect(inventoryEntryLine({ name: 'Minutes', keywords: [] })).toBe('Minutes');
  });
});
