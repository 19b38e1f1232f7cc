// Unsaved settings are never dropped without a question: a reload or a closed window
// gets the browser's (or the desktop shell's) own leave-page question, and a move to
// another page of the app gets ours.
import { useEffect } from 'react';
import { useBlocker } from 'react-router';

export const LEAVE_PAGE_QUESTION = 'You have unsaved settings changes. Leave this page and discard them?';

export function useUnsavedSettingsGuard(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      // older engines ask only when a return value is set
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [active]);

  // a change of query or hash stays on the page and keeps its edits
  const blocker = useBlocker(({ currentLocation, nextLocation }) => active && currentLocation.pathname !== nextLocation.pathname);
  useEffect(() => {
    if (blocker.state !== 'blocked') return;
    if (window.confirm(LEAVE_PAGE_QUESTION)) blocker.proceed();
    else blocker.reset();
  }, [blocker]);
}
