// Campaigns: the shared letter and its hash, by which the service finds the main request's
// letter and fills each member's own; the membership and response calls (one at a time,
// each result kept); and how a card's state follows its group across reloads.
import { customMutations } from '../data/customMutations';
import { friendlyError, serviceFailure, UserFacingError, type ServiceErrorEntry } from '../kit/errors';
import type { CampaignGroup } from '../intake/nearDuplicates';
import { NO_TEMPLATE_TEXT } from '../letters/composer';
import { letterheadMergeValues, type Letterhead } from '../letters/letterhead';
import { isRequestField, letterTemplateFor, mergeFieldNames, renderLetter, type AgencyParagraphs, type LetterTemplate } from '../letters/letterPack';

export const UNDO_OFFER_MS = 10_000;
export const FOLD_TEXT_OVER = 80;

export const GROUP_ROLE_LABELS: Readonly<Record<'master' | 'member', string>> = Object.freeze({
  master: 'Main request',
  member: 'Member',
});

/** FNV-1a, 32 bits, over the text's UTF-16 code units, as 8 lower-case hex digits. */
export function campaignBodyHash(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

interface MutationAnswer {
  errors?: readonly ServiceErrorEntry[] | null;
}

function throwOnErrors(res: MutationAnswer): void {
  if (res.errors && res.errors.length > 0) throw serviceFailure(res.errors, 'campaign update failed', { joined: true });
}

export interface MemberResult {
  requestId: string;
  ok: boolean;
  error?: string;
}

export const MASTER_ID_REQUIRED = 'masterRequestId is required when confirming the master';

export async function confirmMembership(input: {
  requestId: string;
  groupId: string;
  role: 'master' | 'member';
  masterRequestId?: string;
  detectorRef?: string;
}): Promise<void> {
  const { requestId, groupId, role, masterRequestId, detectorRef } = input;
  if (role === 'master' && masterRequestId === undefined) throw new Error(MASTER_ID_REQUIRED);
  throwOnErrors(
    await customMutations.confirmCampaignMembership({
      requestId,
      groupId,
      role,
      ...(masterRequestId !== undefined && { masterRequestId }),
      ...(detectorRef !== undefined && { detectorRef }),
    }),
  );
}

export async function removeMembership(requestId: string): Promise<void> {
  throwOnErrors(await customMutations.removeCampaignMembership({ requestId }));
}

// what the user reads for one member: a refusal the service wrote for people as written
const failureText = (failure: unknown) => friendlyError(failure);

// one at a time: a failure is kept and the next id is still tried
async function eachInTurn(ids: readonly string[], step: (id: string) => Promise<void>): Promise<MemberResult[]> {
  const results: MemberResult[] = [];
  for (const requestId of ids) {
    try {
      await step(requestId);
      results.push({ requestId, ok: true });
    } catch (failure) {
      results.push({ requestId, ok: false, error: failureText(failure) });
    }
  }
  return results;
}

export function removeMemberships(requestIds: readonly string[]): Promise<MemberResult[]> {
  return eachInTurn(requestIds, removeMembership);
}

/** One letter for the whole campaign: its kind, the fill-ins every member shares, the exemptions cited. */
export interface CampaignComposition {
  templateKind: string;
  fillIns: Readonly<Record<string, string>>;
  exemptionRefs: readonly string[];
  /** the agency's own exemption paragraphs the refs may cite (the service reads the same rows) */
  agencyParagraphs?: AgencyParagraphs;
}

/**
 * The fill-ins every member's letter shares: the letterhead's and the typed values the
 * template uses, without the request fields each member fills with its own, none empty.
 */
export function campaignFillIns(template: LetterTemplate, letterhead: Letterhead, values: Readonly<Record<string, string>>): Record<string, string> {
  const merged: Record<string, string> = { ...letterheadMergeValues(letterhead), ...values };
  const shared: Record<string, string> = {};
  for (const name of mergeFieldNames(template.body)) {
    const value = merged[name];
    if (!isRequestField(name) && value !== undefined && value !== '') shared[name] = value;
  }
  return shared;
}

/**
 * The campaign's letter before any member's own values: the template with the shared
 * fill-ins and the cited exemptions merged, the request fields still as placeholders.
 * The service builds the same text from the same pack, so its hash names the letter.
 */
export function campaignSharedLetter(composition: CampaignComposition): string | undefined {
  const template = letterTemplateFor(composition.templateKind);
  if (template === undefined) return undefined;
  const values = Object.fromEntries(Object.entries(composition.fillIns).filter(([name]) => !isRequestField(name)));
  return renderLetter(template, composition.exemptionRefs, values, composition.agencyParagraphs);
}

/**
 * The letter's template and shared fill-ins go as the fill-ins and their hash: the service
 * fills each member's own requester name, reference and received date, and writes to the
 * member's own address.
 */
export function respondToMembers(input: {
  groupId: string;
  masterRequestId: string;
  memberRequestIds: readonly string[];
  composition: CampaignComposition;
}): Promise<MemberResult[]> {
  const { groupId, masterRequestId, memberRequestIds, composition } = input;
  const shared = campaignSharedLetter(composition);
  if (shared === undefined) return Promise.reject(new UserFacingError(NO_TEMPLATE_TEXT));
  const bodyHash = campaignBodyHash(shared);
  const fillInsJson = JSON.stringify(composition.fillIns);
  const exemptionRefsJson = JSON.stringify([...composition.exemptionRefs]);
  return eachInTurn(
    memberRequestIds.filter((id) => id !== masterRequestId),
    async (requestId) =>
      throwOnErrors(
        await customMutations.respondToGroupMember({
          requestId,
          groupId,
          masterRequestId,
          templateKind: composition.templateKind,
          bodyHash,
          fillInsJson,
          exemptionRefsJson,
        }),
      ),
  );
}

/**
 * Confirms the main request first, then the others in member order, stopping at the first
 * failure (what was confirmed stays). Answers the ids confirmed, in order.
 */
export async function confirmCampaign(input: {
  groupId: string;
  masterRequestId: string;
  memberIds: readonly string[];
  detectorRef: string;
}): Promise<string[]> {
  const { groupId, masterRequestId, memberIds, detectorRef } = input;
  await confirmMembership({ requestId: masterRequestId, groupId, role: 'master', masterRequestId, detectorRef });
  const confirmed = [masterRequestId];
  for (const requestId of memberIds) {
    if (requestId === masterRequestId) continue;
    await confirmMembership({ requestId, groupId, role: 'member', detectorRef });
    confirmed.push(requestId);
  }
  return confirmed;
}

/** Where a card was last seen: the group id it showed and its members. */
export interface CardPlace {
  key: string;
  groupId: string;
  memberIds: readonly string[];
}

const sameMembers = (a: readonly string[], b: readonly string[]) => a.length === b.length && [...a].sort().join('\n') === [...b].sort().join('\n');

/**
 * The card key of each group: the card that showed the same group with the same requests,
 * else (a confirmed group) the one with its id, else the one that showed exactly the same
 * requests (a group just confirmed, undone or dissolved changes its id, not its members);
 * else a new key. A pending id is only a position, so it alone never matches.
 */
export function matchCards(groups: readonly CampaignGroup[], previous: readonly CardPlace[], newKey: () => string): CardPlace[] {
  const taken = new Set<string>();
  return groups.map((g) => {
    const memberIds = g.members.map((m) => m.id);
    const first = (test: (p: CardPlace) => boolean) => previous.find((p) => !taken.has(p.key) && test(p));
    const found =
      first((p) => p.groupId === g.groupId && sameMembers(p.memberIds, memberIds)) ??
      (g.persisted ? first((p) => p.groupId === g.groupId) : undefined) ??
      first((p) => sameMembers(p.memberIds, memberIds));
    const key = found?.key ?? newKey();
    taken.add(key);
    return { key, groupId: g.groupId, memberIds };
  });
}

/** The text shown for a request: blank is "—"; over 80 characters it is folded. */
export function requestTextView(text: string | null | undefined): { text: string; folded: boolean } {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return { text: '—', folded: false };
  return { text: trimmed, folded: trimmed.length > FOLD_TEXT_OVER };
}
