import { fetchAuthSession } from 'aws-amplify/auth';
import type { RoleId } from '../data/models.generated';

/** Who the signed-in staff user is to the service, as the access token says. */
export interface SessionClaims {
  tenantId?: string;
  /** Raw claim entries: an entry that is no known role is kept and simply matches nothing. */
  roles: (RoleId | (string & {}))[];
  deptScope: string[];
}

export interface Capabilities {
  canIntake: boolean;
  canRoute: boolean;
  canRespond: boolean;
  canReview: boolean;
  canRelease: boolean;
  canAdmin: boolean;
}

export type CapabilityFlag = keyof Capabilities;

/** Which roles grant each flag; a user holds a flag when any of their roles is listed. */
export const CAPABILITY_ROLES: Readonly<Record<CapabilityFlag, readonly RoleId[]>> = {
  canIntake: ['rao', 'intake-clerk', 'tenant-admin'],
  canRoute: ['rao', 'tenant-admin'],
  canRespond: ['dept-responder', 'rao'],
  canReview: ['reviewer', 'rao'],
  canRelease: ['rao', 'reviewer', 'tenant-admin'],
  canAdmin: ['tenant-admin'],
};

export const NO_CAPABILITIES: Readonly<Capabilities> = Object.freeze({
  canIntake: false,
  canRoute: false,
  canRespond: false,
  canReview: false,
  canRelease: false,
  canAdmin: false,
});

/**
 * The service writes these claims comma-joined without spaces; pieces are kept as
 * they are (no trimming, empties kept) so a malformed claim grants nothing extra.
 */
export function splitClaimList(value: unknown): string[] {
  if (typeof value !== 'string' || value === '') return [];
  return value.split(',');
}

export function capabilitiesFromRoles(roles: readonly string[]): Capabilities {
  const holds = (flag: CapabilityFlag) => CAPABILITY_ROLES[flag].some((role) => roles.includes(role));
  return {
    canIntake: holds('canIntake'),
    canRoute: holds('canRoute'),
    canRespond: holds('canRespond'),
    canReview: holds('canReview'),
    canRelease: holds('canRelease'),
    canAdmin: holds('canAdmin'),
  };
}

const isOnly = (role: RoleId) => (claims: SessionClaims) => claims.roles.length === 1 && claims.roles[0] === role;

export const isOnlyDeptResponder = isOnly('dept-responder');
export const isOnlyAppealsOfficer = isOnly('appeals-officer');
export const isOnlyReviewer = isOnly('reviewer');

/** Claims from an access-token payload; a missing or non-text claim reads as empty. */
export function claimsFromPayload(payload: Readonly<Record<string, unknown>>): SessionClaims {
  const tenantId = payload['custom:tenantId'];
  return {
    ...(typeof tenantId === 'string' ? { tenantId } : {}),
    roles: splitClaimList(payload['custom:roles']),
    deptScope: splitClaimList(payload['custom:deptScope']),
  };
}

/** Reads the current session's claims; rejects when the session cannot be read. */
export async function loadSessionClaims(): Promise<SessionClaims> {
  const session = await fetchAuthSession();
  return claimsFromPayload(session.tokens?.accessToken.payload ?? {});
}

/** Where the workspace gets its claims; tests hand in a fake. */
export type ClaimsSource = () => Promise<SessionClaims>;
