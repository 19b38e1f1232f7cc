import { lazy, Suspense, useEffect, useLayoutEffect } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useBridge } from '../desktop';
import { usePageLoaded } from '../kit/pageLoaded';
import { ScreenSwitch } from './ScreenSwitch';

// desktop only, and both read through the data client: fetched once the first screen has loaded
const WatchedFolderPanel = lazy(() => import('../intake/WatchedFolderPanel').then((m) => ({ default: m.WatchedFolderPanel })));
const desktopWiring = () => import('./desktopWiring');

export interface ShellRootProps {
  backendConfigured: boolean;
}

export function ShellRoot({ backendConfigured }: ShellRootProps) {
  const bridge = useBridge();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const loaded = usePageLoaded();
  const desktopExtras = bridge.isDesktop && loaded;

  // Torn down and restarted on every path change: that restart is what refills the
  // tray after sign-in and after each navigation.
  useEffect(() => {
    if (!desktopExtras) return undefined;
    let stop: (() => void) | undefined;
    let live = true;
    void desktopWiring().then(({ startDesktopWiring }) => {
      if (live) stop = startDesktopWiring({ bridge, navigate: (path) => void navigate(path), backendConfigured });
    });
    return () => {
      live = false;
      stop?.();
    };
  }, [desktopExtras, bridge, navigate, backendConfigured, pathname]);

  // A new page opens at its top, at once rather than with the stylesheet's smooth
  // scrolling, and before the page's own effects, which may scroll to an anchor; a link to
  // a section of the same page changes only the hash and keeps its place.
  useLayoutEffect(() => {
    window.scrollTo({ top: 0, left: 0, behavior: 'instant' });
  }, [pathname]);

  return (
    <div className="shell-root" data-desktop={String(bridge.isDesktop)}>
      <ScreenSwitch backendConfigured={backendConfigured} />
      {desktopExtras && (
        <Suspense fallback={null}>
          <WatchedFolderPanel backendConfigured={backendConfigured} />
        </Suspense>
      )}
    </div>
  );
}
