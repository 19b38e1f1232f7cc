// What the members, devices, turnover and coverage sections write: memberships and
// invitations, device names and sign-outs, and the coverage rules. The tenant of a new
// coverage rule comes from the session.
import { customMutations } from '../../data/customMutations';
import { dataClient, firstErrorMessage, raiseOnErrors, type DataClient } from '../../data/dataClient';
import { sessionTenantId } from '../../session/sessionTenant';
import { readInviteAnswer, type InviteAnswer } from './rules';

export type MembershipChange = Parameters<DataClient['mutations']['setMembership']>[0];

export async function setMembership(change: MembershipChange): Promise<void> {
  raiseOnErrors(await dataClient().mutations.setMembership(change), 'update failed');
}

/**
 * Retires a member and hands their open requests to `successorEmail` in one step; answers
 * the service's refusal (its message, when it gave one) instead of raising it.
 */
export async function retireMember(membershipId: string, successorEmail: string): Promise<{ refused: false } | { refused: true; message: string | undefined }> {
  const retired = await dataClient().mutations.setMembership({ membershipId, status: 'deactivated', successorEmail });
  if (retired.errors != null && retired.errors.length > 0) return { refused: true, message: firstErrorMessage(retired) || undefined };
  return { refused: false };
}

/** Invites someone, or finds them a member already; raises the service's refusal. */
export async function inviteMember(invitation: { email: string; displayName?: string; roles: string[]; deptScope: string[] }): Promise<InviteAnswer> {
  const result = await dataClient().mutations.inviteUser(invitation);
  raiseOnErrors(result, 'invite failed');
  return readInviteAnswer(result.data);
}

/** Sends a member's temporary password again. */
export async function resendTemporaryPassword(email: string): Promise<void> {
  raiseOnErrors(await dataClient().mutations.inviteUser({ email, roles: [], deptScope: [], resend: true }), 'resend failed');
}

export async function saveDeviceLabel(deviceId: string, label: string): Promise<void> {
  raiseOnErrors(await customMutations.renameDevice({ deviceId, label }), 'rename failed');
}

export async function revokeDeviceAccess(deviceId: string): Promise<void> {
  raiseOnErrors(await customMutations.revokeDevice({ deviceId }), 'revoke failed');
}

export async function createCoverageRule(rule: { userId: string; designeeUserId: string; fromDate: string; toDate: string }): Promise<void> {
  const tenantId = await sessionTenantId();
  raiseOnErrors(await dataClient().models.CoverageRule.create({ tenantId, ...rule }), 'create failed');
}

export async function deleteCoverageRule(id: string): Promise<void> {
  raiseOnErrors(await dataClient().models.CoverageRule.delete({ id }), 'delete failed');
}
