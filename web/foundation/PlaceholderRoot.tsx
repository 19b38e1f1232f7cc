import { Banner, EmptyState, StepHeader } from './kit';

/** Stands in for the shell root until the real boot lands. */
export function PlaceholderRoot() {
  return (
    <div className="shell-root">
      <header className="topbar">
        <div className="topbar-inner">
          <span className="wordmark mono">
            Ledg<span>rove</span>
          </span>
        </div>
      </header>
      <main className="page" id="main-content" tabIndex={-1}>
        <StepHeader kicker="Ledgrove Desktop" title="Workspace" lede="The records desk is starting up." />
        <Banner tone="info" title="Not wired yet">
          Sign-in and the staff workspace arrive with the application root.
        </Banner>
        <EmptyState icon="▤" title="Nothing to show yet" />
      </main>
    </div>
  );
}
