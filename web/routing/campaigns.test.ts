import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CampaignGroup } from '../intake/nearDuplicates';

const calls: { op: string; args: Record<string, unknown> }[] = [];
let failWhen: (op: string, args: Record<string, unknown>) => string | undefined = () => undefined;
const answer = (op: string) => async (args: Record<string, unknown>) => {
  calls.push({ op, args });
  const message = failWhen(op, args);
  if (message === undefined) return { data: '{}' };
  // refusals the service wrote for people, as it marks them; anything else is an internal failure
  const errorType = message.startsWith('internal') ? 'InternalFailure' : 'BadRequestException';
  return {
    data: null,
    errors: [
      { message, errorType },
      { message: 'second', errorType },
    ],
  };
};
vi.mock('../data/customMutations', () => ({
  customMutations: {
    confirmCampaignMembership: answer('confirm'),
    removeCampaignMembership: answer('remove'),
    respondToGroupMember: answer('respond'),
  },
}));

const {
  campaignBodyHash,
  campaignFillIns,
  campaignSharedLetter,
  confirmCampaign,
  confirmMembership,
  matchCards,
  removeMemberships,
  respondToMembers,
  MASTER_ID_REQUIRED,
} = await import('./campaigns');
const { letterTemplateFor } = await import('../letters/letterPack');

const vectors = <T>(file: string) => (JSON.parse(readFileSync(join(import.meta.dirname, '../../testdata/campaigns', file), 'utf8')) as { cases: T[] }).cases;

beforeEach(() => {
  calls.length = 0;
  failWhen = () => undefined;
});

describe('campaignBodyHash', () => {
  it.each(vectors<{ name: string; text: string; expected: string }>('body-hash.json'))('$name', ({ text, expected }) =>
    expect(campaignBodyHash(text)).toBe(expected),
  );
});

describe('the shared letter', () => {
  // the same vectors the service checks its own shared letter against
  it.each(
    vectors<{
      name: string;
      templateKind: string;
      fillIns: Record<string, string>;
      exemptionRefs: string[];
      agencyParagraphs?: Record<string, string>;
      expected: string;
    }>('shared-letter.json'),
  )('$name', ({ expected, agencyParagraphs, ...composition }) =>
    expect(campaignBodyHash(campaignSharedLetter({ ...composition, agencyParagraphs: new Map(Object.entries(agencyParagraphs ?? {})) }) ?? '')).toBe(expected),
  );

  it("keeps each member's own fields as placeholders and shares the letterhead and the template's typed values only", () => {
    const grant = letterTemplateFor('grant');
    if (grant === undefined) throw new Error('no grant template');
    const fillIns = campaignFillIns(
      grant,
      { agencyName: 'Village of Ledgrove', address: '1 Main St', footer: '' },
      {
        requester_name: 'Person 0',
        request_id: 'REQ-2026-0100',
        delivery_method: 'by email',
        fee_statement: '',
        extension_reason: 'left over from another letter type',
      },
    );
    // the grant uses no address, footer or extension reason; empty values are not fill-ins
    expect(fillIns).toEqual({ agency_name: 'Village of Ledgrove', delivery_method: 'by email' });
    const letter = campaignSharedLetter({ templateKind: 'grant', fillIns, exemptionRefs: [] }) ?? '';
    expect(
      letter.startsWith(
        'Dear {{requester_name}},\n\nThis letter responds to your Freedom of Information Law request (reference number {{request_id}}), received on {{received_date}}.',
      ),
    ).toBe(true);
    expect(letter).toContain('provided by email. {{fee_statement}}');
    expect(campaignSharedLetter({ templateKind: 'apology', fillIns, exemptionRefs: [] })).toBeUndefined();
  });
});

