// The statutory clock of a request: from its arrival and recorded clock events, every
// legal date with the rules that produced it. Pure: "today" is never an input, so a
// constructive denial is stated with the date on which it takes effect.
import { addDuration, computeDeemedReceipt, internalDueDate, isRealYmd, nextBusinessDay, type BusinessCalendar, type Ymd, type ZonedArrival } from './calendar';
import type { CompiledStatutePack, DeadlineAnchor, DeadlineRule } from './packTypes';

export const CLOCK_EVENT_TYPES = [
  'acknowledgment',
  'extension',
  'grant',
  'denial',
  'withdrawal',
  'clarified-resubmission',
  'clarification-request-sent',
  'appeal-received',
  'appeal-determined',
  'fee-prepayment-demand',
  'fee-payment-received',
] as const;
export type ClockEventType = (typeof CLOCK_EVENT_TYPES)[number];

export type DeterminationKind = 'affirmed' | 'reversed' | 'partial';

/** One recorded event. Events of other types are carried and ignored. */
export interface ClockEvent {
  readonly type: ClockEventType | (string & {});
  readonly date: Ymd;
  /** acknowledgment: the date a substantive response is promised */
  readonly approximateDate?: string | null;
  /** extension: the date the response was extended to */
  readonly dateCertain?: string | null;
  readonly reason?: string | null;
  /** appeal-determined */
  readonly determinationKind?: DeterminationKind | null;
  /**
   * appeal-received and appeal-determined: the appeal they belong to, so that two appeals
   * of one request (even of one day) each keep their own cycle
   */
  readonly appealId?: string | null;
}

export type ClockState = 'running' | 'satisfied' | 'terminal-withdrawn';

export interface RuleDate {
  date: Ymd;
  rules: string[];
}

export interface ConstructiveDenial {
  occurs: true;
  date: Ymd;
  rule: string;
}

export interface AppealCycle {
  receivedDate: Ymd;
  determinationDue: RuleDate;
  open: boolean;
  determinedDate?: Ymd;
  determinationKind?: DeterminationKind;
  correctedResponseDue?: RuleDate;
  constructiveDenial?: ConstructiveDenial;
}

export interface DeadlineClock {
  clockState: ClockState;
  releaseHeld: boolean;
  newClockFromResubmission: boolean;
  deemedReceipt?: { date: Ymd; minutes: number; shifted: boolean; rules: string[] };
  initialResponseDue?: RuleDate;
  approximateDateCeiling?: RuleDate;
  ceilingViolation?: boolean;
  substantiveResponseDue?: RuleDate;
  appealCycles?: AppealCycle[];
  appealDeterminationDue?: RuleDate;
  correctedResponseDue?: RuleDate;
  constructiveDenial?: ConstructiveDenial;
  appealWindowEnds?: RuleDate;
}

export interface DeadlineClockInput {
  pack: CompiledStatutePack;
  calendar: BusinessCalendar;
  arrival?: ZonedArrival | null;
  events?: readonly ClockEvent[] | null;
}

export type ClockAnchors = Partial<Record<DeadlineAnchor, Ymd>>;

// Each compiled pack's rules by name, made the first time the pack is asked: the engine
// looks several rules up for every request.
const rulesByName = new WeakMap<CompiledStatutePack, Map<string, DeadlineRule>>();

export function findDeadlineRule(pack: CompiledStatutePack, rule: string): DeadlineRule {
  let byName = rulesByName.get(pack);
  if (byName === undefined) {
    byName = new Map();
    // the first rule of a name wins, as a search from the start would find it
    for (const d of pack.deadlines) if (!byName.has(d.rule)) byName.set(d.rule, d);
    rulesByName.set(pack, byName);
  }
  const found = byName.get(rule);
  if (found === undefined) throw new Error(`statute pack ${pack.id}@${pack.version} has no deadline rule ${rule}`);
  return found;
}

/** The rule's anchor date from the map, plus the rule's duration in its unit. */
export function ruleDueDate(pack: CompiledStatutePack, calendar: BusinessCalendar, rule: string, anchors: ClockAnchors): Ymd {
  const entry = findDeadlineRule(pack, rule);
  const anchorDate = anchors[entry.anchor];
  if (anchorDate === undefined) {
    throw new Error(`statute pack ${pack.id}@${pack.version} rule ${rule} anchors on ${entry.anchor}, which is not available for this computation`);
  }
  return addDuration(calendar, anchorDate, entry.duration, entry.unit);
}

export function findEvent(events: readonly ClockEvent[], type: ClockEventType): ClockEvent | undefined {
  return events.find((e) => e.type === type);
}

export function eventsOfType(events: readonly ClockEvent[], type: ClockEventType): ClockEvent[] {
  return events.filter((e) => e.type === type);
}

const present = (text: string | null | undefined): text is string => typeof text === 'string' && text !== '';

