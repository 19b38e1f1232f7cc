// The tenant a write is for comes from the signed-in session, never from a form: apart
// from the claims module so a test that fakes the claims fakes this too.
import { UserFacingError } from '../kit/errors';
import { loadSessionClaims } from './claims';

export const NO_TENANT_TEXT = 'no tenant on session';

/** A tenant id as read, or the refusal of a session that names none. */
export function requireTenantId(tenantId: string | null | undefined): string {
  if (tenantId === undefined || tenantId === null || tenantId === '') throw new UserFacingError(NO_TENANT_TEXT);
  return tenantId;
}

/** The signed-in user's tenant, as the access token says; rejects when it names none. */
export async function sessionTenantId(): Promise<string> {
  return requireTenantId((await loadSessionClaims()).tenantId);
}
