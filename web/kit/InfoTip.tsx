import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

export type InfoTipPlacement = 'top' | 'bottom' | 'left' | 'right';
export type InfoTipVariant = 'info' | 'warn';

export interface InfoTipProps {
  /** The trigger's accessible name. */
  label: string;
  children: ReactNode;
  citation?: ReactNode;
  placement?: InfoTipPlacement;
  variant?: InfoTipVariant;
}

export function InfoTip({ label, children, citation, placement = 'top', variant = 'info' }: InfoTipProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLSpanElement>(null);
  // A press focuses the trigger (which opens it) before the click arrives; the
  // click toggles relative to the state at the press, so a tap opens the tip.
  const openAtPress = useRef<boolean | null>(null);
  const popId = useId();

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown);
    return () => document.removeEventListener('pointerdown', onPointerDown);
  }, [open]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && open) {
      event.stopPropagation();
      setOpen(false);
    }
  };

  return (
    <span
      ref={rootRef}
      className={`infotip infotip-${variant}`}
      onPointerEnter={(e) => {
        // touch and pen "enter" on the same press as the tap; only hover opens
        if (e.pointerType === 'mouse') setOpen(true);
      }}
      onPointerLeave={(e) => {
        if (e.pointerType === 'mouse') setOpen(false);
      }}
      onKeyDown={onKeyDown}
    >
      <button
        type="button"
        className="infotip-trigger"
        aria-label={label}
        aria-expanded={open}
        aria-describedby={open ? popId : undefined}
        onPointerDown={() => {
          openAtPress.current = open;
        }}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onClick={() => {
          const base = openAtPress.current ?? open;
          openAtPress.current = null;
          setOpen(!base);
        }}
      >
        <InfoGlyph />
      </button>
      {open && (
        <span role="note" id={popId} className={`infotip-pop infotip-pop-${placement}`}>
          <span className="infotip-body">{children}</span>
          {citation !== undefined && <span className="infotip-cite mono">{citation}</span>}
        </span>
      )}
    </span>
  );
}

/** The "i" in a circle. The bundled fonts have no "ⓘ", so the stylesheet draws it. */
export function InfoGlyph() {
  return (
    <span className="infotip-glyph" aria-hidden="true">
      ⓘ
    </span>
  );
}
