import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Link, useLocation } from 'react-router';
// straight from their modules, not the kit's index: this frame is in the page's first module
import { Banner } from '../kit/Banner';
import { focusElement, focusIsLost, useFocusPageHeading } from '../kit/pageFocus';
import { TOPBAR_HEIGHT, useStickyBarHeight } from '../kit/stickyBars';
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
  /** Focus the first page's heading too (the frame replaced a sign-in screen), not only later pages'. */
  focusOnOpen?: boolean;
}

export interface StaffLayoutProps extends BareLayoutProps {
  capabilities: Capabilities;
}

// The accessible names keep the visible word "Menu" so speech users can say what they see.
export const NAV_TOGGLE_SHOW = 'Show navigation menu';
export const NAV_TOGGLE_HIDE = 'Hide navigation menu';

// the width below which the navigation sits behind the "Menu" toggle (the stylesheet's 48rem)
const NARROW = '(max-width: 48rem)';

export function StaffLayout({ children, capabilities, helpButton, guidePanel, userMenu, focusOnOpen = false }: StaffLayoutProps) {
  const { pathname } = useLocation();
  const [navOpen, setNavOpen] = useState(false);
  const toggleRef = useRef<HTMLButtonElement>(null);
  const navRef = useRef<HTMLElement>(null);
  const topbarRef = useStickyBarHeight(TOPBAR_HEIGHT);
  const current = navSectionFor(pathname);

  // Crossing the breakpoint hides either the toggle or the closed menu's links: focus on
  // the one that disappears moves to its counterpart instead of falling to the page.
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return undefined;
    const narrow = window.matchMedia(NARROW);
    // the browser may drop focus from the hidden control before this hears of the change
    let last: EventTarget | null = document.activeElement;
    const onFocusIn = (event: FocusEvent) => {
      last = event.target;
    };
    const onChange = () => {
      const active = focusIsLost() ? last : document.activeElement;
      setNavOpen(false);
      if (!narrow.matches && active === toggleRef.current) {
        const link = navRef.current?.querySelector<HTMLElement>('[aria-current="page"]') ?? navRef.current?.querySelector<HTMLElement>('a');
        if (link) focusElement(link);
      } else if (narrow.matches && active instanceof Node && navRef.current?.contains(active)) {
        toggleRef.current?.focus();
      }
    };
    document.addEventListener('focusin', onFocusIn);
    narrow.addEventListener('change', onChange);
    return () => {
      document.removeEventListener('focusin', onFocusIn);
      narrow.removeEventListener('change', onChange);
    };
  }, []);

  const closeMenu = (returnFocus: boolean) => {
    setNavOpen(false);
    if (returnFocus) toggleRef.current?.focus();
  };
  const onHeaderKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== 'Escape' || !navOpen) return;
    event.preventDefault();
    closeMenu(true);
  };

  return (
    <>
      <a className="skip-link" href="#main-content">
        Skip to content
      </a>
      <header className="topbar" ref={topbarRef} onKeyDown={onHeaderKeyDown}>
        <div className="topbar-inner">
          <Wordmark />
          <button
            ref={toggleRef}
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
          <nav id="primary-nav" ref={navRef} className={navOpen ? 'topnav is-open' : 'topnav'} aria-label="Primary">
            {allowedSections(capabilities).map((section) => {
              const active = section.id === current.id;
              return (
                <Link
                  key={section.id}
                  to={section.to}
                  className={active ? 'active' : undefined}
                  aria-current={active ? 'page' : undefined}
                  // the open menu hides as it closes: a link to the page already shown
                  // leaves no new heading to take focus, so it goes back to the toggle
                  onClick={() => closeMenu(navOpen && section.to === pathname)}
                >
                  {section.label}
                </Link>
              );
            })}
          </nav>
          {/* offered to the roles the service lets log a request; the page itself still opens by address */}
          {capabilities.canIntake && (
            <Link to="/intake" className="btn btn-primary btn-sm topbar-cta">
              New request
            </Link>
          )}
          {helpButton}
          {userMenu}
        </div>
      </header>
      <SubNav section={current} />
      <FramePage guidePanel={guidePanel} focusOnOpen={focusOnOpen}>
        {children}
      </FramePage>
    </>
  );
}

interface FramePageProps {
  children: ReactNode;
  guidePanel?: ReactNode;
  focusOnOpen: boolean;
}

/** The result a page handed on with the navigation, e.g. a save that moved on to the next page. */
export function navigationNotice(state: unknown): string | undefined {
  if (typeof state !== 'object' || state === null || !('notice' in state)) return undefined;
  const { notice } = state as { notice: unknown };
  return typeof notice === 'string' && notice !== '' ? notice : undefined;
}

/** The page below either frame's top bar: the guide panel, the page, the build footer. */
function FramePage({ children, guidePanel, focusOnOpen }: FramePageProps) {
  const { pathname, state } = useLocation();
  const mainRef = useRef<HTMLElement>(null);
  useFocusPageHeading(mainRef, pathname, focusOnOpen);
  const notice = navigationNotice(state);
  return (
    <>
      <main className="page" id="main-content" tabIndex={-1} ref={mainRef}>
        {guidePanel}
        {notice !== undefined && (
          <Banner tone="ok" className="stack">
            {notice}
          </Banner>
        )}
        {children}
      </main>
      <BuildInfoFooter audience="staff" />
    </>
  );
}

/** For users with one narrow role: their one page, whatever the address. */
export function BareLayout({ children, helpButton, guidePanel, userMenu, focusOnOpen = false }: BareLayoutProps) {
  const topbarRef = useStickyBarHeight(TOPBAR_HEIGHT);
  return (
    <>
      <header className="topbar chrome-bare" ref={topbarRef}>
        <div className="topbar-inner">
          <Wordmark />
          {helpButton}
          {userMenu}
        </div>
      </header>
      <FramePage guidePanel={guidePanel} focusOnOpen={focusOnOpen}>
        {children}
      </FramePage>
    </>
  );
}
