import { describe, expect, it } from 'vitest';
import type { OperationResult } from '../data/dataClient';
import { tenantBusinessCalendar } from '../data/tenantCache';
import type { Request } from '../data/models.generated';
import { UserFacingError } from '../kit/errors';
import type { IntakeField } from './intakeFields';
import type { CampaignCandidate } from './nearDuplicates';
import { emptyIntakeForm, type IntakeForm } from './newRequest';
import { AgencyFieldsError, saveNewRequest, type SaveDependencies, type SaveInput } from './saveRequest';

const TEXT = 'Please send all police overtime records for the year 2024 including names and hours worked';

function fakes(over: Partial<SaveDependencies> = {}) {
  const calls: string[] = [];
  const log =
    <A extends unknown[], R>(name: string, answer: (...a: A) => R) =>
    (...a: A): R => {
      calls.push(name);
      return answer(...a);
    };
  const submitted: Record<string, unknown>[] = [];
  const deps: SaveDependencies = {
    tenantId: log('tenant', () => Promise.resolve('tA')),
    allocateDisplayId: log('allocate', () => Promise.resolve<OperationResult<number>>({ data: 1 })),
    upsertRequester: log('requester', () => Promise.resolve('req-1')),
    submitRequest: log('submit', (args) => {
      submitted.push({ ...args });
      return Promise.resolve<OperationResult<Request>>({ data: { id: 'new-1' } as Request });
    }),
    confirmIntakeDraft: log('confirm', (args) => {
      submitted.push({ ...args });
      return Promise.resolve<OperationResult<Request>>({ data: { id: 'new-1' } as Request });
    }),
    attachOriginal: log('attach', () => Promise.resolve({ id: 'f1' })),
    listRequests: log('list', () => Promise.resolve<CampaignCandidate[]>([])),
    ...over,
  };
  return { deps, calls, submitted };
}

function input(over: Partial<IntakeForm> = {}, rest: Partial<SaveInput> = {}): SaveInput {
  return {
    form: {
      ...emptyIntakeForm({ receivedDate: '2024-12-31', receivedTime: '16:30' }),
      requesterName: ' Pat Doe ',
      requesterEmail: 'Pat@Example.org',
      sourceText: TEXT,
      ...over,
    },
    fields: [],
    timeZone: 'America/New_York',
    calendar: tenantBusinessCalendar(null),
    now: new Date('2025-01-02T15:00:00Z'),
    ...rest,
  };
}

const candidate = (id: string, displayId: string, sourceText: string, arrivalAt: string): CampaignCandidate => ({
  id,
  displayId,
  sourceText,
  arrivalAt,
  campaignGroupId: null,
  campaignRole: null,
});