/**
 * An object with a text `type` and a `date` that is a real "YYYY-MM-DD" day: the entries
 * of a stored list that take part in the clock. Any other entry stays in the stored list
 * and is ignored, so one bad entry neither breaks nor bends the rest.
 */
export function isClockEvent(value: unknown): value is ClockEvent {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const { type, date } = value as { type?: unknown; date?: unknown };
  return typeof type === 'string' && typeof date === 'string' && isRealYmd(date);
}

/** Recomputes the whole clock from the arrival and the full event list. */
export function computeDeadlineClock({ pack, calendar, arrival, events }: DeadlineClockInput): DeadlineClock {
  // 1. date order, stable: same-day events keep their recorded order
  const sorted = (events ?? []).filter(isClockEvent).sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));

  // 2.
  const clock: DeadlineClock = { clockState: 'running', releaseHeld: false, newClockFromResubmission: false };

  // 3. withdrawal cut: events of the withdrawal's own day stay, whatever their position
  const W = findEvent(sorted, 'withdrawal');
  const effective = W === undefined ? sorted : sorted.filter((e) => e.date <= W.date);
  const first = (type: ClockEventType) => findEvent(effective, type);

  // 4. arrival
  let S: Ymd | undefined;
  if (arrival !== undefined && arrival !== null) {
    const D = computeDeemedReceipt(calendar, arrival);
    clock.deemedReceipt = { date: D.date, minutes: D.minutes, shifted: D.shifted, rules: ['R-151'] };
    S = ruleDueDate(pack, calendar, 'R-202', { 'deemed-receipt': D.date });
    clock.initialResponseDue = { date: S, rules: ['R-201', 'R-202'] };
  }

  // 5. a clarified resubmission starts a new initial clock on its own date, unshifted
  const C = first('clarified-resubmission');
  let L: Ymd | undefined;
  if (C !== undefined) {
    clock.newClockFromResubmission = true;
    L = ruleDueDate(pack, calendar, 'R-202', { 'deemed-receipt': C.date });
    clock.initialResponseDue = { date: L, rules: ['R-701', 'R-202'] };
  }

  // 6. acknowledgment
  const A = first('acknowledgment');
  let validAck = false;
  if (A !== undefined) {
    const ceiling = ruleDueDate(pack, calendar, 'R-303', { 'acknowledgment-date': A.date });
    clock.approximateDateCeiling = { date: ceiling, rules: ['R-301', 'R-303'] };
    if (present(A.approximateDate)) {
      clock.ceilingViolation = A.approximateDate > ceiling;
      if (!clock.ceilingViolation) {
        clock.substantiveResponseDue = { date: A.approximateDate, rules: ['R-303'] };
        validAck = true;
      }
    }
  }

  // 7. extension: the latest date certain of all extensions, in whatever order recorded
  let E: Ymd | undefined;
  for (const ext of eventsOfType(effective, 'extension')) {
    if (present(ext.dateCertain) && (E === undefined || ext.dateCertain > E)) E = ext.dateCertain;
  }
  if (E !== undefined && (clock.substantiveResponseDue === undefined || E >= clock.substantiveResponseDue.date)) {
    clock.substantiveResponseDue = { date: E, rules: ['R-401', 'R-403'] };
  }

  // 8. a grant, denial or clarification request inside its initial window satisfies the clock;
  // so does a grant or denial by the final response date the agency set (approximate date or date certain)
  const G = first('grant');
  const N = first('denial');
  const Q = first('clarification-request-sent');
  const inTime = (date: Ymd): boolean => {
    if (C !== undefined && L !== undefined && date >= C.date) return date <= L;
    return S !== undefined && date <= S;
  };
  const B = clock.substantiveResponseDue?.date;
  const answeredByFinalDate = B !== undefined && [G, N].some((e) => e !== undefined && e.date <= B);
  const satisfied = answeredByFinalDate || [G, N, Q].some((e) => e !== undefined && inTime(e.date));

  // 9. constructive-denial candidates, collected in tie order
  const candidates: ConstructiveDenial[] = [];
  if (A !== undefined && !present(A.approximateDate)) candidates.push({ occurs: true, date: A.date, rule: 'R-502' });
  const Y = L ?? S;
  if (Y !== undefined) {
    // a response on or before Y (and, after a resubmission, on or after it) answers in time
    const answered = [G, N, Q, validAck ? A : undefined].some((e) => e !== undefined && (C === undefined || e.date >= C.date) && e.date <= Y);
    if (!answered) {
      candidates.push({ occurs: true, date: nextBusinessDay(calendar, Y), rule: 'R-501' });
    }
  }
  if (B !== undefined && !answeredByFinalDate) {
    const rule = E !== undefined && E >= B ? 'R-504' : 'R-503';
    candidates.push({ occurs: true, date: nextBusinessDay(calendar, B), rule });
  }
  candidates.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const X = candidates[0];

  // 10. appeal cycles: each receipt takes the first unmatched determination on or after it;
  // a determination naming an appeal that a receipt names belongs to that receipt alone
  const receipts = eventsOfType(effective, 'appeal-received');
  const determinations = eventsOfType(effective, 'appeal-determined');
  const matched = determinations.map(() => false);
  const receiptIds = new Set(receipts.flatMap((r) => (present(r.appealId) ? [r.appealId] : [])));
  const ownedByReceipt = (d: ClockEvent) => present(d.appealId) && receiptIds.has(d.appealId);
  const cycles: AppealCycle[] = [];
  for (const R of receipts) {
    const due = ruleDueDate(pack, calendar, 'R-605', { 'appeal-receipt-date': R.date });
    const take = (belongs: (d: ClockEvent) => boolean) => determinations.findIndex((d, i) => !matched[i] && d.date >= R.date && belongs(d));
    let index = present(R.appealId) ? take((d) => d.appealId === R.appealId) : -1;
    if (index < 0) index = take((d) => !ownedByReceipt(d));
    const M = index >= 0 ? determinations[index] : undefined;
    const cycle: AppealCycle = {
      receivedDate: R.date,
      determinationDue: { date: due, rules: ['R-602', 'R-605', 'R-651'] },
      open: M === undefined,
    };
    if (M !== undefined) {
      matched[index] = true;
      cycle.determinedDate = M.date;
      if (present(M.determinationKind)) cycle.determinationKind = M.determinationKind;
      if (M.determinationKind === 'reversed' || M.determinationKind === 'partial') {
        const corrected = ruleDueDate(pack, calendar, 'R-655', {
          'appeal-receipt-date': R.date,
          'appeal-determination-date': M.date,
        });
        cycle.correctedResponseDue = { date: corrected, rules: ['R-655'] };
      }
    }
    // a late determination closes the cycle but keeps its denial
    if (M === undefined || M.date > due) {
      cycle.constructiveDenial = { occurs: true, date: nextBusinessDay(calendar, due), rule: 'R-604' };
    }
    cycles.push(cycle);
  }
  let T: ConstructiveDenial | undefined;
  if (cycles.length > 0) {
    clock.appealCycles = cycles;
    const current = [...cycles].reverse().find((c) => c.open) ?? cycles[cycles.length - 1];
    if (current !== undefined) {
      clock.appealDeterminationDue = current.determinationDue;
      T = current.constructiveDenial;
    }
    const lastCorrected = [...cycles].reverse().find((c) => c.correctedResponseDue !== undefined);
    if (lastCorrected?.correctedResponseDue !== undefined) clock.correctedResponseDue = lastCorrected.correctedResponseDue;
  }

  // 11. a withdrawn request has no constructive denial
  if (W === undefined) {
    const denial = X ?? T;
    if (denial !== undefined) clock.constructiveDenial = denial;
  }

  // 12. appeal window: from the actual denial, else the request's constructive one; never from R-604
  const windowStart = N !== undefined ? N.date : W === undefined ? X?.date : undefined;
  if (windowStart !== undefined) {
    clock.appealWindowEnds = {
      date: ruleDueDate(pack, calendar, 'R-601', { 'denial-date': windowStart }),
      rules: N !== undefined ? ['R-601'] : ['R-601', 'R-653'],
    };
  }

  // 13. each demanded fee records one demand and is answered by one payment (or waiver), so
  // delivery waits while demands outnumber payments; their order does not matter
  const count = (type: ClockEventType) => effective.filter((e) => e.type === type).length;
  clock.releaseHeld = count('fee-prepayment-demand') > count('fee-payment-received');

  // 14.
  clock.clockState = W !== undefined ? 'terminal-withdrawn' : satisfied ? 'satisfied' : 'running';
  return clock;
}

