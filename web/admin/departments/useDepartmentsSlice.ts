// The controller's departments and inventory members: the form state of the card and its
// actions, each run through the controller's one section-action shape.
import { useCallback, useState } from 'react';
import { friendlyError, UserFacingError } from '../../kit/errors';
import type { AdminDept, SectionHost } from '../controller/sections';
import {
  createDepartment,
  deleteDepartment,
  deleteInventoryEntry,
  departmentWorkOrders,
  inventoryWriter,
  requireSessionTenant,
  updateDepartment,
} from './departmentsData';
import {
  countOpenWorkOrders,
  deleteDepartmentQuestion,
  departmentDeleteGuard,
  deptEditProblem,
  NAME_WITHOUT_LETTERS_TEXT,
  uniqueDepartmentSlug,
  withKeyword,
} from './departmentRules';
import type { InventoryRunResult, InventoryRunRow } from './inventoryImport';

/** One department's inventory form while its panel is used. */
export interface InventoryDraft {
  name: string;
  system: string;
  retention: string;
  keywords: string[];
  keywordInput: string;
}

export const EMPTY_INVENTORY_DRAFT: Readonly<InventoryDraft> = Object.freeze({
  name: '',
  system: '',
  retention: '',
  keywords: [],
  keywordInput: '',
});

export interface DepartmentsSlice {
  deptName: string;
  setDeptName: (name: string) => void;
  createDept: () => Promise<void>;
  deptEditId: string | null;
  deptEditName: string;
  setDeptEditName: (name: string) => void;
  deptEditEmail: string;
  setDeptEditEmail: (email: string) => void;
  beginEditDept: (dept: AdminDept) => void;
  cancelEditDept: () => void;
  updateDept: () => Promise<void>;
  deleteDept: (dept: AdminDept) => Promise<void>;
  /** the department whose inventory panel is open */
  invFor: string | null;
  setInvFor: (deptId: string | null) => void;
  invDraftFor: (deptId: string) => Readonly<InventoryDraft>;
  setInvDraft: (deptId: string, patch: Partial<InventoryDraft>) => void;
  addInvKeyword: (deptId: string) => void;
  removeInvKeyword: (deptId: string, keyword: string) => void;
  addRecord: (deptId: string) => Promise<void>;
  deleteRecord: (recordId: string) => Promise<void>;
  /** Creates one inventory entry per row, in order; undefined when the run could not start. */
  bulkAddRecords: (rows: readonly InventoryRunRow[], onProgress?: (done: readonly InventoryRunResult[]) => void) => Promise<InventoryRunResult[] | undefined>;
}

/** A department's row, where what its writes answer is said. */
export const departmentPlace = (deptId: string) => `department:${deptId}`;