describe('saving a new request', () => {
  it('runs the steps in order and numbers the request in the year it was received', async () => {
    const { deps, calls, submitted } = fakes();
    const original = { name: 'letter.pdf', type: 'application/pdf', body: new Blob(['%PDF-1.4']) };
    const years: string[] = [];
    const outcome = await saveNewRequest(input({}, { original }), {
      ...deps,
      allocateDisplayId: (a) => {
        years.push(a.year);
        return deps.allocateDisplayId(a);
      },
    });
    expect(calls).toEqual(['tenant', 'allocate', 'requester', 'submit', 'attach', 'list']);
    expect(years).toEqual(['2024']);
    expect(outcome).toEqual({ requestId: 'new-1', displayId: 'REQ-2024-0101', attachFailed: false, matches: [] });
    // 16:30 in New York on the last day of 2024 is already 2025 in UTC; the reference keeps 2024
    expect(submitted[0]).toMatchObject({ displayId: 'REQ-2024-0101', arrivalAt: '2024-12-31T21:30:00.000Z', requesterId: 'req-1' });
  });

  it.each<[string, Partial<IntakeForm>, IntakeField[], string]>([
    [
      'a missing required answer, before any format problem',
      { answers: new Map([['zip', '1']]) },
      [
        { key: 'case_no', label: 'Case number', type: 'text', required: true, enabled: true, order: 0 },
        { key: 'zip', label: 'ZIP', type: 'text', required: false, enabled: true, order: 1, pattern: '^\\d{5}$' },
      ],
      'Please fill in the required field: Case number.',
    ],
    [
      'a format problem',
      { answers: new Map([['zip', '1']]) },
      [{ key: 'zip', label: 'ZIP', type: 'text', required: false, enabled: true, order: 0, pattern: '^\\d{5}$' }],
      'ZIP is not in the expected format',
    ],
  ])('refuses %s and writes nothing', async (_name, over, fields, message) => {
    const { deps, calls } = fakes();
    const failure = saveNewRequest(input(over, { fields }), deps);
    await expect(failure).rejects.toThrow(message);
    await expect(failure).rejects.toBeInstanceOf(AgencyFieldsError);
    await expect(failure).rejects.toBeInstanceOf(UserFacingError);
    expect(calls).toEqual([]);
  });

  it.each<[string, string, string, boolean]>([
    ['nine days ahead', '2025-01-09', '16:30', true],
    ['six minutes ahead', '2024-12-31', '16:36', true],
    ['within the five minutes a clock may be off', '2024-12-31', '16:35', false],
    ['now, read in the tenant zone', '2024-12-31', '16:30', false],
  ])('a received date and time %s: refused %s', async (_name, receivedDate, receivedTime, refused) => {
    const { deps, calls } = fakes();
    const saving = saveNewRequest(input({ receivedDate, receivedTime }, { now: new Date('2024-12-31T21:30:00Z') }), deps);
    if (refused) {
      await expect(saving).rejects.toThrow(new UserFacingError("The received date can't be in the future."));
      expect(calls).toEqual([]);
    } else {
      await expect(saving).resolves.toMatchObject({ requestId: 'new-1' });
    }
  });

  it.each<[string, Partial<SaveDependencies>, string, string[]]>([
    ['no tenant', { tenantId: () => Promise.resolve(undefined) }, 'no tenant on session', []],
    ['allocation error', { allocateDisplayId: () => Promise.resolve({ errors: [{ message: '' }] }) }, 'id allocation failed', ['tenant']],
    ['allocation empty', { allocateDisplayId: () => Promise.resolve({ data: null }) }, 'id allocation returned nothing', ['tenant']],
    [
      'create refused',
      { submitRequest: () => Promise.resolve({ errors: [{ message: 'the reference REQ-2024-0101 is already used' }] }) },
      'already used',
      ['tenant', 'allocate', 'requester'],
    ],
    ['create error without text', { submitRequest: () => Promise.resolve({ errors: [{}] }) }, 'create failed', ['tenant', 'allocate', 'requester']],
  ])('stops at %s (calls before it: %j)', async (_name, over, message, expectedCalls) => {
    const { deps, calls } = fakes();
    await expect(saveNewRequest(input(), { ...deps, ...over })).rejects.toThrow(message);
    expect(calls).toEqual(expectedCalls);
  });

  it('a retry after a failed create takes a new number', async () => {
    let n = 0;
    let refuse = true;
    const { deps, submitted } = fakes({ allocateDisplayId: () => Promise.resolve({ data: ++n }) });
    const flaky: SaveDependencies = {
      ...deps,
      submitRequest: (args) => {
        if (refuse) {
          refuse = false;
          return Promise.resolve({ errors: [{ message: 'network error' }] });
        }
        return deps.submitRequest(args);
      },
    };
    await expect(saveNewRequest(input(), flaky)).rejects.toThrow('network error');
    const second = await saveNewRequest(input(), flaky);
    expect(second.displayId).toBe('REQ-2024-0102');
    expect(submitted.map((s) => s.displayId)).toEqual(['REQ-2024-0102']);
  });

  it('keeps the request when the original cannot be attached', async () => {
    const { deps, calls } = fakes({ attachOriginal: () => Promise.reject(new Error('artifact upload failed: HTTP 403')) });
    const outcome = await saveNewRequest(input({}, { original: { name: 'a.eml', type: '', body: new Blob(['x']) } }), deps);
    expect(outcome).toMatchObject({ requestId: 'new-1', attachFailed: true });
    expect(calls).toContain('list');
  });

  it('passes the intake original with its name and type, and no type when it has none', async () => {
    const uploads: unknown[] = [];
    const { deps } = fakes({ attachOriginal: (u) => Promise.resolve(uploads.push(u)) });
    const body = new Blob(['x']);
    await saveNewRequest(input({}, { original: { name: 'a.eml', type: '', body } }), deps);
    expect(uploads).toEqual([{ target: { kind: 'intake-original', requestId: 'new-1' }, name: 'a.eml', body }]);
  });

  it('without an e-mail no requester is linked', async () => {
    const seen: unknown[] = [];
    const { deps, submitted } = fakes({
      upsertRequester: (i) => {
        seen.push(i);
        return Promise.resolve(undefined);
      },
    });
    await saveNewRequest(input({ requesterEmail: '  ' }), deps);
    expect(seen[0]).not.toHaveProperty('email');
    expect(submitted[0]).not.toHaveProperty('requesterId');
    expect(submitted[0]).not.toHaveProperty('requesterEmail');
  });

  it('confirms an open draft instead of submitting', async () => {
    const { deps, calls, submitted } = fakes();
    await saveNewRequest(input({}, { draft: { draftId: 'd1', modified: true } }), deps);
    expect(calls).toContain('confirm');
    expect(calls).not.toContain('submit');
    expect(submitted[0]).toMatchObject({ draftId: 'd1', modifiedBeforeConfirm: true, displayId: 'REQ-2024-0101' });
  });

  it('finds near-identical requests other than the new one, and treats a failed list as none', async () => {
    const near = [
      candidate('new-1', 'REQ-2024-0101', TEXT, '2024-12-31T21:30:00.000Z'),
      candidate('a', 'REQ-2024-0090', TEXT + ' thanks', '2024-12-27T15:00:00.000Z'),
      candidate('b', 'REQ-2024-0050', TEXT, '2024-12-01T15:00:00.000Z'),
      candidate('c', 'REQ-2024-0091', 'Something else entirely about snow plowing routes', '2024-12-30T15:00:00.000Z'),
    ];
    const { deps } = fakes({ listRequests: () => Promise.resolve(near) });
    const outcome = await saveNewRequest(input(), deps);
    expect(outcome.matches.map((m) => m.request.displayId)).toEqual(['REQ-2024-0090']);

    const failing = fakes({ listRequests: () => Promise.reject(new Error('list failed')) });
    expect((await saveNewRequest(input(), failing.deps)).matches).toEqual([]);
  });
});
