/** The sign-in card's header: the wordmark and one line on what the workspace is. */
export function SignInHeader() {
  return (
    <div className="auth-head">
      <p className="auth-wordmark">
        Ledg<span>rove</span>
      </p>
      <p className="auth-lede">Municipal records request management — sign in to your agency workspace.</p>
    </div>
  );
}
