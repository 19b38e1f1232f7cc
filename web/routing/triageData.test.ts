import { describe, expect, it } from 'vitest';
import { DEFAULT_BUSINESS_HOURS, ENGINE_PACK, type BusinessCalendar } from '../deadlines';
import type { OperationResult } from '../data/dataClient';
import {
  acceptSuggestion,
  EMPTY_RETURN_FORM,
  NO_DEADLINE_TEXT,
  routeArgs,
  routeManually,
  routingOutcomeText,
  routingRefusal,
  type RoutingMutations,
} from './triageData';
import type { RoutingSuggestion, TriageRow } from './triage';

const cal: BusinessCalendar = { pack: ENGINE_PACK.calendar, businessHours: DEFAULT_BUSINESS_HOURS };
const planned = { deptId: 'police', sequence: 1, internalDue: '2026-12-15' };

// A stand-in for the service's mutations that records each call and can fail one by name,
// or refuse a department with the service's own words for an order another user made first.
function recorder(failOn?: string, routedByOthers: readonly string[] = []) {
  const calls: [string, unknown][] = [];
  const op =
    (name: string) =>
    (args: unknown): Promise<OperationResult<string>> => {
      calls.push([name, args]);
      const dept = (args as { deptId?: string }).deptId ?? '';
      if (name === 'routeRequest' && routedByOthers.includes(dept))
        return Promise.resolve({
          errors: [{ message: `ConditionalCheckFailed: department ${dept} already has an active work order on this request` }],
        });
      return Promise.resolve(name === failOn ? { errors: [{ message: `${name} refused` }] } : { data: '{}' });
    };
  return {
    calls,
    mutations: {
      routeRequest: op('routeRequest'),
      moveRequestStatus: op('moveRequestStatus'),
      decideSuggestion: op('decideSuggestion'),
    } satisfies RoutingMutations,
  };
}

const row: TriageRow = { id: 'r1', displayId: 'REQ-2026-0101', status: 'intake', sourceText: '', substantiveResponseDue: '2026-12-18', workOrderStatuses: [] };
const guess = (deptId: string): RoutingSuggestion => ({
  suggestionId: `s-${deptId}`,
  requestId: 'r1',
  deptId,
  confidence: 0.6,
  recordTypes: [],
  rationale: '',
});

describe('routeArgs', () => {
  it('sends only the instructions when the form asks for nothing else', () => {
    expect(routeArgs('r1', planned, { ...EMPTY_RETURN_FORM, instructions: '  logs only ' })).toEqual({
      requestId: 'r1',
      deptId: 'police',
      sequence: 1,
      internalDue: '2026-12-15',
      returnSpecInstructions: 'logs only',
    });
  });

  it('stores typed lists once each, in order, with the instructions inside the stored form', () => {
    const args = routeArgs('r1', planned, { ...EMPTY_RETURN_FORM, instructions: 'x', recordTypes: 'maps, logs, maps', to: '2026-02-01' });
    expect(JSON.parse(args.returnSpecJson ?? '')).toEqual({ instructions: 'x', recordTypes: ['maps', 'logs'], dateRange: { to: '2026-02-01' } });
  });
});

describe('routeManually', () => {
  it('routes each department, moves a new request, then accepts the guesses it settled', async () => {
    const { calls, mutations } = recorder();
    await routeManually(
      { row, plan: [planned, { ...planned, deptId: 'dpw' }], forms: new Map(), suggestions: [guess('dpw'), guess('clerk')], tenantId: 't' },
      mutations,
    );
    expect(calls.map(([name]) => name)).toEqual(['routeRequest', 'routeRequest', 'moveRequestStatus', 'decideSuggestion']);
    expect(calls[3]?.[1]).toEqual({ suggestionId: 's-dpw', decision: 'accepted', modifiedBeforeAccept: true });
  });

  it('stops at the first refusal and never moves the status', async () => {
    const { calls, mutations } = recorder('routeRequest');
    await expect(
      routeManually({ row, plan: [planned, { ...planned, deptId: 'dpw' }], forms: new Map(), suggestions: [], tenantId: 't' }, mutations),
    ).rejects.toThrow('routeRequest refused');
    expect(calls).toHaveLength(1);
  });

  it('a retry after a part-way failure sends only the departments not routed yet, and settles every guess', async () => {
    const { calls, mutations } = recorder();
    await routeManually(
      {
        row,
        plan: [planned, { ...planned, deptId: 'dpw' }],
        forms: new Map(),
        suggestions: [guess('dpw'), guess(planned.deptId)],
        tenantId: 't',
        alreadyRouted: new Set([planned.deptId]),
      },
      mutations,
    );
    expect(calls.map(([name, args]) => `${name} ${String((args as { deptId?: string }).deptId ?? '')}`)).toEqual([
      'routeRequest dpw',
      'moveRequestStatus ',
      'decideSuggestion ',
      'decideSuggestion ',
    ]);
  });

  it('a routed request keeps its status; no tenant on the session routes nothing', async () => {
    const { calls, mutations } = recorder();
    await routeManually({ row: { ...row, status: 'routed' }, plan: [planned], forms: new Map(), suggestions: [], tenantId: 't' }, mutations);
    expect(calls.map(([name]) => name)).toEqual(['routeRequest']);
    await expect(routeManually({ row, plan: [planned], forms: new Map(), suggestions: [], tenantId: undefined }, mutations)).rejects.toThrow(
      'no tenant on session',
    );
  });
});

