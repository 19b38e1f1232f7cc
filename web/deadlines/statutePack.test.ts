import { describe, expect, it } from 'vitest';
import {
  CHECKED_PACK,
  ENGINE_PACK,
  NY_FOIL_PACK,
  PackValidationError,
  comparePackVersions,
  compileStatutePack,
  isPackVersion,
  packPinStatus,
  parsePackVersion,
  pinLabel,
  validateStatutePack,
} from '.';

type Mutable = Record<string, unknown>;

/** A deep copy of the built-in pack with one change applied. */
function broken(change: (pack: Mutable) => void): Mutable {
  const pack = structuredClone(NY_FOIL_PACK) as unknown as Mutable;
  change(pack);
  return pack;
}
const at = (pack: Mutable, ...path: (string | number)[]): Mutable => path.reduce<Mutable>((node, key) => node[key] as Mutable, pack);

describe('the built-in pack', () => {
  it('passes the strict check unchanged in substance', () => {
    expect(CHECKED_PACK).toEqual(NY_FOIL_PACK);
    expect(CHECKED_PACK.calendar.holidays).toHaveLength(14);
    expect(CHECKED_PACK.exemptions.map((e) => e.paragraphRef)).toEqual([...'abcdefghijklmnop'].map((letter) => `exemption-87-2-${letter}`));
  });

  it('compiles to the engine form: shift flags, Flag Day alone carries defaultObserved', () => {
    expect(Object.keys(ENGINE_PACK)).toEqual(['id', 'version', 'deadlines', 'calendar']);
    expect(ENGINE_PACK.calendar.sundayShift).toBe(true);
    expect(ENGINE_PACK.calendar.saturdayShift).toBe(false);
    expect(ENGINE_PACK.calendar.holidays.filter((h) => 'defaultObserved' in h).map((h) => [h.id, h.defaultObserved])).toEqual([['flag-day', false]]);
    expect(ENGINE_PACK.calendar.holidays.every((h) => Object.keys(h).every((k) => ['id', 'label', 'rule', 'defaultObserved'].includes(k)))).toBe(true);
    expect(ENGINE_PACK.deadlines.map((d) => `${d.rule} ${d.duration} ${d.unit} ${d.anchor}`)).toEqual([
      'R-202 5 business-days deemed-receipt',
      'R-303 20 business-days acknowledgment-date',
      'R-601 30 calendar-days denial-date',
      'R-605 10 business-days appeal-receipt-date',
      'R-655 10 business-days appeal-receipt-date',
    ]);
  });

  it('accepts R-655 anchored on the determination date in both checks', () => {
    const pack = broken((p) => (at(p, 'deadlines', 4).anchor = 'appeal-determination-date'));
    expect(validateStatutePack(pack).deadlines[4]?.anchor).toBe('appeal-determination-date');
    expect(compileStatutePack(pack).deadlines[4]?.anchor).toBe('appeal-determination-date');
  });
});

describe('compileStatutePack', () => {
  it('defaults missing shift flags: Sunday shifts, Saturday does not', () => {
    const pack = broken((p) => {
      delete at(p, 'calendar').sundayShift;
      delete at(p, 'calendar').saturdayShift;
    });
    const { calendar } = compileStatutePack(pack);
    expect([calendar.sundayShift, calendar.saturdayShift]).toEqual([true, false]);
  });

  it.each<[string, unknown, string]>([
    ['a list', [], 'malformed statute pack'],
    ['no id', broken((p) => delete p.id), 'malformed statute pack'],
    ['no deadlines', broken((p) => (p.deadlines = [])), 'malformed statute pack'],
    ['no holidays', broken((p) => (at(p, 'calendar').holidays = [])), 'malformed statute pack'],
    ['a holiday without a rule', broken((p) => delete at(p, 'calendar', 'holidays', 2).rule), 'malformed statute pack'],
    ['a deadline without an anchor', broken((p) => delete at(p, 'deadlines', 1).anchor), 'malformed deadline entry in pack ny-foil'],
    ['a deadline with a text duration', broken((p) => (at(p, 'deadlines', 1).duration = '5')), 'malformed deadline entry in pack ny-foil'],
    ['an unknown unit', broken((p) => (at(p, 'deadlines', 1).unit = 'weeks')), 'pack ny-foil rule R-303: unknown deadline unit weeks'],
    ['an unknown anchor', broken((p) => (at(p, 'deadlines', 2).anchor = 'grant-date')), 'pack ny-foil rule R-601: unknown deadline anchor grant-date'],
  ])('rejects %s', (_name, pack, message) => {
    expect(() => compileStatutePack(pack)).toThrow(new Error(message));
  });
});

