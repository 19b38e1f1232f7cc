import {
  fetchAuthSession,
  fetchMFAPreference,
  getCurrentUser,
  setUpTOTP,
  updateMFAPreference,
  verifyTOTPSetup,
  type FetchMFAPreferenceOutput,
  type SetUpTOTPOutput,
  type UpdateMFAPreferenceInput,
  type VerifyTOTPSetupInput,
} from 'aws-amplify/auth';
import { errorMessageOf } from '../kit/errors';

/** The identity-service calls the enrolment step makes; tests hand in fakes. */
export interface MfaAuth {
  setUpTOTP: () => Promise<SetUpTOTPOutput>;
  currentUserName: () => Promise<string>;
  verifyTOTPSetup: (input: VerifyTOTPSetupInput) => Promise<void>;
  updateMFAPreference: (input: UpdateMFAPreferenceInput) => Promise<void>;
  fetchMFAPreference: () => Promise<FetchMFAPreferenceOutput>;
  /** New tokens once enrolled: those issued before reach nothing but enrolment. */
  refreshSession?: () => Promise<unknown>;
}

export const amplifyMfaAuth: MfaAuth = {
  setUpTOTP: () => setUpTOTP(),
  currentUserName: async () => (await getCurrentUser()).username,
  verifyTOTPSetup: (input) => verifyTOTPSetup(input),
  updateMFAPreference: (input) => updateMFAPreference(input),
  fetchMFAPreference: () => fetchMFAPreference(),
  refreshSession: () => fetchAuthSession({ forceRefresh: true }),
};

export const TOTP_ISSUER = 'Ledgrove';

/** Only an explicit `true` on the tenant forces enrolment; a missing or odd value never locks anyone out. */
export function mustEnrolMfa(tenantRequiresMfa: unknown, userHasMfa: boolean): boolean {
  return tenantRequiresMfa === true && !userHasMfa;
}

export function userHasMfa(preference: FetchMFAPreferenceOutput | null | undefined): boolean {
  return Array.isArray(preference?.enabled) && preference.enabled.length > 0;
}

export const CODE_PROMPT_TEXT = 'Enter the 6-digit code from your authenticator app.';
export const CODE_MISMATCH_TEXT = 'That code didn’t match — codes change every 30 seconds; wait for the next one and re-enter.';

const MISMATCH_MARKS = ['enablesoftwaretokenmfa', 'codemismatch', 'invalid code', 'incorrect code', 'code mismatch'];

/** The identity service reports a wrong code under several names; all mean "try the next code". */
export function isCodeMismatch(failure: unknown): boolean {
  try {
    const name: unknown = typeof failure === 'object' && failure !== null ? (failure as { name?: unknown }).name : undefined;
    const said = `${typeof name === 'string' ? name : ''} ${errorMessageOf(failure)}`.toLowerCase();
    return MISMATCH_MARKS.some((mark) => said.includes(mark));
  } catch {
    // a value that cannot even be turned into text is no code mismatch
    return false;
  }
}

/** The trimmed code when it is exactly six digits, else undefined. */
export function normaliseTotpCode(input: string): string | undefined {
  const code = input.trim();
  return /^\d{6}$/.test(code) ? code : undefined;
}
