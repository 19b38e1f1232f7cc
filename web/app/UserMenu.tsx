import { useEffect, useId, useRef, useState, type FocusEvent, type KeyboardEvent } from 'react';
import { Link } from 'react-router';

/** One or two letters from the login id's local part; "••" when it has no letters. */
export function avatarInitials(loginId: string | undefined | null): string {
  const local = (loginId ?? '').split('@', 1)[0] ?? '';
  const letters = local.replace(/[^A-Za-z]/g, '');
  if (letters.length === 0) return '••';
  return letters.slice(0, 2).toUpperCase();
}

export interface UserMenuProps {
  loginId: string;
  signOut: () => void;
  showNotificationSettings: boolean;
}

export function UserMenu({ loginId, signOut, showNotificationSettings }: UserMenuProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const menuId = useId();

  const items = () => [...(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];

  const close = (returnFocus: boolean) => {
    setOpen(false);
    if (returnFocus) triggerRef.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    items()[0]?.focus();
    // a press elsewhere dismisses the menu but leaves focus where the user put it
    const onPointerDown = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown);
    return () => document.removeEventListener('pointerdown', onPointerDown);
  }, [open]);

  const onMenuKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close(true);
      return;
    }
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const list = items();
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement as HTMLElement);
    const step = event.key === 'ArrowDown' ? 1 : -1;
    const next = at < 0 ? (step > 0 ? 0 : list.length - 1) : (at + step + list.length) % list.length;
    list[next]?.focus();
  };

  // Tab out of the open menu closes it: an open menu must not stay behind the focus
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (open && !rootRef.current?.contains(event.relatedTarget as Node | null)) setOpen(false);
  };

  return (
    <div className="usermenu" ref={rootRef} onBlur={onBlur}>
      <button
        ref={triggerRef}
        type="button"
        className="usermenu-trigger"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((was) => !was)}
      >
        <span className="usermenu-avatar" aria-hidden="true">
          {avatarInitials(loginId)}
        </span>
        <span className="usermenu-id mono">{loginId}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <div ref={menuRef} id={menuId} role="menu" aria-label="Account" onKeyDown={onMenuKeyDown}>
          <div role="presentation">{loginId}</div>
          {showNotificationSettings && (
            <Link role="menuitem" to="/settings/notifications" onClick={() => close(true)}>
              Notification settings
            </Link>
          )}
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              close(true);
              signOut();
            }}
          >
            Sign out
          </button>
        </div>
      )}
    </div>
  );
}
