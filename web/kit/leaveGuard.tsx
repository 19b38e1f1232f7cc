// Unsaved work is never dropped without a question: a reload or a closed window gets the
// browser's (or the desktop shell's) own leave-page question, and a move to another page
// of the app gets ours.
import { useContext, useEffect } from 'react';
import { UNSAFE_DataRouterContext, useBlocker } from 'react-router';

/** True when there is no question to ask, or the user agreed to drop the work. */
export function confirmDiscard(question: string | null | undefined): boolean {
  return question === null || question === undefined || question === '' || window.confirm(question);
}

function useReloadQuestion(active: boolean): void {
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
}

/** While `question` is set, leaving the page asks it first. */
export function useLeaveGuard(question: string | null): void {
  useReloadQuestion(question !== null);
  // a change of query or hash stays on the page and keeps its edits
  const blocker = useBlocker(({ currentLocation, nextLocation }) => question !== null && currentLocation.pathname !== nextLocation.pathname);
  useEffect(() => {
    if (blocker.state !== 'blocked') return;
    if (confirmDiscard(question)) blocker.proceed();
    else blocker.reset();
  }, [blocker, question]);
}

function RouteLeaveGuard({ question }: { question: string }) {
  useLeaveGuard(question);
  return null;
}

/**
 * The leave guard of a part that is also shown outside the app's router (a dialog in the
 * gallery or a unit test): there only a reload or a closed window is asked about.
 */
export function LeaveGuard({ question }: { question: string | null }) {
  const inDataRouter = useContext(UNSAFE_DataRouterContext) !== null;
  useReloadQuestion(question !== null && !inDataRouter);
  return question !== null && inDataRouter ? <RouteLeaveGuard question={question} /> : null;
}
