// Typed work is never dropped without a question: a reload or a closed window gets the
// browser's (or the desktop shell's) own leave-page question, a move to another page of the
// app gets ours, and so does signing out, which leaves every page at once.
import { useCallback, useEffect, useRef } from 'react';
import { useBlocker } from 'react-router';

interface HeldWork {
  question: string;
  /** Lets the screen go without asking again (the user already agreed to discard). */
  release: () => void;
}

// every screen holding unsaved work, so a sign-out from the frame can ask for them
const held = new Set<HeldWork>();

/**
 * Guards a screen's unsaved work while `active`. Returns `letGo`, for a screen that leaves
 * on its own once its work is stored (a save that moves on): the next move is not asked about.
 */
export function useUnsavedWorkGuard(active: boolean, question: string): () => void {
  const released = useRef(false);
  const letGo = useCallback(() => {
    released.current = true;
  }, []);

  useEffect(() => {
    released.current = false;
    if (!active) return;
    const work: HeldWork = { question, release: letGo };
    held.add(work);
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (released.current) return;
      event.preventDefault();
      // older engines ask only when a return value is set
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => {
      held.delete(work);
      window.removeEventListener('beforeunload', onBeforeUnload);
    };
  }, [active, question, letGo]);

  // a change of query or hash stays on the page and keeps its edits
  const blocker = useBlocker(({ currentLocation, nextLocation }) => active && !released.current && currentLocation.pathname !== nextLocation.pathname);
  useEffect(() => {
    if (blocker.state !== 'blocked') return;
    if (released.current || window.confirm(question)) blocker.proceed();
    else blocker.reset();
  }, [blocker, question]);
  return letGo;
}

/**
 * Asks before a step that leaves whatever page is open (signing out): true when nothing is
 * unsaved, or the user agreed to discard it, after which no screen asks again.
 */
export function confirmDiscardingUnsavedWork(): boolean {
  const [first] = held;
  if (first === undefined) return true;
  if (!window.confirm(first.question)) return false;
  for (const work of held) work.release();
  return true;
}
