// The rules of the departments card that need no service: e-mail keywords (slugs), the
// edit checks, the delete guard and its confirmation, and keyword chips.
import type { AdminDept } from '../controller/sections';

export const NAME_WITHOUT_LETTERS_TEXT = 'name must contain letters or digits';
export const BLANK_DEPT_NAME_TEXT = "department name can't be blank";
export const BAD_INTAKE_EMAIL_TEXT = 'intake email must be a valid email address (or left blank)';

/** Lower-case, every run of characters other than a–z and 0–9 one hyphen, none at either end. */
export function departmentSlug(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
}

/** The base slug, or the base with -2, -3, … when another department has it; undefined when empty. */
export function uniqueDepartmentSlug(name: string, departments: readonly Pick<AdminDept, 'id' | 'slug'>[], editingId?: string): string | undefined {
  const base = departmentSlug(name);
  if (base === '') return undefined;
  const taken = new Set(departments.filter((d) => d.id !== editingId).map((d) => d.slug));
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) {
    const candidate = `${base}-${n}`;
    if (!taken.has(candidate)) return candidate;
  }
}

const OPEN_WORK_ORDER_STATUSES: ReadonlySet<string> = new Set(['routed', 'acknowledged', 'in_progress']);

/** Work orders still routed, acknowledged or in progress. */
export function countOpenWorkOrders(orders: readonly { status?: string | null }[]): number {
  return orders.filter((o) => OPEN_WORK_ORDER_STATUSES.has(o.status ?? '')).length;
}

export type DeleteGuard = { ok: true } | { ok: false; reason: string };

export function departmentDeleteGuard(name: string, openWorkOrders: number): DeleteGuard {
  if (openWorkOrders <= 0) return { ok: true };
  const orders = openWorkOrders === 1 ? 'work order' : 'work orders';
  return {
    ok: false,
    reason: `"${name}" still has ${openWorkOrders} open ${orders} routed to it. Recall or reassign that work in the affected requests first, then delete the department.`,
  };
}

export function deleteDepartmentQuestion(name: string, inventoryEntries: number): string {
  const entries = inventoryEntries > 0 ? ` Its ${inventoryEntries} records-inventory ${inventoryEntries === 1 ? 'entry' : 'entries'} will be removed too.` : '';
  return `Delete "${name}"?${entries} This can't be undone.`;
}

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The refusal of an edit, checked before any call; undefined when it may be saved. */
export function deptEditProblem(name: string, intakeEmail: string): string | undefined {
  if (name.trim() === '') return BLANK_DEPT_NAME_TEXT;
  const email = intakeEmail.trim();
  if (email !== '' && !EMAIL_SHAPE.test(email)) return BAD_INTAKE_EMAIL_TEXT;
  return undefined;
}

/** A typed keyword as stored: trimmed and lower-cased. */
export const normalizeKeyword = (text: string): string => text.trim().toLowerCase();

/** The chips with the typed keyword added, unless it is empty or already there. */
export function withKeyword(keywords: readonly string[], typed: string): string[] {
  const keyword = normalizeKeyword(typed);
  return keyword === '' || keywords.includes(keyword) ? [...keywords] : [...keywords, keyword];
}

/** "name · system · retention · [a, b]", the parts that are set. */
export function inventoryEntryLine(entry: { name: string; system?: string | null; retention?: string | null; keywords: readonly string[] }): string {
  const parts = [entry.name];
  if (entry.system) parts.push(entry.system);
  if (entry.retention) parts.push(entry.retention);
  if (entry.keywords.length > 0) parts.push(`[${entry.keywords.join(', ')}]`);
  return parts.join(' · ');
}
