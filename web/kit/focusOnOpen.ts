import { useEffect, useRef, type RefObject } from 'react';
import { focusableIn } from './ModalDialog';
import { focusElement } from './pageFocus';

/**
 * For a part of a page that a button opens in place of itself (an inline form): when it
 * appears, focus moves to its first field (else its first control, else the part itself), so keyboard and
 * screen-reader users are not left on the page body where the button was.
 */
export function useFocusOnOpen<T extends HTMLElement>(): RefObject<T | null> {
  const ref = useRef<T>(null);
  useEffect(() => {
    const root = ref.current;
    if (root === null) return;
    const controls = focusableIn(root);
    const field = controls.find((el) => el.matches('input, select, textarea'));
    focusElement(field ?? controls[0] ?? root);
  }, []);
  return ref;
}