describe('confirming a campaign', () => {
  it('confirms the main request first with its own id, then the members without one', async () => {
    const ids = await confirmCampaign({ groupId: 'g', masterRequestId: 'r2', memberIds: ['r1', 'r2', 'r3'], detectorRef: 'pending-0' });
    expect(ids).toEqual(['r2', 'r1', 'r3']);
    expect(calls.map((c) => c.args)).toEqual([
      { requestId: 'r2', groupId: 'g', role: 'master', masterRequestId: 'r2', detectorRef: 'pending-0' },
      { requestId: 'r1', groupId: 'g', role: 'member', detectorRef: 'pending-0' },
      { requestId: 'r3', groupId: 'g', role: 'member', detectorRef: 'pending-0' },
    ]);
  });

  it('stops at the first failure with every message joined', async () => {
    failWhen = (_op, args) => (args.requestId === 'r1' ? 'first' : undefined);
    await expect(confirmCampaign({ groupId: 'g', masterRequestId: 'r2', memberIds: ['r1', 'r2', 'r3'], detectorRef: 'd' })).rejects.toThrow('first; second');
    expect(calls.map((c) => c.args.requestId)).toEqual(['r2', 'r1']);
  });

  it('refuses a master without its id before calling', async () => {
    await expect(confirmMembership({ requestId: 'r1', groupId: 'g', role: 'master' })).rejects.toThrow(MASTER_ID_REQUIRED);
    expect(calls).toEqual([]);
  });
});

describe('per-request runs', () => {
  it('un-groups every id in turn, keeping each failure', async () => {
    failWhen = (_op, args) => (args.requestId === 'b' ? 'not in a campaign' : undefined);
    expect(await removeMemberships(['a', 'b', 'c'])).toEqual([
      { requestId: 'a', ok: true },
      { requestId: 'b', ok: false, error: 'not in a campaign; second' },
      { requestId: 'c', ok: true },
    ]);
    // a member whose main request has no letter yet reads the service's own words; internals do not show
    failWhen = (_op, args) =>
      args.requestId === 'a'
        ? 'the main request has no denial letter with this text: send it to the main request first'
        : args.requestId === 'b'
          ? 'internal server error while resolving respondToGroupMember'
          : undefined;
    const sent = await respondToMembers({
      groupId: 'g',
      masterRequestId: 'm',
      memberRequestIds: ['a', 'b'],
      composition: { templateKind: 'denial', fillIns: {}, exemptionRefs: [] },
    });
    expect(sent.map((r) => r.error)).toEqual([
      'the main request has no denial letter with this text: send it to the main request first; second',
      'The service is temporarily unavailable. Please try again in a few minutes.',
    ]);
  });

  it("answers every member but the main request with the shared fill-ins and the shared letter's hash", async () => {
    const [denial] = vectors<{ templateKind: string; fillIns: Record<string, string>; exemptionRefs: string[]; expected: string }>('shared-letter.json').filter(
      (c) => c.templateKind === 'denial',
    );
    if (denial === undefined) throw new Error('no denial vector');
    const { expected, ...composition } = denial;
    const results = await respondToMembers({ groupId: 'g', masterRequestId: 'm', memberRequestIds: ['m', 'a', 'b'], composition });
    expect(results.map((r) => r.ok)).toEqual([true, true]);
    expect(calls.map((c) => c.args)).toEqual(
      ['a', 'b'].map((requestId) => ({
        requestId,
        groupId: 'g',
        masterRequestId: 'm',
        templateKind: 'denial',
        bodyHash: expected,
        fillInsJson: JSON.stringify(composition.fillIns),
        exemptionRefsJson: JSON.stringify(composition.exemptionRefs),
      })),
    );
    // a kind without a template sends nothing
    calls.length = 0;
    await expect(
      respondToMembers({ groupId: 'g', masterRequestId: 'm', memberRequestIds: ['a'], composition: { ...composition, templateKind: 'apology' } }),
    ).rejects.toThrow('No template is available for that letter type.');
    expect(calls).toEqual([]);
  });
});

describe('matchCards', () => {
  const group = (groupId: string, ids: string[]): CampaignGroup => ({
    groupId,
    persisted: !groupId.startsWith('pending-'),
    members: ids.map((id) => ({ id, displayId: id, sourceText: '', arrivalAt: '', campaignGroupId: null, campaignRole: null })),
  });
  it('follows a group whose id changed and never a pending id that now names other requests', () => {
    let n = 0;
    const before = matchCards([group('pending-0', ['a', 'b']), group('pending-1', ['c', 'd'])], [], () => `k${n++}`);
    // a,b were confirmed: c,d are now pending-0
    const after = matchCards([group('uuid-1', ['a', 'b']), group('pending-0', ['c', 'd'])], before, () => `k${n++}`);
    expect(after.map((p) => p.key)).toEqual(['k0', 'k1']);
    // a confirmed group that lost a member keeps its card; a new group gets a new one
    const split = matchCards([group('uuid-1', ['a']), group('pending-0', ['e', 'f'])], after, () => `k${n++}`);
    expect(split.map((p) => p.key)).toEqual(['k0', 'k2']);
  });
});
