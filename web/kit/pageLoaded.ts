import { useSyncExternalStore } from 'react';

const loaded = () => document.readyState === 'complete';

function onLoad(changed: () => void): () => void {
  window.addEventListener('load', changed);
  return () => window.removeEventListener('load', changed);
}

/**
 * Whether the page's load event has passed. Work the first screen does not show waits for
 * it: a module fetched before it holds the load back and competes with the screen's own.
 */
export function usePageLoaded(): boolean {
  return useSyncExternalStore(onLoad, loaded, () => false);
}
