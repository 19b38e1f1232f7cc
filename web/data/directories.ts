import { getCurrentUser } from 'aws-amplify/auth';
import type { Membership } from './models.generated';
import { reviewerLinkKey, type MemberDirectory, type MemberEntry } from '../kit/labels';
import { dataClient, listAll, raiseOnErrors } from './dataClient';

export interface RequesterUpsert {
  email?: string | null;
  tenantId: string;
  displayName: string;
  requesterType?: string | null;
  arrivalAt?: string | null;
}

/**
 * Finds or makes the requester a new request belongs to and counts the request; the
 * service keys it on the lower-cased e-mail and does both in one step, so two clerks
 * logging the same person at once make one profile. Never fails its caller: without a
 * requester the request is simply logged unlinked.
 */
export async function upsertRequester(input: RequesterUpsert): Promise<string | undefined> {
  const key = input.email?.trim().toLowerCase() ?? '';
  if (key === '') return undefined;
  try {
    const res = await dataClient().mutations.upsertRequester({
      email: key,
      displayName: input.displayName,
      ...(input.requesterType ? { requesterType: input.requesterType } : {}),
      ...(input.arrivalAt ? { arrivalAt: input.arrivalAt } : {}),
    });
    if (res.errors?.length) return undefined;
    return res.data?.id ?? undefined;
  } catch {
    return undefined;
  }
}

/** Department id -> name, for every department. */
export async function loadDepartmentNames(): Promise<Map<string, string>> {
  const rows = await listAll((page) => dataClient().models.Department.list(page));
  return new Map(rows.map((d) => [d.id, d.name ?? '']));
}

/** User id -> name and e-mail, for every member of the tenant. */
export async function loadMemberDirectory(): Promise<MemberDirectory> {
  const client = dataClient();
  const [rows, links] = await Promise.all([
    listAll((page) => client.models.Membership.list({ ...page, selectionSet: ['userId', 'displayName', 'email'] })),
    // the outside reviewers, by the appeal links they act through; the members are named without them
    listAll((page) => client.models.MagicLinkSession.list({ ...page, selectionSet: ['id', 'email'] })).catch(() => []),
  ]);
  const directory = new Map<string, MemberEntry>();
  for (const m of rows) if (m.userId) directory.set(m.userId, { displayName: m.displayName, email: m.email });
  for (const l of links) if (l.id && l.email) directory.set(reviewerLinkKey(l.id), { displayName: null, email: l.email });
  return directory;
}

/** The signed-in user name, or undefined when it cannot be read. */
export async function currentUsername(): Promise<string | undefined> {
  try {
    const user = await getCurrentUser();
    return user.username || undefined;
  } catch {
    return undefined;
  }
}

export const MY_MEMBERSHIP_FIELDS = [
  'id',
  'emailNotifications',
  'desktopNotifications',
  'quietHoursStart',
  'quietHoursEnd',
  'quietHoursTz',
  'morningDigest',
] as const;

export type MyMembership = Pick<Membership, (typeof MY_MEMBERSHIP_FIELDS)[number]>;

/** The name the signed-in user signs letters with, from their membership; empty when none is set. */
export async function loadMyDisplayName(): Promise<string> {
  const userId = await currentUsername();
  if (userId === undefined) return '';
  const res = await dataClient().models.Membership.listMembershipByUserId({ userId }, { selectionSet: ['id', 'displayName'] });
  raiseOnErrors(res, 'list failed');
  return res.data?.[0]?.displayName ?? '';
}

/** Every member's name, roles and status, for telling who holds a role in the agency. */
export async function loadMemberRoles(): Promise<Pick<Membership, 'displayName' | 'roles' | 'status'>[]> {
  return listAll((page) => dataClient().models.Membership.list({ ...page, selectionSet: ['displayName', 'roles', 'status'] }));
}

/** The signed-in user's own membership (notification settings), or null; failures pass through. */
export async function loadMyMembership(): Promise<MyMembership | null> {
  const userId = await currentUsername();
  if (userId === undefined) return null;
  const res = await dataClient().models.Membership.listMembershipByUserId({ userId }, { selectionSet: MY_MEMBERSHIP_FIELDS });
  raiseOnErrors(res, 'list failed');
  return res.data?.[0] ?? null;
}