describe('routing beside another user', () => {
  const bothPlanned = [planned, { ...planned, deptId: 'clerk' }];
  const names = (id: string) => ({ police: 'Police', clerk: 'Village Clerk', dpw: 'Public Works' })[id] ?? id;

  it('sends what nobody sent yet, settles only its own guesses, and says which department was sent already', async () => {
    const { calls, mutations } = recorder(undefined, ['clerk']);
    const outcome = await routeManually({ row, plan: bothPlanned, forms: new Map(), suggestions: [guess('clerk'), guess('police')], tenantId: 't' }, mutations);
    expect(outcome).toEqual({ sent: ['police'], alreadySent: ['clerk'] });
    expect(calls.map(([name]) => name)).toEqual(['routeRequest', 'routeRequest', 'moveRequestStatus', 'decideSuggestion']);
    expect(calls[3]?.[1]).toMatchObject({ suggestionId: 's-police' });
    expect(routingOutcomeText(row.displayId, outcome, names)).toBe('Sent REQ-2026-0101 to Police; Village Clerk had already been sent it by another user.');
  });

  it('moves nothing when every department was sent already', async () => {
    const { calls, mutations } = recorder(undefined, ['police', 'clerk']);
    const outcome = await routeManually({ row, plan: bothPlanned, forms: new Map(), suggestions: [], tenantId: 't' }, mutations);
    expect(calls.map(([name]) => name)).toEqual(['routeRequest', 'routeRequest']);
    expect(routingOutcomeText(row.displayId, outcome, names)).toBe(
      'Nothing new was sent: Police and Village Clerk had already been sent REQ-2026-0101 by another user.',
    );
  });

  it.each([
    ['routed', undefined],
    ['withdrawn', 'moveRequestStatus refused'],
  ])('a refused move to routed, the request now %s, fails: %s', async (stored, failure) => {
    const { mutations } = recorder('moveRequestStatus');
    const routing = routeManually({ row, plan: [planned], forms: new Map(), suggestions: [], tenantId: 't' }, mutations, () => Promise.resolve(stored));
    if (failure === undefined) await expect(routing).resolves.toEqual({ sent: ['police'], alreadySent: [] });
    else await expect(routing).rejects.toThrow(failure);
  });

  it('an accepted guess whose department another user sent writes nothing more', async () => {
    const { calls, mutations } = recorder(undefined, ['police']);
    expect(await acceptSuggestion(guess('police'), row, cal, [], 't', mutations)).toEqual({ sent: [], alreadySent: ['police'] });
    expect(calls.map(([name]) => name)).toEqual(['routeRequest']);
  });
});

describe('acceptSuggestion', () => {
  it('a request without any due date shows the no-deadline message and creates nothing', async () => {
    const { calls, mutations } = recorder();
    const undated = { ...row, substantiveResponseDue: undefined };
    await expect(acceptSuggestion(guess('police'), undated, cal, [], 't', mutations)).rejects.toThrow(NO_DEADLINE_TEXT);
    expect(calls).toEqual([]);
  });

  it('routes the one department without a return wanted, then decides', async () => {
    const { calls, mutations } = recorder();
    await acceptSuggestion(guess('police'), row, cal, [], 't', mutations);
    expect(calls).toEqual([
      ['routeRequest', { requestId: 'r1', deptId: 'police', sequence: 1, internalDue: '2026-12-15' }],
      ['moveRequestStatus', { requestId: 'r1', expectedStatus: 'intake', to: 'routed' }],
      ['decideSuggestion', { suggestionId: 's-police', decision: 'accepted' }],
    ]);
  });
});

describe('routingRefusal', () => {
  it.each<[string | undefined, string | undefined]>([
    [undefined, undefined],
    ['intake', undefined],
    ['routed', undefined],
    ['closed', 'illegal request transition closed → routed'],
  ])('%s → %s', (status, expected) => {
    expect(routingRefusal(status)).toBe(expected);
  });
});
