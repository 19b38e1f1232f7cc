import { describe, expect, it } from 'vitest';
import {
  computeFeeLines,
  DEFAULT_FEE_SCHEDULE,
  formatCents,
  parseFeeLines,
  parseFeeSchedule,
  roundCents,
  summarizeFees,
  type FeeEntryValues,
  type FeeSchedule,
} from './fees';

const schedule = (over: Partial<FeeSchedule>): FeeSchedule => ({ ...DEFAULT_FEE_SCHEDULE, ...over });

describe('computeFeeLines', () => {
  const cases: [name: string, entry: FeeEntryValues, sched: FeeSchedule, labels: string[], amount: number, waived: boolean][] = [
    ['ten pages at the default rate', { paperPages: 10 }, DEFAULT_FEE_SCHEDULE, ['Paper copies (10 pages)'], 250, false],
    ['one page, fractions dropped', { paperPages: 1.9 }, DEFAULT_FEE_SCHEDULE, ['Paper copies (1 page)'], 25, false],
    ['labour within the free hours', { laborHours: 1.5 }, DEFAULT_FEE_SCHEDULE, ['Labor (1.50 h — within 2 h free)'], 0, false],
    ['labour above the free hours', { laborHours: 3 }, schedule({ laborPerHourCents: 4000 }), ['Labor (1.00 h above 2 h free)'], 4000, false],
    [
      'free hours written as the plain number',
      { laborHours: 2 },
      schedule({ laborFreeHours: 1.5, laborPerHourCents: 100 }),
      ['Labor (0.50 h above 1.5 h free)'],
      50,
      false,
    ],
    // 2.3 h − 2 h is 0.30 h: 1.5¢ rounds half up to 2¢ (floating point would give 1.4999… and 1¢)
    ['2.3 hours at 5¢ an hour', { laborHours: 2.3 }, schedule({ laborPerHourCents: 5 }), ['Labor (0.30 h above 2 h free)'], 2, false],
    ['postage ignored while its rate is 0', { postageItems: 3 }, DEFAULT_FEE_SCHEDULE, [], 0, false],
    ['postage at a rate', { postageItems: 1 }, schedule({ postagePerItemCents: 73 }), ['Postage (1 item)'], 73, false],
    [
      'media and a labelled other cost',
      { mediaCents: 500, otherCents: 120, otherLabel: '  Courier  ' },
      DEFAULT_FEE_SCHEDULE,
      ['Media (actual cost)', 'Courier'],
      620,
      false,
    ],
    ['other cost with a blank label', { otherCents: 99, otherLabel: '   ' }, DEFAULT_FEE_SCHEDULE, ['Other (actual cost)'], 99, false],
    [
      'zeros and negatives make no lines',
      { paperPages: 0, laborHours: -2, postageItems: -1, mediaCents: -5, otherCents: 0 },
      schedule({ postagePerItemCents: 50 }),
      [],
      0,
      false,
    ],
    ['at the waiver threshold: waived', { paperPages: 20 }, schedule({ feeWaiverThresholdCents: 500 }), ['Paper copies (20 pages)'], 0, true],
    [
      'one cent over the threshold',
      { paperPages: 20, otherCents: 1 },
      schedule({ feeWaiverThresholdCents: 500 }),
      ['Paper copies (20 pages)', 'Other (actual cost)'],
      501,
      false,
    ],
    ['a threshold of 0 never waives', { mediaCents: 1 }, DEFAULT_FEE_SCHEDULE, ['Media (actual cost)'], 1, false],
  ];
  it.each(cases)('%s', (_name, entry, sched, labels, amount, waived) => {
    const result = computeFeeLines(entry, sched);
    expect(result.lineItems.map((l) => l.label)).toEqual(labels);
    expect(result.amountCents).toBe(amount);
    expect(result.waived).toBe(waived);
    for (const line of result.lineItems) expect(Number.isInteger(line.amountCents)).toBe(true);
  });

  it('keeps the computed line amounts of a waived fee, and labour within the free hours as quantity 0', () => {
    const waived = computeFeeLines({ paperPages: 20 }, schedule({ feeWaiverThresholdCents: 500 }));
    expect(waived.lineItems).toEqual([{ kind: 'paper_copies', label: 'Paper copies (20 pages)', quantity: 20, unitCents: 25, amountCents: 500 }]);
    expect(computeFeeLines({ laborHours: 1.5 }).lineItems).toEqual([
      { kind: 'labor', label: 'Labor (1.50 h — within 2 h free)', quantity: 0, unitCents: 0, amountCents: 0 },
    ]);
  });
});

describe('money', () => {
  it.each([
    [5, '$0.05'],
    [25, '$0.25'],
    [0, '$0.00'],
    [123456, '$1234.56'],
    [123450, '$1234.50'],
    [-305, '-$3.05'],
    [-1999, '-$19.99'],
  ])('formatCents(%d) is %s', (cents, text) => expect(formatCents(cents)).toBe(text));

  it.each([
    [1.5, 2],
    [2.5, 3],
    [-1.5, -1],
    [1.4999999999999991, 1],
    [0.49999999999999994, 0],
    [1998.9999999999998, 1999],
    [Number.NaN, 0],
  ])('roundCents(%d) is %d', (amount, cents) => expect(roundCents(amount)).toBe(cents));
});

describe('stored values', () => {
  it('reads a schedule field by field and falls back to the defaults', () => {
    expect(parseFeeSchedule('{"copyPerPageCents":"25","laborPerHourCents":3000,"extra":1}')).toEqual(schedule({ laborPerHourCents: 3000 }));
    expect(parseFeeSchedule({ feeWaiverThresholdCents: 500, laborFreeHours: Number.POSITIVE_INFINITY })).toEqual(schedule({ feeWaiverThresholdCents: 500 }));
    for (const bad of ['not json', '[1,2]', 'null', 7, null, undefined]) expect(parseFeeSchedule(bad)).toEqual(DEFAULT_FEE_SCHEDULE);
    // a copy: changing it leaves the defaults alone
    parseFeeSchedule(null).copyPerPageCents = 1;
    expect(DEFAULT_FEE_SCHEDULE.copyPerPageCents).toBe(25);
  });

  it('reads stored lines from text or a list, and nothing else', () => {
    const lines = [{ kind: 'media', label: 'Media (actual cost)', quantity: 1, unitCents: 5, amountCents: 5 }];
    expect(parseFeeLines(JSON.stringify(lines))).toEqual(lines);
    expect(parseFeeLines(lines)).toBe(lines);
    for (const bad of ['{oops', '{"a":1}', 3, null]) expect(parseFeeLines(bad)).toEqual([]);
  });

  it('tallies fees by status, unpaid being pending and demanded, and skips other statuses', () => {
    const tally = summarizeFees([
      { status: 'pending', amountCents: 100 },
      { status: 'demanded', amountCents: 250 },
      { status: 'paid', amountCents: 400 },
      { status: 'waived', amountCents: 0 },
      { status: 'demanded', amountCents: Number.NaN },
      { status: 'refunded', amountCents: 999 },
      { status: null, amountCents: 999 },
    ]);
    expect(tally.count).toEqual({ pending: 1, demanded: 2, paid: 1, waived: 1, unpaid: 3 });
    expect(tally.cents).toEqual({ pending: 100, demanded: 250, paid: 400, waived: 0, unpaid: 350 });
    expect(tally.total).toBe(5);
  });
});
