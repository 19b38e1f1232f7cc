// The departments slice's writes against a stand-in data client: what runs in what order,
// and what a failure leaves behind.
import { act, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AdminLists } from '../controller/sections';
import { useSectionActions } from '../controller/sections';
import { useDepartmentsSlice } from './useDepartmentsSlice';

type Answer = { data?: unknown; errors?: { message: string }[] };
// the stand-in client records every call and answers from a queue per operation
const fake = vi.hoisted(() => {
  const state = {
    calls: [] as string[],
    answers: new Map<string, Answer[]>(),
    tenantId: 't1' as string | undefined,
    op: (name: string) => async (args: unknown) => {
      state.calls.push(`${name} ${JSON.stringify(args)}`);
      return state.answers.get(name)?.shift() ?? { data: { id: 'x' } };
    },
  };
  return state;
});
const { calls, answers } = fake;

vi.mock('../../session/claims', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../session/claims')>()),
  loadSessionClaims: async () => ({ ...(fake.tenantId === undefined ? {} : { tenantId: fake.tenantId }), roles: ['tenant-admin'], deptScope: [] }),
}));
vi.mock('../../data/customMutations', () => ({ customMutations: { submitDepartment: fake.op('submitDepartment') } }));
vi.mock('../../data/dataClient', async (importOriginal) => {
  const models = {
    WorkOrder: { list: fake.op('WorkOrder.list') },
    Department: { update: fake.op('Department.update'), delete: fake.op('Department.delete') },
    DeptRecord: { create: fake.op('DeptRecord.create'), delete: fake.op('DeptRecord.delete') },
  };
  return { ...(await importOriginal<typeof import('../../data/dataClient')>()), dataClient: () => ({ models }) };
});

const LISTS: AdminLists = {
  depts: [
    { id: 'd1', name: 'Clerk', slug: 'clerk', intakeEmail: null },
    { id: 'd2', name: 'Clerk annex', slug: 'clerk-2', intakeEmail: null },
  ],
  inventory: [
    { id: 'r1', deptId: 'd1', name: 'Minutes', system: '', retention: '', keywords: [] },
    { id: 'r2', deptId: 'd1', name: 'Agendas', system: '', retention: '', keywords: [] },
    { id: 'r3', deptId: 'd2', name: 'Other', system: '', retention: '', keywords: [] },
  ],
  members: [],
  coverage: [],
  devices: [],
  tenant: null,
  me: undefined,
  raoMembers: [],
};

function useHarness() {
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const reload = async () => {
    calls.push('reload');
  };
  const { busy, run } = useSectionActions(reload, setError, setNotice);
  const slice = useDepartmentsSlice({ busy, run, lists: LISTS, setError, setNotice });
  return { slice, error, notice };
}

