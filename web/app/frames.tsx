import { useState, type ReactNode } from 'react';
import { Link, useLocation } from 'react-router';
import type { Capabilities } from '../session/claims';
import { BuildInfoFooter } from './BuildInfoFooter';
import { allowedSections, navSectionFor } from './navigation';
import { SubNav } from './SubNav';

export function Wordmark() {
  return (
    <span className="wordmark mono">
      Ledg<span>rove</span>
    </span>
  );
}

export interface BareLayoutProps {
  children?: ReactNode;
  helpButton?: ReactNode;
  guidePanel?: ReactNode;
  userMenu?: ReactNode;
}

export interface StaffLayoutProps extends BareLayoutProps {
  capabilities: Capabilities;
}

// The accessible names keep the visible word "Menu" so speech users can say what they see.
export const NAV_TOGGLE_SHOW = 'Show navigation menu';
export const NAV_TOGGLE_HIDE = 'Hide navigation menu';

export function StaffLayout({ children, capabilities, helpButton, guidePanel, userMenu }: StaffLayoutProps) {
  const { pathname } = useLocation();
  const [navOpen, setNavOpen] = useState(false);
  const current = navSectionFor(pathname);
  return (
    <>
      <a className="skip-link" href="#main-content">
        Skip to content
      </a>
      <header className="topbar">
        <div className="topbar-inner">
          <Wordmark />
          <button
            type="button"
            className="topnav-toggle"
            aria-controls="primary-nav"
            aria-expanded={navOpen}
            aria-label={navOpen ? NAV_TOGGLE_HIDE : NAV_TOGGLE_SHOW}
            onClick={() => setNavOpen((was) => !was)}
          >
            <span className="topnav-bars" aria-hidden="true" />
            Menu
          </button>
          <nav id="primary-nav" className={navOpen ? 'topnav is-open' : 'topnav'} aria-label="Primary">
            {allowedSections(capabilities).map((section) => {
              const active = section.id === current.id;
              return (
                <Link
                  key={section.id}
                  to={section.to}
                  className={active ? 'active' : undefined}
                  aria-current={active ? 'page' : undefined}
                  onClick={() => setNavOpen(false)}
                >
                  {section.label}
                </Link>
              );
            })}
          </nav>
          <Link to="/intake" className="btn btn-primary btn-sm topbar-cta">
            New request
          </Link>
          {helpButton}
          {userMenu}
        </div>
      </header>
      <SubNav section={current} />
      <FramePage guidePanel={guidePanel}>{children}</FramePage>
    </>
  );
}

/** The page below either frame's top bar: the guide panel, the page, the build footer. */
function FramePage({ children, guidePanel }: { children: ReactNode; guidePanel?: ReactNode }) {
  return (
    <>
      <main className="page" id="main-content" tabIndex={-1}>
        {guidePanel}
        {children}
      </main>
      <BuildInfoFooter audience="staff" />
    </>
  );
}

/** For users with one narrow role: their one page, whatever the address. */
export function BareLayout({ children, helpButton, guidePanel, userMenu }: BareLayoutProps) {
  return (
    <>
      <header className="topbar chrome-bare">
        <div className="topbar-inner">
          <Wordmark />
          {helpButton}
          {userMenu}
        </div>
      </header>
      <FramePage guidePanel={guidePanel}>{children}</FramePage>
    </>
  );
}
