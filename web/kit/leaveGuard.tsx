// A dialog's unsaved work is guarded as a page's is: closing it asks (confirmDiscard), and
// leaving the page while it is open asks through the kit's one unsaved-work guard.
import { useContext, useEffect } from 'react';
import { UNSAFE_DataRouterContext } from 'react-router';
import { useUnsavedWorkGuard } from './unsavedWork';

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

function RouteLeaveGuard({ question }: { question: string }) {
  useUnsavedWorkGuard(true, question);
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
