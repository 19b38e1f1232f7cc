// Seam for the tenant's two-factor policy. The enrolment task replaces both pieces:
// the check (tenant `requireMfa` against the user's enabled factors) and the screen.
import { StepHeader } from './kit';

/** Resolves true when the user must enrol a second factor before the workspace opens. */
export type EnrolmentCheck = () => Promise<boolean>;

export const enrolmentNeeded: EnrolmentCheck = async () => false;

export interface MfaEnrolmentScreenProps {
  onEnrolled: () => void;
  signOut: () => void;
}

export function MfaEnrolmentScreen({ signOut }: MfaEnrolmentScreenProps) {
  return (
    <main className="page" id="main-content" tabIndex={-1}>
      <StepHeader kicker="Account security" title="Set up two-factor authentication" />
      <button type="button" className="btn btn-quiet" onClick={signOut}>
        Sign out
      </button>
    </main>
  );
}
