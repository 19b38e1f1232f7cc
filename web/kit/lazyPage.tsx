import { lazy, useState, type ComponentType } from 'react';
import { matchPath } from 'react-router';
import { remembersSignIn } from '../session/rememberedSignIn';

/**
 * A page in a module of its own, fetched on its first opening. A page opened by its address
 * (one of `addresses`, as its routes write them) by a signed-in user starts fetching its
 * module as soon as the workspace's module is in, beside the session check rather than once
 * the workspace is drawn, and `early` (its data module's first read) starts with it. Once the module is in,
 * a showing draws straight from it, without the routes' loading pause; each showing keeps
 * the component it began with, so the page is never started again under another.
 */
export function lazyPage(load: () => Promise<ComponentType>, addresses: readonly string[], early?: () => Promise<unknown>): ComponentType {
  let loaded: ComponentType | undefined;
  let loading: Promise<ComponentType> | undefined;
  const fetchPage = () =>
    (loading ??= load().then(
      (Page) => (loaded = Page),
      (e: unknown) => {
        // an early fetch that failed is tried again when the page is shown
        loading = undefined;
        throw e;
      },
    ));
  const Lazy = lazy(() => fetchPage().then((Page) => ({ default: Page })));
  const opened = window.location.pathname;
  if (remembersSignIn() && addresses.some((address) => matchPath(address, opened) !== null)) {
    void fetchPage().catch(() => undefined);
    void early?.().catch(() => undefined);
  }
  return function LazyPage() {
    const [Page] = useState<ComponentType>(() => loaded ?? Lazy);
    return <Page />;
  };
}
