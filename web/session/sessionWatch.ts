// Who is signed in on this page, as the desktop's parts that belong to one account need it:
// the tray and toasts, and the watched-folder panel.
import { fetchAuthSession } from 'aws-amplify/auth';
import { Hub } from 'aws-amplify/utils';

/** Whether a user is signed in now, and the sign-ins and sign-outs that follow. */
export interface SessionWatch {
  signedIn: () => Promise<boolean>;
  /** Who is signed in (the token's subject), so one user's tray and preferences never reach the next. */
  account?: () => Promise<string | null>;
  /** Called with true after a sign-in, false after a sign-out; the answer stops listening. */
  listen: (onChange: (signedIn: boolean) => void) => () => void;
}

export const identitySession: SessionWatch = {
  signedIn: async () => {
    try {
      return (await fetchAuthSession()).tokens?.accessToken !== undefined;
    } catch {
      return false;
    }
  },
  account: async () => {
    const sub = (await fetchAuthSession()).tokens?.accessToken.payload.sub;
    return typeof sub === 'string' && sub !== '' ? sub : null;
  },
  listen: (onChange) =>
    Hub.listen('auth', ({ payload }) => {
      if (payload.event === 'signedIn') onChange(true);
      else if (payload.event === 'signedOut' || payload.event === 'tokenRefresh_failure') onChange(false);
    }),
};