beforeEach(() => {
  calls.length = 0;
  answers.clear();
  fake.tenantId = 't1';
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('deleting a department', () => {
  it('is refused while work is open, before asking anything', async () => {
    answers.set('WorkOrder.list', [
      {
        data: [
          { id: 'w1', status: 'returned' },
          { id: 'w2', status: 'acknowledged' },
        ],
      },
    ]);
    const confirm = vi.spyOn(window, 'confirm');
    const { result } = renderHook(useHarness);
    await act(() => result.current.slice.deleteDept(LISTS.depts[0]!));
    expect(confirm).not.toHaveBeenCalled();
    expect(result.current.error).toContain('"Clerk" still has 1 open work order routed to it.');
    expect(calls.filter((c) => c.includes('delete'))).toEqual([]);
  });

  it('asks about the entries, then makes one delete that takes them along; a refusal keeps the page error', async () => {
    answers.set('WorkOrder.list', [{ data: [] }, { data: [] }]);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    const { result } = renderHook(useHarness);
    await act(() => result.current.slice.deleteDept(LISTS.depts[0]!));
    expect(confirm).toHaveBeenCalledWith('Delete "Clerk"? Its 2 records-inventory entries will be removed too. This can\'t be undone.');
    expect(calls.filter((c) => c.includes('delete'))).toEqual(['Department.delete {"id":"d1"}']);
    expect(result.current.notice).toBe('Deleted "Clerk".');

    calls.length = 0;
    answers.set('Department.delete', [{ errors: [{ message: '' }] }]);
    await act(() => result.current.slice.deleteDept(LISTS.depts[0]!));
    expect(calls.filter((c) => c.includes('delete'))).toEqual(['Department.delete {"id":"d1"}']);
    expect(result.current.error).not.toBeNull();
    expect(result.current.notice).toBeNull();
  });

  it('changes nothing when the question is declined', async () => {
    answers.set('WorkOrder.list', [{ data: [] }]);
    vi.spyOn(window, 'confirm').mockReturnValue(false);
    const { result } = renderHook(useHarness);
    await act(() => result.current.slice.deleteDept(LISTS.depts[1]!));
    expect(calls.filter((c) => c.includes('delete'))).toEqual([]);
    expect(result.current.notice).toBeNull();
  });
});

describe('adding and renaming', () => {
  it('gives a new department the next free keyword, and a rename keeps its own', async () => {
    const { result } = renderHook(useHarness);
    act(() => result.current.slice.setDeptName('  Clerk '));
    await act(() => result.current.slice.createDept());
    expect(calls[0]).toBe('submitDepartment {"name":"Clerk","slug":"clerk-3"}');
    expect(result.current.slice.deptName).toBe('');

    calls.length = 0;
    act(() => result.current.slice.beginEditDept(LISTS.depts[1]!));
    act(() => result.current.slice.setDeptEditName('Clerk'));
    act(() => result.current.slice.setDeptEditEmail('annex@'));
    await act(() => result.current.slice.updateDept());
    expect(result.current.error).toBe('intake email must be a valid email address (or left blank)');
    expect(calls).toEqual([]);
    act(() => result.current.slice.setDeptEditEmail(' '));
    await act(() => result.current.slice.updateDept());
    expect(calls[0]).toBe('Department.update {"id":"d2","name":"Clerk","slug":"clerk-2","intakeEmail":null}');
    expect(result.current.slice.deptEditId).toBeNull();
  });
});

describe('the inventory', () => {
  it('adds an entry with its chips and the keyword still being typed', async () => {
    const { result } = renderHook(useHarness);
    act(() => result.current.slice.setInvDraft('d1', { name: ' Minutes ', system: ' ', retention: 'Permanent', keywordInput: 'Board' }));
    act(() => result.current.slice.addInvKeyword('d1'));
    act(() => result.current.slice.setInvDraft('d1', { keywordInput: ' VOTES' }));
    await act(() => result.current.slice.addRecord('d1'));
    expect(calls[0]).toBe('DeptRecord.create {"tenantId":"t1","deptId":"d1","name":"Minutes","retention":"Permanent","keywords":["board","votes"]}');
    expect(result.current.slice.invDraftFor('d1')).toMatchObject({ name: '', keywords: [] });
  });

  it('runs the import row by row, noting a failed row and going on', async () => {
    answers.set('DeptRecord.create', [{ data: { id: 'a' } }, { errors: [{ message: 'Not Authorized to access createDeptRecord' }] }, { data: { id: 'c' } }]);
    const { result } = renderHook(useHarness);
    const row = (index: number) => ({ index, rowNumber: index + 2, value: { deptId: 'd1', deptLabel: 'clerk', name: `R${index}`, keywords: [] } });
    const progress: number[] = [];
    let outcome: Awaited<ReturnType<typeof result.current.slice.bulkAddRecords>>;
    await act(async () => {
      outcome = await result.current.slice.bulkAddRecords([row(0), row(1), row(2)], (done) => progress.push(done.length));
    });
    expect(outcome!.map((r) => [r.rowNumber, r.ok])).toEqual([
      [2, true],
      [3, false],
      [4, true],
    ]);
    expect(outcome![1]?.error).toContain("You don't have permission");
    expect(progress).toEqual([1, 2, 3]);
    expect(calls.at(-1)).toBe('reload');

    // without a tenant on the session nothing is written
    calls.length = 0;
    fake.tenantId = undefined;
    await act(async () => {
      outcome = await result.current.slice.bulkAddRecords([row(0)]);
    });
    expect(outcome).toBeUndefined();
    expect(calls).toEqual([]);
    expect(result.current.error).not.toBeNull();
  });
});
