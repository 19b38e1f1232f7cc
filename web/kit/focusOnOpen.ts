import { useEffect, useRef, type RefObject } from 'react';
import { focusableIn } from './ModalDialog';
import { focusElement } from './pageFocus';

/**
 * For a part of a page that a button opens in place of itself (an inline form): when it
 * appears, focus moves to its first field (else its first control, else the part itself),
 * so keyboard and screen-reader users are not left on the page body where the button was.
 * A callback ref: it acts when the element is attached, that is when the part opens.
 */
export function focusWhenShown(root: HTMLElement | null): void {
  if (root === null) return;
  const controls = focusableIn(root);
  const field = controls.find((el) => el.matches('input, select, textarea'));
  focusElement(field ?? controls[0] ?? root);
}

/** `focusWhenShown` for a component that is itself the opened part: focus moves in when it mounts. */
export function useFocusOnOpen<T extends HTMLElement>(): RefObject<T | null> {
  const ref = useRef<T>(null);
  useEffect(() => focusWhenShown(ref.current), []);
  return ref;
}
