import { useAuthenticator } from '@aws-amplify/ui-react';
import { useEffect, useId, useRef, type RefObject } from 'react';
import { focusIsLost, usePageTitle } from '../kit';

/** The sign-in card's header: the wordmark and one line on what the workspace is. */
export function SignInHeader() {
  usePageTitle('Sign in');
  const ref = useRef<HTMLDivElement>(null);
  useRefusalTiedToFields(ref);
  return (
    <div className="auth-head" ref={ref}>
      <h1 className="sr-only">Sign in</h1>
      <p className="auth-wordmark">
        Ledg<span>rove</span>
      </p>
      <p className="auth-lede">Municipal records request management — sign in to your agency workspace.</p>
    </div>
  );
}

/**
 * In place of the sign-in card's reset link: the identity service refuses resets by e-mail,
 * because accounts and their passwords are the agency administrator's to set.
 */
export function SignInFooter() {
  return <p className="auth-reset-note">Forgot your password? Password resets are done by your agency&apos;s administrator.</p>;
}

/**
 * The sign-in library shows a refusal (a wrong password, a refused reset) as one alert
 * under its form but leaves the fields unmarked, and the disabled button it pressed
 * drops focus to the page. Mark the form's fields invalid, described by the alert, and
 * put focus on the first of them.
 */
function useRefusalTiedToFields(header: RefObject<HTMLElement | null>) {
  const { error, isPending } = useAuthenticator((c) => [c.error, c.isPending]);
  const alertId = useId();
  useEffect(() => {
    const root = header.current?.closest('[data-amplify-authenticator]');
    if (!root) return undefined;
    const fields = () => [...root.querySelectorAll<HTMLInputElement>('form input:not([type="hidden"])')];
    const untie = () => {
      for (const field of fields()) {
        field.removeAttribute('aria-invalid');
        const rest = (field.getAttribute('aria-describedby') ?? '').split(' ').filter((id) => id !== '' && id !== alertId);
        if (rest.length > 0) field.setAttribute('aria-describedby', rest.join(' '));
        else field.removeAttribute('aria-describedby');
      }
    };
    if (isPending || !error) {
      untie();
      return undefined;
    }
    // the alert renders in the same update as this effect's trigger; wait for its frame
    const frame = requestAnimationFrame(() => {
      const alert = root.querySelector<HTMLElement>('form [role="alert"]');
      if (!alert) return;
      alert.id = alertId;
      const list = fields();
      for (const field of list) {
        field.setAttribute('aria-invalid', 'true');
        const ids = new Set((field.getAttribute('aria-describedby') ?? '').split(' ').filter(Boolean));
        ids.add(alertId);
        field.setAttribute('aria-describedby', [...ids].join(' '));
      }
      if (focusIsLost()) list[0]?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [header, error, isPending, alertId]);
}
