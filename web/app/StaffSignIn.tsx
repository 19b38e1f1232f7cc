import { Authenticator, useAuthenticator } from '@aws-amplify/ui-react';
import { lazy, Suspense } from 'react';
import { remembersSignIn } from '../session/rememberedSignIn';
import { SignInFooter, SignInHeader } from '../session/SignInHeader';
import '../styles/signIn.css';

// The workspace (every staff page) is most of this chunk; the sign-in form does not wait for it.
const loadWorkspace = () => import('./SignedInWorkspace');
const SignedInWorkspace = lazy(() => loadWorkspace().then((m) => ({ default: m.SignedInWorkspace })));

// A remembered session opens on the workspace: fetch it beside the session check, not after;
// the page opened by its address is fetched as soon as the workspace's routes are in.
if (remembersSignIn()) void loadWorkspace().catch(() => undefined);

// a stable object: the sign-in component re-reads its custom components when this changes
const SIGN_IN_COMPONENTS = { Header: SignInHeader, SignIn: { Footer: SignInFooter } };

/** Staff sign-in (accounts are made by administrators, so no sign-up) and then the workspace. */
export function StaffSignIn() {
  return (
    <Authenticator.Provider>
      <SignInOrWorkspace />
    </Authenticator.Provider>
  );
}

function SignInOrWorkspace() {
  const { route } = useAuthenticator((c) => [c.route]);
  const signedIn = route === 'authenticated' || route === 'signOut';
  return (
    // The form is the page's main content; the workspace brings its own main region.
    // One element either way, so the sign-in component is never mounted afresh.
    <div role={signedIn ? undefined : 'main'}>
      <Authenticator hideSignUp components={SIGN_IN_COMPONENTS}>
        {({ signOut, user }) => (
          <Suspense fallback={null}>
            <SignedInWorkspace signOut={() => signOut?.()} user={user} />
          </Suspense>
        )}
      </Authenticator>
    </div>
  );
}
