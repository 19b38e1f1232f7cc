// The workspace's two-factor gate: the tenant's `requireMfa` against the user's enabled factors.
import type { FetchMFAPreferenceOutput } from 'aws-amplify/auth';
import { loadTenant } from '../data/tenantCache';
import type { Tenant } from '../data/models.generated';
import { amplifyMfaAuth, mustEnrolMfa, userHasMfa } from './mfa';

/** Resolves true when the user must enrol a second factor before the workspace opens. */
export type EnrolmentCheck = () => Promise<boolean>;

export type TenantSource = () => Promise<Pick<Tenant, 'requireMfa'> | null | undefined>;
export type MfaPreferenceSource = () => Promise<FetchMFAPreferenceOutput>;

/** Both reads go out together; if either fails the caller skips enrolment rather than lock the user out. */
export function createEnrolmentCheck(loadTenant: TenantSource, fetchPreference: MfaPreferenceSource = amplifyMfaAuth.fetchMFAPreference): EnrolmentCheck {
  return async () => {
    const [tenant, preference] = await Promise.all([loadTenant(), fetchPreference()]);
    return mustEnrolMfa(tenant?.requireMfa, userHasMfa(preference));
  };
}

// read lazily: the cached tenant read belongs to the data layer and is shared with every screen
export const enrolmentNeeded: EnrolmentCheck = createEnrolmentCheck(() => loadTenant());
