// Runs the language-neutral cases in testdata/deadlines/ (see its README) against the
// TypeScript calendar, clock engine and status machines.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  DEFAULT_BUSINESS_HOURS,
  ENGINE_PACK,
  REQUEST_STATUSES,
  addBusinessDays,
  addDuration,
  businessDaysBetween,
  checkTransition,
  computeDeadlineClock,
  computeDeemedReceipt,
  deadlineLight,
  holidayDate,
  internalDueDate,
  isBusinessDay,
  isTerminalWorkOrderStatus,
  nextBusinessDay,
  observedHolidays,
  planWorkOrders,
  subtractBusinessDays,
  instantToZonedTime,
  tenantBusinessCalendar,
  tenantTimeZone,
  workOrderStoredStatus,
  workOrderTableStatus,
  type BusinessCalendar,
  type ClockEvent,
  type CompiledStatutePack,
  type DeadlineRule,
  type ExistingWorkOrder,
  type HolidayRule,
  type PackCalendar,
  type TenantCalendarRecord,
  type TransitionKind,
  type ZonedArrival,
} from '.';

const DIR = join(import.meta.dirname, '../../testdata/deadlines');

interface CalendarSettings {
  pack: 'ny-foil' | PackCalendar;
  holidayToggles?: Record<string, boolean>;
  closureDays?: string[];
  businessHours?: { openMinutes: number; closeMinutes: number };
}

interface VectorCase {
  name: string;
  op: string;
  calendar?: CalendarSettings;
  args: Record<string, unknown>;
  expected?: unknown;
  error?: string;
}

interface VectorFile {
  description: string;
  calendar?: CalendarSettings;
  cases: VectorCase[];
}

function buildCalendar(settings: CalendarSettings | undefined): BusinessCalendar {
  const s = settings ?? { pack: 'ny-foil' };
  return {
    pack: s.pack === 'ny-foil' ? ENGINE_PACK.calendar : s.pack,
    ...(s.holidayToggles !== undefined ? { holidayToggles: s.holidayToggles } : {}),
    ...(s.closureDays !== undefined ? { closureDays: s.closureDays } : {}),
    businessHours: s.businessHours ?? DEFAULT_BUSINESS_HOURS,
  };
}

// The vector args are plain JSON; each op names the fields it reads.
const str = (v: unknown): string => v as string;
const num = (v: unknown): number => v as number;

function runOp(op: string, args: Record<string, unknown>, cal: BusinessCalendar): unknown {
  switch (op) {
    case 'holidayDate':
      return holidayDate(args.rule as HolidayRule, num(args.year));
    case 'observedHolidays':
      return [...observedHolidays(cal, num(args.year))].sort();
    case 'isBusinessDay':
      return isBusinessDay(cal, str(args.date));
    case 'nextBusinessDay':
      return nextBusinessDay(cal, str(args.date));
    case 'addBusinessDays':
      return addBusinessDays(cal, str(args.date), num(args.n));
    case 'subtractBusinessDays':
      return subtractBusinessDays(cal, str(args.date), num(args.n));
    case 'businessDaysBetween':
      return businessDaysBetween(cal, str(args.from), str(args.to));
    case 'addDuration':
      return addDuration(cal, str(args.date), num(args.n), str(args.unit));
    case 'internalDueDate':
      return args.buffer === undefined ? internalDueDate(cal, str(args.deadline)) : internalDueDate(cal, str(args.deadline), num(args.buffer));
    case 'computeDeemedReceipt':
      return computeDeemedReceipt(cal, args.arrival as ZonedArrival);
    case 'deadlineLight':
      return args.clockState === undefined
        ? deadlineLight(cal, args.due as string | undefined, str(args.today))
        : deadlineLight(cal, args.due as string | undefined, str(args.today), str(args.clockState));
    case 'computeDeadlineClock': {
      const pack: CompiledStatutePack = args.deadlines === undefined ? ENGINE_PACK : { ...ENGINE_PACK, deadlines: args.deadlines as DeadlineRule[] };
      return computeDeadlineClock({
        pack,
        calendar: cal,
        ...(args.arrival !== undefined ? { arrival: args.arrival as ZonedArrival } : {}),
        ...(args.events !== undefined ? { events: args.events as ClockEvent[] } : {}),
      });
    }
    case 'planWorkOrders':
      return planWorkOrders({
        deptIds: args.deptIds as string[],
        substantiveDue: str(args.substantiveDue),
        cal,
        ...(args.buffer !== undefined ? { buffer: num(args.buffer) } : {}),
        ...(args.existing !== undefined ? { existing: args.existing as ExistingWorkOrder[] } : {}),
      });
    case 'checkTransition':
      return checkTransition(
        args.kind as TransitionKind,
        str(args.from),
        str(args.to),
        args.force === undefined ? undefined : { force: args.force as boolean },
      );
    case 'isTerminalWorkOrderStatus':
      return isTerminalWorkOrderStatus(str(args.status));
    case 'workOrderTableStatus':
      return workOrderTableStatus(str(args.status));
    case 'workOrderStoredStatus':
      return workOrderStoredStatus(str(args.status));
    case 'tenantBusinessCalendar': {
      // the pack is always the built-in one; compared in one form, none given as empty
      const assembled = tenantBusinessCalendar(args.tenant as TenantCalendarRecord | null);
      expect(assembled.pack).toBe(ENGINE_PACK.calendar);
      return {
        holidayToggles: assembled.holidayToggles ?? {},
        closureDays: assembled.closureDays ?? [],
        businessHours: assembled.businessHours,
      };
    }
    case 'tenantTimeZone':
      return tenantTimeZone(args.tenant as TenantCalendarRecord | null);
    case 'instantToZonedTime':
      return instantToZonedTime(str(args.instant), str(args.timeZone));
    default:
      throw new Error(`unknown vector op ${op}`);
  }
}

const files = readdirSync(DIR)
  .filter((f) => f.endsWith('.json'))
  .sort();

it('finds the vector files', () => {
  expect(files.length).toBeGreaterThan(0);
});

for (const file of files) {
  const data = JSON.parse(readFileSync(join(DIR, file), 'utf8')) as VectorFile;

  describe(file, () => {
    it('has uniquely named cases with exactly one of expected and error', () => {
      const names = data.cases.map((c) => c.name);
      expect(new Set(names).size).toBe(names.length);
      for (const c of data.cases) expect((c.expected !== undefined) !== (c.error !== undefined), c.name).toBe(true);
    });

    for (const c of data.cases) {
      it(c.name, () => {
        const cal = buildCalendar(c.calendar ?? data.calendar);
        if (c.op === 'transitionTable') {
          // every pair of the listed statuses: allowed exactly when listed
          const table = c.expected as Record<string, string[]>;
          const kind = c.args.kind as TransitionKind;
          const statuses = Object.keys(table);
          if (kind === 'request') expect(statuses).toEqual([...REQUEST_STATUSES]);
          for (const from of statuses) {
            for (const to of statuses) {
              const check = checkTransition(kind, from, to);
              expect(check.ok, `${from} → ${to}`).toBe(table[from]?.includes(to) === true);
            }
          }
          return;
        }
        if (c.error !== undefined) {
          expect(() => runOp(c.op, c.args, cal)).toThrow(new Error(c.error));
          return;
        }
        // compare as stored: JSON drops nothing that a state should hold
        const actual: unknown = JSON.parse(JSON.stringify(runOp(c.op, c.args, cal)));
        expect(actual).toStrictEqual(c.expected);
      });
    }
  });
}