describe('validateStatutePack', () => {
  const p = (text: string) => `statute pack ny-foil: ${text}`;
  const holiday = (i: number) => (pack: Mutable) => at(pack, 'calendar', 'holidays', i);
  const rule = (i: number) => (pack: Mutable) => at(pack, 'calendar', 'holidays', i, 'rule');

  it.each<[string, unknown, string]>([
    ['a list', [NY_FOIL_PACK], 'statute pack is not an object'],
    ['null', null, 'statute pack is not an object'],
    ['no id', broken((x) => delete x.id), 'statute pack <unknown>: invalid or missing id'],
    ['an id with capitals (named as given)', broken((x) => (x.id = 'NY-foil')), 'statute pack NY-foil: invalid or missing id'],
    ['a version with a leading zero', broken((x) => (x.version = '0.01.0')), p('invalid or missing version "0.01.0"')],
    ['a missing version', broken((x) => delete x.version), p('invalid or missing version undefined')],
    ['an empty jurisdiction', broken((x) => (x.jurisdiction = '')), p('missing jurisdiction')],
    ['a statute list', broken((x) => (x.statute = [])), p('missing statute')],
    ['a statute without citation', broken((x) => delete at(x, 'statute').citation), p('statute requires name + citation')],
    ['a numeric sourceUrl', broken((x) => (at(x, 'statute').sourceUrl = 1)), p('statute.sourceUrl must be a string')],
    ['a short effectiveFrom', broken((x) => (x.effectiveFrom = '2026-6-1')), p('effectiveFrom must be YYYY-MM-DD')],
    ['no deadlines', broken((x) => (x.deadlines = [])), p('deadlines must be a non-empty array')],
    ['a deadline that is text', broken((x) => (x.deadlines = ['R-202'])), p('deadline entry is not an object')],
    ['a bad rule id', broken((x) => (at(x, 'deadlines', 0).rule = 'R-20')), p('deadline has invalid rule id "R-20"')],
    ['a second R-202', broken((x) => (at(x, 'deadlines', 1).rule = 'R-202')), p('duplicate deadline rule R-202')],
    ['duration 0', broken((x) => (at(x, 'deadlines', 0).duration = 0)), p('deadline R-202 has invalid duration')],
    ['duration 2.5', broken((x) => (at(x, 'deadlines', 0).duration = 2.5)), p('deadline R-202 has invalid duration')],
    ['an unknown unit', broken((x) => (at(x, 'deadlines', 0).unit = 'weeks')), p('deadline R-202 has unknown unit weeks')],
    ['an unknown anchor', broken((x) => (at(x, 'deadlines', 0).anchor = 'grant')), p('deadline R-202 has unknown anchor grant')],
    ['an unknown kind', broken((x) => (at(x, 'deadlines', 0).kind = 'limit')), p('deadline R-202 has invalid kind limit')],
    ['a numeric citation', broken((x) => (at(x, 'deadlines', 0).citation = 89)), p('deadline R-202 citation must be a string')],
    ['numeric notes', broken((x) => (at(x, 'deadlines', 0).notes = 1)), p('deadline R-202 notes must be a string')],
    ['no calendar', broken((x) => delete x.calendar), p('missing calendar')],
    ['a missing Saturday flag', broken((x) => delete at(x, 'calendar').saturdayShift), p('calendar requires sundayShift + saturdayShift booleans')],
    ['no holidays', broken((x) => (at(x, 'calendar').holidays = {})), p('calendar.holidays must be a non-empty array')],
    ['a holiday that is a list', broken((x) => (at(x, 'calendar').holidays = [[]])), p('holiday entry is not an object')],
    ['a holiday id with a space', broken((x) => (holiday(0)(x).id = 'new years')), p('holiday has invalid id "new years"')],
    ['a repeated holiday id', broken((x) => (holiday(1)(x).id = 'new-years-day')), p('duplicate holiday id new-years-day')],
    ['a holiday without label', broken((x) => delete holiday(0)(x).label), p('holiday new-years-day missing label')],
    ['a holiday rule that is text', broken((x) => (holiday(0)(x).rule = 'Jan 1')), p('holiday new-years-day has no rule object')],
    ['a fixed day in month 13', broken((x) => (rule(0)(x).month = 13)), p('holiday new-years-day rule has invalid month')],
    ['a fixed day 32', broken((x) => (rule(0)(x).day = 32)), p('holiday new-years-day rule has invalid day')],
    ['a weekday rule without month', broken((x) => delete rule(1)(x).month), p('holiday mlk-day rule has invalid month')],
    ['a capitalised weekday', broken((x) => (rule(1)(x).weekday = 'Monday')), p('holiday mlk-day rule has invalid weekday')],
    ['ordinal 5', broken((x) => (rule(1)(x).ordinal = 5)), p('holiday mlk-day rule has invalid ordinal')],
    ['afterFirst tuesday', broken((x) => (rule(12)(x).afterFirst = 'tuesday')), p('holiday general-election-day rule has invalid afterFirst')],
    ['a text defaultObserved', broken((x) => (holiday(5)(x).defaultObserved = 'no')), p('holiday flag-day defaultObserved must be boolean')],
    ['a numeric tenantToggleable', broken((x) => (holiday(5)(x).tenantToggleable = 1)), p('holiday flag-day tenantToggleable must be boolean')],
    ['numeric holiday notes', broken((x) => (holiday(5)(x).notes = 1)), p('holiday flag-day notes must be a string')],
    ['a numeric calendar citation', broken((x) => (at(x, 'calendar').citation = 24)), p('calendar.citation must be a string')],
    ['no exemptions', broken((x) => (x.exemptions = [])), p('exemptions must be a non-empty array')],
    ['an exemption that is null', broken((x) => (x.exemptions = [null])), p('exemption entry is not an object')],
    ['an exemption id with capitals', broken((x) => (at(x, 'exemptions', 0).id = '87-2-A')), p('exemption has invalid id "87-2-A"')],
    ['a repeated exemption id', broken((x) => (at(x, 'exemptions', 1).id = '87-2-a-statutory')), p('duplicate exemption id 87-2-a-statutory')],
    [
      'an exemption without paragraphRef',
      broken((x) => delete at(x, 'exemptions', 0).paragraphRef),
      p('exemption 87-2-a-statutory requires label + citation + paragraphRef'),
    ],
    ['numeric exemption notes', broken((x) => (at(x, 'exemptions', 6).notes = 0)), p('exemption 87-2-g-deliberative notes must be a string')],
    ['no letter pack', broken((x) => (x.letterTemplatePack = '')), p('missing letterTemplatePack')],
    ['a changelog object', broken((x) => (x.changelog = {})), p('changelog must be an array')],
    ['a changelog entry that is text', broken((x) => (x.changelog = ['0.1.0'])), p('changelog entry is not an object')],
    [
      'a changelog date with slashes',
      broken((x) => (at(x, 'changelog', 0).date = '2026/06/11')),
      p('changelog entry requires version + YYYY-MM-DD date + summary'),
    ],
    ['a version with no changelog entry', broken((x) => (x.version = '0.2.0')), p("changelog has no entry for the pack's own version 0.2.0")],
  ])('rejects %s', (_name, pack, message) => {
    let thrown: unknown;
    try {
      validateStatutePack(pack);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(PackValidationError);
    expect((thrown as Error).name).toBe('PackValidationError');
    expect((thrown as Error).message).toBe(message);
  });

  it('reports the first failure in field order', () => {
    const pack = broken((x) => {
      x.jurisdiction = '';
      x.deadlines = [];
      x.changelog = {};
    });
    expect(() => validateStatutePack(pack)).toThrow(p('missing jurisdiction'));
  });

  it("keeps only the known fields, and only a rule form's own fields", () => {
    const pack = broken((x) => {
      x.extra = true;
      at(x, 'statute').extra = true;
      at(x, 'deadlines', 0).extra = true;
      rule(0)(x).weekday = 'monday'; // a fixed-day rule keeps month and day only
      rule(1)(x).day = undefined;
      holiday(0)(x).extra = true;
      at(x, 'exemptions', 0).extra = true;
      at(x, 'changelog', 0).extra = true;
      x.effectiveFrom = '2026-06-11';
    });
    const out = validateStatutePack(pack);
    expect(out).toEqual({ ...NY_FOIL_PACK, effectiveFrom: '2026-06-11' });
    expect(out.calendar.holidays[0]?.rule).toStrictEqual({ month: 1, day: 1 });
    expect(Object.keys(out.calendar.holidays[1]?.rule ?? {})).toEqual(['month', 'weekday', 'ordinal']);
  });

  it('does not check the form of a changelog version', () => {
    const pack = broken((x) => (x.changelog = [...(x.changelog as unknown[]), { version: 'next', date: '2027-01-01', summary: 's' }]));
    expect(validateStatutePack(pack).changelog).toHaveLength(2);
  });
});

describe('pack versions', () => {
  it('compares numerically, major then minor then patch', () => {
    expect(comparePackVersions('0.10.0', '0.9.1')).toBe(1);
    expect(comparePackVersions('1.0.0', '0.99.99')).toBe(1);
    expect(comparePackVersions('0.1.2', '0.1.10')).toBe(-1);
    expect(comparePackVersions(parsePackVersion('2.3.4'), '2.3.4')).toBe(0);
  });

  it.each(['0.1', '0.1.0-beta', 'v0.1.0', '01.0.0', ''])('rejects %j', (text) => {
    expect(isPackVersion(text)).toBe(false);
    expect(() => parsePackVersion(text)).toThrow(`invalid statute-pack version: ${JSON.stringify(text)}`);
  });
});

describe('packPinStatus and pinLabel', () => {
  it('no pin: the built-in version, recognised and current', () => {
    const status = packPinStatus({});
    expect(status).toMatchObject({
      packId: 'ny-foil',
      jurisdiction: 'New York State',
      statuteName: 'Freedom of Information Law',
      statuteCitation: 'NY Public Officers Law §§84–90',
      pinnedVersion: '0.1.0',
      latestVersion: '0.1.0',
      updateAvailable: false,
      pinnedVersionRecognized: true,
      pending: [],
    });
    expect(status.received).toEqual([{ ...NY_FOIL_PACK.changelog[0], isCurrentPin: true }]);
    expect(pinLabel(status)).toBe('the 2026-06-11 version of Freedom of Information Law');
  });

  it('an older pin that the history lacks: unrecognised, the newer entry pending', () => {
    const status = packPinStatus({ statutePackVersion: '0.0.9' });
    expect(status).toMatchObject({ pinnedVersionRecognized: false, updateAvailable: true, received: [] });
    expect(status.pending.map((e) => [e.version, e.isCurrentPin])).toEqual([['0.1.0', false]]);
    expect(pinLabel(status)).toBe('Freedom of Information Law (version 0.0.9)');
  });

  it('a pin for another pack: unrecognised, both lists empty, no update', () => {
    const status = packPinStatus({ statutePackId: 'other-pack' });
    expect(status).toMatchObject({ pinnedVersionRecognized: false, updateAvailable: false, received: [], pending: [] });
  });

  it('a pinned version that is not MAJOR.MINOR.PATCH is shown as unknown instead of failing', () => {
    const status = packPinStatus({ statutePackVersion: 'latest' });
    expect(status).toMatchObject({ pinnedVersion: 'latest', pinnedVersionRecognized: false, updateAvailable: false, received: [], pending: [] });
    expect(pinLabel(status)).toBe('Freedom of Information Law (version latest)');
  });

  it('splits a longer history around the pin, highest version first', () => {
    const pack = validateStatutePack(
      broken((x) => {
        x.version = '0.10.0';
        x.changelog = [
          { version: '0.2.0', date: '2026-08-01', summary: 'two' },
          { version: '0.10.0', date: '2027-01-01', summary: 'ten' },
          { version: '0.1.0', date: '2026-06-11', summary: 'one' },
          { version: '0.9.0', date: '2026-12-01', summary: 'nine' },
        ];
      }),
    );
    const status = packPinStatus({ statutePackId: 'ny-foil', statutePackVersion: '0.2.0' }, pack);
    expect(status.latestVersion).toBe('0.10.0');
    expect(status.updateAvailable).toBe(true);
    expect(status.pending.map((e) => e.version)).toEqual(['0.10.0', '0.9.0']);
    expect(status.received.map((e) => [e.version, e.isCurrentPin])).toEqual([
      ['0.2.0', true],
      ['0.1.0', false],
    ]);
    expect(pinLabel(status)).toBe('the 2026-08-01 version of Freedom of Information Law');
  });
});
