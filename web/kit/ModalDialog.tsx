import { useEffect, useId, useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { confirmDiscard, LeaveGuard } from './leaveGuard';
import { focusElement } from './pageFocus';

export const FOCUSABLE_SELECTOR = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

const FIELD_SELECTOR = 'input:not([type="hidden"]), select, textarea';

/** Focusable descendants that are laid out (or hold focus right now). */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)).filter((el) => el.getClientRects().length > 0 || el === document.activeElement);
}

export interface ModalDialogProps {
  title: ReactNode;
  onClose: () => void;
  headerExtras?: ReactNode;
  children?: ReactNode;
  className?: string;
  /** False for a dialog holding unsaved work, which a stray click beside it must not drop. */
  closeOnOverlay?: boolean;
  /**
   * Asked before the work the dialog holds is dropped: by Escape, the close button, the
   * overlay or leaving the page. None while nothing would be lost.
   */
  discardQuestion?: string | null;
}

export function ModalDialog({ title, onClose, headerExtras, children, className, closeOnOverlay = true, discardQuestion = null }: ModalDialogProps) {
  const titleId = useId();
  const panelRef = useRef<HTMLDivElement>(null);
  // Escape closes with whichever callback and question the parent rendered last
  const latest = useRef({ onClose, discardQuestion });
  useLayoutEffect(() => {
    latest.current = { onClose, discardQuestion };
  });
  const requestClose = () => {
    if (confirmDiscard(latest.current.discardQuestion)) latest.current.onClose();
  };

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const previousOverflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    const panel = panelRef.current;
    if (panel) {
      // the first field to fill in, or else the title: never the close button or an info tip
      const field = focusableIn(panel).find((el) => el.matches(FIELD_SELECTOR));
      const heading = panel.querySelector<HTMLElement>('.modal-title');
      if (field !== undefined) field.focus();
      else if (heading !== null && heading.getClientRects().length > 0) focusElement(heading);
      else panel.focus();
    }
    return () => {
      // a stacked dialog restores what the one beneath it set, in reverse order
      document.body.style.overflow = previousOverflow;
      opener?.focus();
    };
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const panel = panelRef.current;
    if (!panel) return;
    if (event.key === 'Escape') {
      event.stopPropagation();
      // Escape in a choice list closes only the list
      if (event.target instanceof HTMLSelectElement) return;
      event.preventDefault();
      requestClose();
      return;
    }
    // a dialog stacked inside this one traps its own Tab presses
    if (event.key !== 'Tab' || (event.target as Element).closest('[role="dialog"]') !== panel) return;
    const items = focusableIn(panel);
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (!first || !last) {
      event.preventDefault();
      panel.focus();
    } else if (event.shiftKey && (active === first || !items.includes(active as HTMLElement))) {
      // from the first control, the title or the panel itself, back round to the last
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };

  const onOverlayClick = (event: MouseEvent<HTMLDivElement>) => {
    if (closeOnOverlay && event.target === event.currentTarget) requestClose();
  };

  const panelClass = ['card', 'card-pad', 'modal-panel', className].filter(Boolean).join(' ');
  return (
    <div className="modal-overlay" onClick={onOverlayClick}>
      <div ref={panelRef} className={panelClass} role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} onKeyDown={onKeyDown}>
        <div className="modal-head">
          <h2 className="modal-title" id={titleId}>
            {title}
          </h2>
          <div className="modal-head-end">
            {headerExtras}
            <button type="button" className="btn btn-quiet modal-close" aria-label="Close" onClick={requestClose}>
              ✕
            </button>
          </div>
        </div>
        {children}
      </div>
      <LeaveGuard question={discardQuestion || null} />
    </div>
  );
}