export function useDepartmentsSlice(host: SectionHost): DepartmentsSlice {
  const { run, lists, setError, setNotice } = host;
  const [deptName, setDeptName] = useState('');
  const [deptEditId, setDeptEditId] = useState<string | null>(null);
  const [deptEditName, setDeptEditName] = useState('');
  const [deptEditEmail, setDeptEditEmail] = useState('');
  const [invFor, setInvFor] = useState<string | null>(null);
  const [drafts, setDrafts] = useState<Readonly<Record<string, InventoryDraft>>>({});

  const dropDraft = useCallback((deptId: string) => {
    setDrafts((all) => {
      const rest = { ...all };
      delete rest[deptId];
      return rest;
    });
  }, []);

  const createDept = async () => {
    const name = deptName.trim();
    if (name === '') return;
    await run(
      'departments',
      async () => {
        await requireSessionTenant();
        const slug = uniqueDepartmentSlug(name, lists.depts);
        if (slug === undefined) throw new UserFacingError(NAME_WITHOUT_LETTERS_TEXT);
        await createDepartment(name, slug);
        setDeptName('');
      },
      { fallback: 'create failed' },
    );
  };

  const beginEditDept = (dept: AdminDept) => {
    setDeptEditId(dept.id);
    setDeptEditName(dept.name);
    setDeptEditEmail(dept.intakeEmail ?? '');
  };

  const cancelEditDept = () => {
    setDeptEditId(null);
    setDeptEditName('');
    setDeptEditEmail('');
  };

  const updateDept = async () => {
    const id = deptEditId;
    if (id === null) return;
    const problem = deptEditProblem(deptEditName, deptEditEmail);
    if (problem !== undefined) {
      setError(problem, departmentPlace(id));
      return;
    }
    const name = deptEditName.trim();
    const email = deptEditEmail.trim();
    await run(
      'departments',
      async () => {
        // renaming moves the e-mail keyword with the name
        const slug = uniqueDepartmentSlug(name, lists.depts, id);
        if (slug === undefined) throw new UserFacingError(NAME_WITHOUT_LETTERS_TEXT);
        await updateDepartment(id, { name, slug, intakeEmail: email === '' ? null : email });
        cancelEditDept();
      },
      { fallback: 'save failed', at: departmentPlace(id) },
    );
  };

  const deleteDept = async (dept: AdminDept) => {
    const entries = lists.inventory.filter((r) => r.deptId === dept.id);
    setNotice(null);
    await run(
      'departments',
      async () => {
        const guard = departmentDeleteGuard(dept.name, countOpenWorkOrders(await departmentWorkOrders(dept.id)));
        if (!guard.ok) throw new UserFacingError(guard.reason);
        if (!window.confirm(deleteDepartmentQuestion(dept.name, entries.length))) return;
        await deleteDepartment(dept.id);
        if (deptEditId === dept.id) cancelEditDept();
        if (invFor === dept.id) setInvFor(null);
        dropDraft(dept.id);
        setNotice(`Deleted "${dept.name}".`);
      },
      // its row leaves the table once deleted, so only a refusal is said there
      { fallback: 'delete failed', at: departmentPlace(dept.id) },
    );
  };

  const invDraftFor = (deptId: string): Readonly<InventoryDraft> => drafts[deptId] ?? EMPTY_INVENTORY_DRAFT;

  const setInvDraft = (deptId: string, patch: Partial<InventoryDraft>) =>
    setDrafts((all) => ({ ...all, [deptId]: { ...(all[deptId] ?? EMPTY_INVENTORY_DRAFT), ...patch } }));

  const addInvKeyword = (deptId: string) =>
    setDrafts((all) => {
      const draft = all[deptId] ?? EMPTY_INVENTORY_DRAFT;
      return { ...all, [deptId]: { ...draft, keywords: withKeyword(draft.keywords, draft.keywordInput), keywordInput: '' } };
    });

  const removeInvKeyword = (deptId: string, keyword: string) =>
    setDrafts((all) => {
      const draft = all[deptId] ?? EMPTY_INVENTORY_DRAFT;
      return { ...all, [deptId]: { ...draft, keywords: draft.keywords.filter((k) => k !== keyword) } };
    });

  const addRecord = async (deptId: string) => {
    const draft = invDraftFor(deptId);
    const name = draft.name.trim();
    if (name === '') return;
    const system = draft.system.trim();
    const retention = draft.retention.trim();
    // a keyword still being typed is kept too
    const keywords = withKeyword(draft.keywords, draft.keywordInput);
    await run(
      'departments',
      async () => {
        const write = await inventoryWriter();
        await write({ deptId, name, ...(system === '' ? {} : { system }), ...(retention === '' ? {} : { retention }), keywords });
        dropDraft(deptId);
      },
      { fallback: 'create failed', at: departmentPlace(deptId) },
    );
  };

  const deleteRecord = async (recordId: string) => {
    await run('departments', () => deleteInventoryEntry(recordId), { fallback: 'delete failed' });
  };

  const bulkAddRecords: DepartmentsSlice['bulkAddRecords'] = async (rows, onProgress) => {
    const results: InventoryRunResult[] = [];
    const started = await run(
      'departments',
      async () => {
        const write = await inventoryWriter();
        // one row at a time, in sheet order; a failed row is noted and the run goes on
        for (const { index, rowNumber, value } of rows) {
          try {
            await write(value);
            results.push({ index, rowNumber, ok: true });
          } catch (failure) {
            results.push({ index, rowNumber, ok: false, error: friendlyError(failure) });
          }
          onProgress?.([...results]);
        }
      },
      { fallback: 'create failed' },
    );
    return started || results.length > 0 ? results : undefined;
  };

  return {
    deptName,
    setDeptName,
    createDept,
    deptEditId,
    deptEditName,
    setDeptEditName,
    deptEditEmail,
    setDeptEditEmail,
    beginEditDept,
    cancelEditDept,
    updateDept,
    deleteDept,
    invFor,
    setInvFor,
    invDraftFor,
    setInvDraft,
    addInvKeyword,
    removeInvKeyword,
    addRecord,
    deleteRecord,
    bulkAddRecords,
  };
}
