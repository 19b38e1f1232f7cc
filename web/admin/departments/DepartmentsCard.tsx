import { Fragment, useMemo, useState, type KeyboardEvent } from 'react';
import { DoneBanner, EmptyState, ErrorBanner, FormField, InfoTip, ScrollTable } from '../../kit';
import type { AdminDept, AdminInventoryRecord, AdminLists, SectionHost } from '../controller/sections';
import { inventoryEntryLine } from './departmentRules';
import { InventoryImport } from './InventoryImport';
import { departmentPlace, type DepartmentsSlice } from './useDepartmentsSlice';
import './departments.css';

/** What the departments card reads of the controller. */
export type DepartmentsController = DepartmentsSlice &
  Pick<AdminLists, 'depts' | 'inventory'> &
  Pick<SectionHost, 'busy'> & {
    /** The section's last refusal and result, and the place (a department's row) they belong to. */
    error: string | null;
    notice: string | null;
    messageAt: string | undefined;
  };

function InventoryPanel({ ctl, dept, entries }: { ctl: DepartmentsController; dept: AdminDept; entries: readonly AdminInventoryRecord[] }) {
  const busy = ctl.busy.departments;
  const draft = ctl.invDraftFor(dept.id);
  const set = (patch: Parameters<DepartmentsController['setInvDraft']>[1]) => ctl.setInvDraft(dept.id, patch);
  const onKeywordKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === 'Enter' || e.key === ',') {
      e.preventDefault();
      ctl.addInvKeyword(dept.id);
    }
  };
  return (
    <div className="dept-inventory stack" role="group" aria-label={`What ${dept.name} keeps`}>
      {entries.length === 0 ? (
        <p className="muted">Nothing listed yet — what does {dept.name} hold?</p>
      ) : (
        <ul className="dept-inventory-list">
          {entries.map((entry) => (
            <li key={entry.id}>
              <span className="mono">{inventoryEntryLine(entry)}</span>{' '}
              <button
                type="button"
                className="btn btn-sm btn-danger-quiet"
                aria-label={`remove ${entry.name}`}
                disabled={busy}
                onClick={() => void ctl.deleteRecord(entry.id)}
              >
                remove
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="dept-inventory-form">
        <FormField label="Record type" required>
          <input type="text" value={draft.name} disabled={busy} onChange={(e) => set({ name: e.currentTarget.value })} />
        </FormField>
        <FormField label="Where it lives">
          <input type="text" value={draft.system} disabled={busy} onChange={(e) => set({ system: e.currentTarget.value })} />
        </FormField>
        <FormField label="How long it's kept">
          <input type="text" value={draft.retention} disabled={busy} onChange={(e) => set({ retention: e.currentTarget.value })} />
        </FormField>
        <div className="dept-keywords">
          <div className="dept-keyword-entry">
            <FormField label="Keywords">
              <input
                type="text"
                value={draft.keywordInput}
                disabled={busy}
                onChange={(e) => set({ keywordInput: e.currentTarget.value })}
                onKeyDown={onKeywordKey}
              />
            </FormField>
            <InfoTip label="About keywords">Words that, when a request mentions them, hint this record may be responsive. Add one at a time.</InfoTip>
            <button type="button" className="btn btn-sm btn-quiet" disabled={busy} onClick={() => ctl.addInvKeyword(dept.id)}>
              Add keyword
            </button>
          </div>
          {draft.keywords.length > 0 && (
            <ul className="dept-chips" aria-label="Keywords to add">
              {draft.keywords.map((k) => (
                <li key={k} className="dept-chip">
                  <span className="mono">{k}</span>
                  <button
                    type="button"
                    className="dept-chip-remove"
                    aria-label={`Remove keyword ${k}`}
                    disabled={busy}
                    onClick={() => ctl.removeInvKeyword(dept.id, k)}
                  >
                    ×
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <div>
          <button type="button" className="btn btn-primary btn-sm" disabled={busy || draft.name.trim() === ''} onClick={() => void ctl.addRecord(dept.id)}>
            Add record
          </button>
        </div>
      </div>
    </div>
  );
}

/** The departments table with inline editing, each department's inventory, and the import. */
export function DepartmentsCard({ ctl }: { ctl: DepartmentsController }) {
  const busy = ctl.busy.departments;
  const [importOpen, setImportOpen] = useState(false);
  const entriesOf = (deptId: string) => ctl.inventory.filter((r) => r.deptId === deptId);
  const rowNotice = useMemo(() => (ctl.notice === null ? null : { text: ctl.notice }), [ctl.notice]);

  return (
    <section className="card card-pad stack dept-card" aria-labelledby="admin-departments-title">
      <header>
        <h2 id="admin-departments-title">Departments</h2>
        <p className="step-lede">The parts of your agency that handle requests, and what each one keeps on file.</p>
      </header>
      {ctl.depts.length === 0 ? (
        <EmptyState title="No departments yet" body="Add one below to route requests to a team." />
      ) : (
        <ScrollTable label="Departments table">
          <table className="ledger dept-table" aria-label="Departments">
            <thead>
              <tr>
                <th scope="col">Name</th>
                <th scope="col">
                  Email keyword{' '}
                  <InfoTip label="About the email keyword">
                    When a request email mentions this keyword, it can be routed to this department automatically.
                  </InfoTip>
                </th>
                <th scope="col">What this department keeps</th>
                <th scope="col">Actions</th>
              </tr>
            </thead>
            <tbody>
              {ctl.depts.map((d) => {
                const entries = entriesOf(d.id);
                const open = ctl.invFor === d.id;
                const editing = ctl.deptEditId === d.id;
                const inventoryButton = (
                  <button
                    type="button"
                    className="btn btn-sm btn-quiet"
                    aria-expanded={open}
                    aria-label={`${open ? 'Hide' : 'View'} (${entries.length}) what ${d.name} keeps`}
                    disabled={busy}
                    onClick={() => ctl.setInvFor(open ? null : d.id)}
                  >
                    {open ? 'Hide' : 'View'} ({entries.length})
                  </button>
                );
                return (
                  <Fragment key={d.id}>
                    <tr data-dept={d.slug}>
                      {editing ? (
                        <td colSpan={2}>
                          <div className="dept-edit">
                            <input
                              type="text"
                              aria-label="Department name"
                              placeholder="Department name *"
                              value={ctl.deptEditName}
                              disabled={busy}
                              onChange={(e) => ctl.setDeptEditName(e.currentTarget.value)}
                            />
                            <input
                              type="email"
                              aria-label="Intake email"
                              placeholder="Intake email (optional)"
                              value={ctl.deptEditEmail}
                              disabled={busy}
                              onChange={(e) => ctl.setDeptEditEmail(e.currentTarget.value)}
                            />
                          </div>
                        </td>
                      ) : (
                        <>
                          <td>{d.name}</td>
                          <td className="mono">{d.slug}</td>
                        </>
                      )}
                      <td>{inventoryButton}</td>
                      <td>
                        <div className="dept-actions">
                          {editing ? (
                            <>
                              <button
                                type="button"
                                className="btn btn-sm btn-primary"
                                disabled={busy || ctl.deptEditName.trim() === ''}
                                onClick={() => void ctl.updateDept()}
                              >
                                Save
                              </button>
                              <button type="button" className="btn btn-sm btn-quiet" disabled={busy} onClick={ctl.cancelEditDept}>
                                Cancel
                              </button>
                            </>
                          ) : (
                            <>
                              <button
                                type="button"
                                className="btn btn-sm btn-quiet"
                                aria-label={`Edit ${d.name}`}
                                disabled={busy}
                                onClick={() => ctl.beginEditDept(d)}
                              >
                                Edit
                              </button>
                              <button
                                type="button"
                                className="btn btn-sm btn-danger-quiet"
                                aria-label={`Delete ${d.name}`}
                                disabled={busy}
                                onClick={() => void ctl.deleteDept(d)}
                              >
                                Delete
                              </button>
                            </>
                          )}
                        </div>
                      </td>
                    </tr>
                    {ctl.messageAt === departmentPlace(d.id) && (ctl.error !== null || ctl.notice !== null) && (
                      // what this department's edit, delete or new entry answered, under its row
                      <tr className="dept-said-row">
                        <td colSpan={4}>
                          <ErrorBanner text={ctl.error} title="Something went wrong" />
                          <DoneBanner done={rowNotice} />
                        </td>
                      </tr>
                    )}
                    {open && (
                      <tr className="dept-inventory-row">
                        <td colSpan={4}>
                          <InventoryPanel ctl={ctl} dept={d} entries={entries} />
                        </td>
                      </tr>
                    )}
                  </Fragment>
                );
              })}
            </tbody>
          </table>
        </ScrollTable>
      )}
      <form
        className="dept-new"
        onSubmit={(e) => {
          e.preventDefault();
          void ctl.createDept();
        }}
      >
        <FormField label="New department name">
          <input type="text" value={ctl.deptName} disabled={busy} onChange={(e) => ctl.setDeptName(e.currentTarget.value)} />
        </FormField>
        <button type="submit" className="btn btn-primary" disabled={busy || ctl.deptName.trim() === ''}>
          Add department
        </button>
      </form>
      <div className="dept-import-switch">
        <button type="button" className="btn btn-quiet" aria-expanded={importOpen} disabled={busy} onClick={() => setImportOpen((o) => !o)}>
          {importOpen ? 'Hide spreadsheet import' : 'Import from a spreadsheet'}
        </button>
        <p className="muted">Bringing a long record schedule? Upload it once instead of typing each series by hand.</p>
      </div>
      {importOpen && <InventoryImport ctl={ctl} />}
    </section>
  );
}
