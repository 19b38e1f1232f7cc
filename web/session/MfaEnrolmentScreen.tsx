import { QRCodeSVG } from 'qrcode.react';
import { useCallback, useEffect, useId, useMemo, useRef, useState, type FormEvent } from 'react';
import { useLoad, useWrite } from '../data/loadAndWrite';
import { focusIsLost, FormField, useErrorBanner, useFocusPageHeading, usePageTitle } from '../kit';
import { UserFacingError } from '../kit/errors';
import { amplifyMfaAuth, CODE_MISMATCH_TEXT, CODE_PROMPT_TEXT, isCodeMismatch, normaliseTotpCode, TOTP_ISSUER, type MfaAuth } from './mfa';

export interface MfaEnrolmentScreenProps {
  onEnrolled: () => void;
  signOut?: () => void;
  auth?: MfaAuth;
}

interface Setup {
  uri: string;
  secret: string;
}

export function MfaEnrolmentScreen({ onEnrolled, signOut, auth = amplifyMfaAuth }: MfaEnrolmentScreenProps) {
  const errors = useErrorBanner();
  const error = errors.errorText;
  const [code, setCode] = useState('');
  const retryRef = useRef<HTMLButtonElement>(null);
  const mainRef = useRef<HTMLElement>(null);
  const codeRef = useRef<HTMLInputElement>(null);
  usePageTitle('Set up two-factor authentication');
  // the screen replaces the sign-in form that had focus
  useFocusPageHeading(mainRef, 'enrolment', true);
  const errorId = useId();
  const codeId = useId();

  const readSetup = useCallback(() => Promise.all([auth.setUpTOTP(), auth.currentUserName()]), [auth]);
  const { value: setupRead, loading, failed: setupFailed, reload: retrySetup } = useLoad(readSetup, errors);
  const setup = useMemo<Setup | undefined>(() => {
    if (setupRead === undefined) return undefined;
    const [details, userName] = setupRead;
    return { uri: details.getSetupUri(TOTP_ISSUER, userName).toString(), secret: details.sharedSecret };
  }, [setupRead]);
  const retrying = setupFailed && loading;
  const { busy, run } = useWrite(errors);

  useEffect(() => {
    if (setupFailed) retryRef.current?.focus();
  }, [setupFailed]);

  // the pressed button was disabled while verifying; a refused code takes focus back to the field it describes
  useEffect(() => {
    if (error !== null && focusIsLost()) codeRef.current?.focus();
  }, [error]);

  const retry = () => {
    if (!retrying) void retrySetup();
  };

  const verify = async (event: FormEvent) => {
    event.preventDefault();
    const enrolled = await run(async () => {
      const valid = normaliseTotpCode(code);
      if (valid === undefined) throw new UserFacingError(CODE_PROMPT_TEXT);
      try {
        await auth.verifyTOTPSetup({ code: valid });
      } catch (failure) {
        throw isCodeMismatch(failure) ? new UserFacingError(CODE_MISMATCH_TEXT) : failure;
      }
      await auth.updateMFAPreference({ totp: 'PREFERRED' });
      await auth.refreshSession?.();
    });
    if (enrolled) onEnrolled();
  };

  const signOutButton = signOut && (
    <button type="button" className="btn btn-quiet" onClick={signOut}>
      Sign out
    </button>
  );

  return (
    <main className="mfa-page" id="main-content" tabIndex={-1} ref={mainRef}>
      <div className="mfa-card">
        <header className="mfa-head">
          <p className="mfa-kicker">Account security</p>
          <h1>Set up two-factor authentication</h1>
          <p className="mfa-lede">
            Your organization requires two-factor authentication. Scan the QR code with an authenticator app (Google Authenticator, 1Password, Authy, Microsoft
            Authenticator), then enter the 6-digit code it shows.
          </p>
        </header>
        {error !== null && (
          <p className="form-error" role="alert" id={errorId}>
            {error}
          </p>
        )}
        {setup !== undefined && !setupFailed ? (
          <ol className="mfa-steps">
            <li className="mfa-step">
              <h2 className="mfa-step-title">Scan with your authenticator</h2>
              <div className="mfa-qr">
                <QRCodeSVG value={setup.uri} size={180} marginSize={2} title="TOTP enrollment QR code" />
              </div>
              <p>
                Can’t scan? Enter this key manually: <code className="mfa-key">{setup.secret}</code>
              </p>
            </li>
            <li className="mfa-step">
              <h2 className="mfa-step-title">Enter the 6-digit code</h2>
              <form onSubmit={(e) => void verify(e)} noValidate>
                <FormField label="Verification code" hint="(from your app)">
                  <input
                    ref={codeRef}
                    id={codeId}
                    className="mfa-code"
                    value={code}
                    // a pasted code often carries spaces: they go before the six-character limit does
                    onChange={(e) => setCode(e.target.value.trim().slice(0, 6))}
                    inputMode="numeric"
                    autoComplete="one-time-code"
                    aria-invalid={error !== null}
                    aria-describedby={error !== null ? errorId : undefined}
                  />
                </FormField>
                <div className="mfa-actions">
                  <button type="submit" className="btn btn-primary" disabled={busy}>
                    {busy ? 'Verifying…' : 'Verify & continue'}
                  </button>
                  {signOutButton}
                </div>
              </form>
            </li>
          </ol>
        ) : setupFailed ? (
          <div className="mfa-actions">
            <button ref={retryRef} type="button" className="btn btn-primary" onClick={retry} disabled={retrying}>
              {retrying ? 'Retrying…' : 'Try again'}
            </button>
            {signOutButton}
          </div>
        ) : (
          <p role="status">
            <span className="mfa-spinner" aria-hidden="true" /> Preparing setup…
          </p>
        )}
      </div>
    </main>
  );
}
