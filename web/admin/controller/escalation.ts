// The late-request escalation chain stored in `escalationChainJson`: who is told when a
// request runs past its due date, and how often past the last tier. Pure functions only.
import { parsedJson } from '../../data/json';

export const ESCALATION_ROLES = ['rao', 'supervisor', 'auditor'] as const;

/** One tier as stored: its roles as a list. */
export interface EscalationTierRecord {
  overdueDays: number;
  roles: string[];
  ccSupervisor: boolean;
}

/** One tier as the editor holds it: its roles as a set. */
export interface EscalationTier {
  overdueDays: number;
  roles: ReadonlySet<string>;
  ccSupervisor: boolean;
}

export interface EscalationChain {
  v: 1;
  tiers: EscalationTierRecord[];
  repeatDays: number;
}

export interface ReadEscalationChain {
  tiers: EscalationTierRecord[];
  repeatDays: number;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The chain used whenever nothing usable is stored: the officer at day 0, supervisor copied, daily. */
export function defaultEscalationChain(): ReadEscalationChain {
  return { tiers: [{ overdueDays: 0, roles: ['rao'], ccSupervisor: true }], repeatDays: 1 };
}

/** Reads the stored chain (JSON text or a parsed record); anything unusable reads as the default. */
export function parseEscalationChain(stored: unknown): ReadEscalationChain {
  const value = parsedJson(stored);
  if (!isRecord(value) || !Array.isArray(value.tiers)) return defaultEscalationChain();
  const tiers: EscalationTierRecord[] = [];
  for (const entry of value.tiers as unknown[]) {
    if (!isRecord(entry)) continue;
    const { overdueDays, roles } = entry;
    if (typeof overdueDays !== 'number' || !(overdueDays >= 0) || !Array.isArray(roles)) continue;
    tiers.push({
      overdueDays: Math.floor(overdueDays),
      roles: (roles as unknown[]).filter((r): r is string => typeof r === 'string'),
      ccSupervisor: entry.ccSupervisor === true,
    });
  }
  if (tiers.length === 0) return defaultEscalationChain();
  // stable, so tiers stored with equal days keep their order
  tiers.sort((a, b) => a.overdueDays - b.overdueDays);
  const repeat = value.repeatDays;
  // Infinity is a number of at least 1 but no day count; it reads as the default
  const repeatDays = typeof repeat === 'number' && repeat >= 1 && Number.isFinite(repeat) ? Math.floor(repeat) : 1;
  return { tiers, repeatDays };
}

export function tierFromRecord(record: EscalationTierRecord): EscalationTier {
  return { overdueDays: record.overdueDays, roles: new Set(record.roles), ccSupervisor: record.ccSupervisor };
}

/** Returns a copy of the set with the value added, or removed when present. */
export function toggle<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

/** The tier "Add tier" appends: a day past the latest one, the officer, supervisor copied. */
export function nextEscalationTier(tiers: readonly EscalationTier[]): EscalationTier {
  const latest = tiers.reduce<number | undefined>((max, t) => (max === undefined || t.overdueDays > max ? t.overdueDays : max), undefined);
  return { overdueDays: latest === undefined ? 0 : latest + 1, roles: new Set(['rao']), ccSupervisor: true };
}

/** The list positions in the order the screen shows them: ascending days, equal days in list order. */
export function tierDisplayOrder(tiers: readonly EscalationTier[]): number[] {
  return tiers.map((_, index) => index).sort((a, b) => (tiers[a]?.overdueDays ?? 0) - (tiers[b]?.overdueDays ?? 0));
}
