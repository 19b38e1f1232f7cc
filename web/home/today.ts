// The Today page's own figures: relative-day hints, department open work and the words
// of its lights. Deadline lines and their counts come from the shared roll-up.
import type { OpenWork, RequestRow } from '../data/requestRows';
import { toDeadlineSummary, type DeadlineRequestSummary } from '../deadlines/rollup';
import { countOf } from '../kit/labels';
import { deadlineLight, LIGHT_ORDER, type BusinessCalendar, type DeadlineLight, type Ymd } from '../deadlines/calendar';

/** The pill of a request answered in time: it has no deadline left, so no light word. */
export const TODAY_ANSWERED_WORD = 'Answered';

export type TodayScope = 'mine' | 'all';

/** The roles that log requests, and so own them until someone reassigns them. */
const REQUEST_OWNER_ROLES: readonly string[] = ['rao', 'intake-clerk', 'tenant-admin'];

/** The scope the page opens on: a user whose roles own no requests (a supervisor, an auditor)
 *  would see an empty "Mine", so they open on the whole desk. */
export function openingScope(roles: readonly string[]): TodayScope {
  return roles.some((role) => REQUEST_OWNER_ROLES.includes(role)) ? 'mine' : 'all';
}

/** Whose items the clock-state tiles count: a records officer answers for every deadline of
 *  the agency, so their tiles count the whole desk whatever the list below shows. */
export function tileScope(scope: TodayScope, officer: boolean): TodayScope {
  return officer ? 'all' : scope;
}
export type TodayFilter = 'over' | 'warn' | null;

const DAY_MS = 86_400_000;

function localMidnight(date: string): number | undefined {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!m) return undefined;
  const at = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime();
  return Number.isNaN(at) ? undefined : at;
}

/** "today", "in 3 days", "2 days ago"; nothing for a missing or unreadable date. */
export function relativeDayText(date: string | null | undefined, today: Ymd): string | undefined {
  if (date === null || date === undefined || date === '') return undefined;
  const at = localMidnight(date);
  const base = localMidnight(today);
  if (at === undefined || base === undefined) return undefined;
  // rounded: a daylight-saving change makes a local day 23 or 25 hours long
  const days = Math.round((at - base) / DAY_MS);
  if (days === 0) return 'today';
  if (days === 1) return 'in 1 day';
  if (days === -1) return 'yesterday';
  return days > 1 ? `in ${days} days` : `${-days} days ago`;
}

export function mostSevereLight(lights: readonly DeadlineLight[]): DeadlineLight {
  let worst: DeadlineLight = 'neutral';
  for (const light of lights) if (LIGHT_ORDER[light] < LIGHT_ORDER[worst]) worst = light;
  return worst;
}

export interface TodayDepartment {
  id: string;
  name?: string | null;
}

export interface DepartmentRow {
  id: string;
  name: string;
  openCount: number;
  earliest?: Ymd;
  light: DeadlineLight;
}

/**
 * Departments in list order, then (stably) the most pressing first, from each department's
 * open work as the service counts it. The earliest internal due date is the most pressing
 * of them, so its light is the most severe of their lights.
 */
export function departmentRows(
  departments: readonly TodayDepartment[],
  openWork: readonly OpenWork[],
  calendar: BusinessCalendar,
  today: Ymd,
): DepartmentRow[] {
  const open = new Map(openWork.map((w) => [w.deptId, w]));
  const rows = departments.map((d): DepartmentRow => {
    const work = open.get(d.id);
    const openCount = work?.openCount ?? 0;
    const earliest = work?.earliest || undefined;
    const light = openCount === 0 ? 'neutral' : deadlineLight(calendar, earliest, today);
    return { id: d.id, name: d.name || d.id, openCount, ...(earliest === undefined ? {} : { earliest }), light };
  });
  return rows.sort((a, b) => LIGHT_ORDER[a.light] - LIGHT_ORDER[b.light]);
}

/** A compact request row as the deadline roll-up reads it. */
export function deadlineSummaryOf(row: RequestRow): DeadlineRequestSummary {
  return {
    ...toDeadlineSummary(row),
    clock: {
      ...(row.clockState === undefined ? {} : { state: row.clockState }),
      appealOpen: row.appealOpen === true,
      ...(row.appealDue === undefined ? {} : { appealDue: row.appealDue }),
    },
  };
}

/** What a light tile's filter toggle says to a screen reader. */
export function filterToggleLabel(label: string, count: number, active: boolean): string {
  const lower = label.toLowerCase();
  const items = countOf(count, 'item');
  return active ? `Remove ${lower} filter — ${items}` : `Filter by ${lower} — ${items}`;
}