// ---------- Department assignments ----------

export interface ExistingWorkOrder {
  readonly deptId: string;
  readonly sequence: number;
}

export interface PlannedWorkOrder {
  deptId: string;
  sequence: number;
  internalDue: Ymd;
}

export interface PlanWorkOrdersInput {
  deptIds: readonly string[];
  substantiveDue: Ymd;
  cal: BusinessCalendar;
  buffer?: number;
  existing?: readonly ExistingWorkOrder[];
}

/** One new work order per department, numbered after that department's earlier ones; one internal target for all. */
export function planWorkOrders({ deptIds, substantiveDue, cal, buffer, existing }: PlanWorkOrdersInput): PlannedWorkOrder[] {
  const highest = new Map<string, number>();
  for (const wo of existing ?? []) highest.set(wo.deptId, Math.max(highest.get(wo.deptId) ?? 0, wo.sequence));
  const internalDue = internalDueDate(cal, substantiveDue, buffer ?? 3);
  const seen = new Set<string>();
  const planned: PlannedWorkOrder[] = [];
  for (const deptId of deptIds) {
    if (seen.has(deptId)) continue;
    seen.add(deptId);
    const sequence = (highest.get(deptId) ?? 0) + 1;
    highest.set(deptId, sequence);
    planned.push({ deptId, sequence, internalDue });
  }
  return planned;
}
