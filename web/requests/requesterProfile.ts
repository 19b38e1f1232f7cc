// What the requester profile reads and how it judges it: past requests newest first,
// other profiles sharing the contact details, and whether the stored counter is stale.
// Profiles are never merged here; the page only points duplicates out.
import { dataClient, listAll, raiseOnErrors, type DataClient, type ModelFilter } from '../data/dataClient';
import type { Request, Requester } from '../data/models.generated';
import { zonedDate } from './requestLog';

export const REQUESTER_NOT_FOUND_TEXT = 'Requester not found (or not in your tenant).';

export type Profile = Pick<Requester, 'id' | 'tenantId' | 'email' | 'displayName' | 'requesterType' | 'organization' | 'phone' | 'notes' | 'requestCount'>;

const PAST_REQUEST_FIELDS = ['id', 'displayId', 'status', 'arrivalAt', 'initialResponseDue', 'substantiveResponseDue', 'sourceText'] as const;
export type PastRequest = Pick<Request, (typeof PAST_REQUEST_FIELDS)[number]> & { arrivalDate: string };

const CANDIDATE_FIELDS = ['id', 'displayName', 'email', 'phone'] as const;
export type Candidate = Pick<Requester, (typeof CANDIDATE_FIELDS)[number]>;

export type MatchedOn = 'email' | 'phone';
export interface PossibleDuplicate {
  id: string;
  displayName: string;
  matchedOn: MatchedOn[];
}

export interface CounterCheck {
  actual: number;
  stored: number | undefined;
  stale: boolean;
}

export function normalEmail(email: string | null | undefined): string | undefined {
  const e = (email ?? '').trim().toLowerCase();
  return e === '' ? undefined : e;
}

/** The digits of a phone number, when at least seven remain. */
export function normalPhone(phone: string | null | undefined): string | undefined {
  const digits = (phone ?? '').replace(/\D/g, '');
  return digits.length >= 7 ? digits : undefined;
}

export function findDuplicateProfiles(profile: Pick<Requester, 'id' | 'email' | 'phone'>, candidates: readonly Candidate[]): PossibleDuplicate[] {
  const email = normalEmail(profile.email);
  const phone = normalPhone(profile.phone);
  if (email === undefined && phone === undefined) return [];
  const found: PossibleDuplicate[] = [];
  for (const c of candidates) {
    if (c.id === profile.id) continue;
    const matchedOn: MatchedOn[] = [];
    if (email !== undefined && normalEmail(c.email) === email) matchedOn.push('email');
    if (phone !== undefined && normalPhone(c.phone) === phone) matchedOn.push('phone');
    if (matchedOn.length > 0) found.push({ id: c.id, displayName: c.displayName || c.id, matchedOn });
  }
  return found;
}

export function requestCountCheck(stored: number | null | undefined, actual: number): CounterCheck {
  const known = typeof stored === 'number' ? stored : undefined;
  return { actual, stored: known, stale: known !== undefined && known !== actual };
}

/**
 * The service filter that finds the candidates, or undefined when the profile has no
 * contact details. The same number is often written with other punctuation, so besides
 * the stored phone the filter takes every phone holding its last four digits; the
 * digit-by-digit comparison then decides.
 */
export function duplicateFilter(profile: Pick<Requester, 'tenantId' | 'email' | 'phone'>): ModelFilter<Requester> | undefined {
  const either: ModelFilter<Requester>[] = [];
  const email = normalEmail(profile.email);
  if (email !== undefined) either.push({ email: { eq: email } });
  const phone = profile.phone ?? '';
  if (phone !== '') either.push({ phone: { eq: phone } });
  const digits = normalPhone(phone);
  if (digits !== undefined) either.push({ phone: { contains: digits.slice(-4) } });
  if (either.length === 0) return undefined;
  return { and: [{ tenantId: { eq: profile.tenantId ?? '' } }, { or: either }] };
}

export function shapePastRequests(rows: readonly Pick<Request, (typeof PAST_REQUEST_FIELDS)[number]>[], zone: string): PastRequest[] {
  return rows
    .map((r) => ({ ...r, arrivalDate: zonedDate(r.arrivalAt, zone) }))
    .sort((a, b) => {
      const x = a.arrivalAt ?? '';
      const y = b.arrivalAt ?? '';
      return x < y ? 1 : x > y ? -1 : 0;
    });
}

export interface ProfileLoad {
  notFound: boolean;
  profile?: Profile;
  zone?: string;
  history?: PastRequest[];
  duplicates?: PossibleDuplicate[];
  error?: unknown;
}

/** Reads the profile, then its past requests, then the possible duplicates; a failure keeps what was read. */
export async function loadRequesterProfile(id: string, zoneOf: () => Promise<string>, client: DataClient = dataClient()): Promise<ProfileLoad> {
  const loaded: ProfileLoad = { notFound: false };
  try {
    const [got, zone] = await Promise.all([client.models.Requester.get({ id }), zoneOf()]);
    raiseOnErrors(got, 'requester failed');
    if (!got.data) return { notFound: true };
    const profile = got.data;
    loaded.profile = profile;
    loaded.zone = zone;
    const past = await listAll((page) => client.models.Request.listRequestsByRequester({ requesterId: id }, { ...page, selectionSet: PAST_REQUEST_FIELDS }));
    loaded.history = shapePastRequests(past, zone);
    const filter = duplicateFilter(profile);
    const candidates = filter === undefined ? [] : await listAll((page) => client.models.Requester.list({ ...page, filter, selectionSet: CANDIDATE_FIELDS }));
    loaded.duplicates = findDuplicateProfiles(profile, candidates);
    return loaded;
  } catch (error) {
    return { ...loaded, error };
  }
}

/** Saves the notes exactly as typed. */
export async function saveRequesterNotes(id: string, notes: string, client: DataClient = dataClient()): Promise<void> {
  raiseOnErrors(await client.models.Requester.update({ id, notes }), 'notes save failed');
}
