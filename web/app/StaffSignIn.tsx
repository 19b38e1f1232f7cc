import { Authenticator } from '@aws-amplify/ui-react';
import { SignInHeader } from '../session/SignInHeader';
import { SignedInWorkspace } from './SignedInWorkspace';

// a stable object: the sign-in component re-reads its custom components when this changes
const SIGN_IN_COMPONENTS = { Header: SignInHeader };

/** Staff sign-in (accounts are made by administrators, so no sign-up) and then the workspace. */
export function StaffSignIn() {
  return (
    <Authenticator hideSignUp components={SIGN_IN_COMPONENTS}>
      {({ signOut, user }) => <SignedInWorkspace signOut={() => signOut?.()} user={user} />}
    </Authenticator>
  );
}
