import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { avatarInitials, UserMenu } from './UserMenu';

describe('avatarInitials', () => {
  it.each([
    ['j.o-ward@townofgrove.gov', 'JO'],
    ['maria@townofgrove.gov', 'MA'],
    ['x@townofgrove.gov', 'X'],
    ['7@townofgrove.gov', '••'],
    ['4b2@townofgrove.gov', 'B'],
    ['élodie@townofgrove.gov', 'LO'],
    // only the part before the first at sign counts
    ['1@ab@cd', '••'],
    ['clerk', 'CL'],
    ['@townofgrove.gov', '••'],
    ['', '••'],
    [undefined, '••'],
  ])('%j -> %s', (loginId, initials) => {
    expect(avatarInitials(loginId)).toBe(initials);
  });
});

function renderMenu(showNotificationSettings = true) {
  const signOut = vi.fn();
  render(
    <MemoryRouter>
      <button type="button">elsewhere</button>
      <UserMenu loginId="j.o-ward@townofgrove.gov" signOut={signOut} showNotificationSettings={showNotificationSettings} />
    </MemoryRouter>,
  );
  const trigger = screen.getByRole('button', { name: /j\.o-ward@townofgrove\.gov/ });
  return { signOut, trigger, user: userEvent.setup() };
}

describe('UserMenu', () => {
  it('opens on the first item, moves with the arrows wrapping at both ends, and closes on Escape', async () => {
    const { trigger, user } = renderMenu();
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
    await user.click(trigger);
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    const menu = screen.getByRole('menu', { name: 'Account' });
    const [settings, signOutItem] = screen.getAllByRole('menuitem');
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Notification settings', 'Sign out']);
    expect(settings?.getAttribute('href')).toBe('/settings/notifications');
    expect(menu.textContent).toContain('j.o-ward@townofgrove.gov');
    expect(document.activeElement).toBe(settings);

    await user.keyboard('{ArrowUp}');
    expect(document.activeElement).toBe(signOutItem);
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(settings);
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(signOutItem);
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(settings);

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it('signs out from the one item it has without the settings entry, and returns focus', async () => {
    const { signOut, trigger, user } = renderMenu(false);
    await user.click(trigger);
    const items = screen.getAllByRole('menuitem');
    expect(items.map((i) => i.textContent)).toEqual(['Sign out']);
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(items[0]);
    await user.keyboard('{Enter}');
    expect(signOut).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it('closes on a press outside and leaves focus where the press put it', async () => {
    const { trigger, user } = renderMenu();
    await user.click(trigger);
    const outside = screen.getByRole('button', { name: 'elsewhere' });
    await user.pointer({ keys: '[MouseLeft>]', target: outside });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(outside);
  });

  it('closes when Tab or Shift+Tab leaves it, and stays open while focus moves inside', async () => {
    const { trigger, user } = renderMenu();
    await user.click(trigger);
    await user.tab();
    expect(document.activeElement?.textContent).toBe('Sign out');
    expect(screen.getByRole('menu')).toBeTruthy();
    await user.tab();
    expect(screen.queryByRole('menu')).toBeNull();
    await user.click(trigger);
    await user.tab({ shift: true }); // from the first item back to the trigger: still inside
    expect(screen.getByRole('menu')).toBeTruthy();
    await user.tab({ shift: true });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'elsewhere' }));
  });

  it('choosing the settings link closes the menu and returns focus to the trigger', async () => {
    const { trigger, user } = renderMenu();
    await user.click(trigger);
    await user.click(screen.getByRole('menuitem', { name: 'Notification settings' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });
});
