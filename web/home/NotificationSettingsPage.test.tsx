import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MyMembership } from '../data/directories';
import { onToastPrefsChanged } from '../desktop/toasts';
import { NotificationSettingsPage } from './NotificationSettingsPage';

const calls = vi.hoisted(() => ({
  membership: vi.fn<() => Promise<MyMembership | null>>(),
  save: vi.fn<(args: unknown) => Promise<void>>(),
  feed: vi.fn<(op: string) => Promise<string>>(),
}));
vi.mock('../data/directories', () => ({ loadMyMembership: calls.membership }));
vi.mock('../data/notificationPrefs', () => ({
  saveMyNotificationPrefs: calls.save,
  requestTestReminder: vi.fn(() => Promise.resolve()),
  updateCalendarFeed: calls.feed,
}));

const UNTOUCHED: MyMembership = {
  id: 'm1',
  emailNotifications: null,
  desktopNotifications: null,
  morningDigest: null,
  quietHoursStart: null,
  quietHoursEnd: null,
  quietHoursTz: null,
};

async function open() {
  render(<NotificationSettingsPage />);
  await act(async () => {});
}

beforeEach(() => {
  calls.membership.mockResolvedValue(UNTOUCHED);
  calls.save.mockResolvedValue();
  calls.feed.mockResolvedValue('{"enabled":false}');
});
afterEach(() => vi.clearAllMocks());

describe('NotificationSettingsPage', () => {
  it('saves nothing when nothing changed, and tells the notifier after a real save', async () => {
    const heard = vi.fn();
    const stop = onToastPrefsChanged(heard);
    await open();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Save settings' }));
    expect(screen.getByText('Saved')).toBeTruthy();
    expect(calls.save).not.toHaveBeenCalled();

    await user.click(screen.getByRole('checkbox', { name: 'Desktop pop-up notifications' }));
    expect(screen.queryByText('Saved')).toBeNull();
    calls.membership.mockResolvedValue({ ...UNTOUCHED, desktopNotifications: false });
    await user.click(screen.getByRole('button', { name: 'Save settings' }));
    expect(calls.save).toHaveBeenCalledWith({ membershipId: 'm1', desktopNotifications: false });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(await screen.findByText('Saved')).toBeTruthy();
    expect((screen.getByRole('checkbox', { name: 'Desktop pop-up notifications' }) as HTMLInputElement).checked).toBe(false);
    stop();
  });

  it('keeps the form as edited when the save fails', async () => {
    calls.save.mockRejectedValue(new Error('Not Authorized to access updateMyNotificationPrefs on type Mutation'));
    await open();
    const user = userEvent.setup();
    await user.click(screen.getByRole('checkbox', { name: 'Daily morning digest' }));
    await user.click(screen.getByRole('button', { name: 'Save settings' }));
    expect((await screen.findByRole('alert')).textContent).toContain("Couldn't save");
    expect((screen.getByRole('checkbox', { name: 'Daily morning digest' }) as HTMLInputElement).checked).toBe(true);
  });

  it('says when no membership exists yet, and still offers the feed', async () => {
    calls.membership.mockResolvedValue(null);
    await open();
    expect(screen.getByText('Not available yet')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Turn on calendar feed' })).toBeTruthy();
  });

  it('shows an on feed without its link, and a rotation answer without a link as a failure', async () => {
    calls.feed.mockResolvedValue('{"enabled":true,"url":"https://h/calendar/a/b.ics"}');
    await open();
    expect(screen.getByText('Your calendar feed is on')).toBeTruthy();
    expect(screen.queryByLabelText('Your subscription link')).toBeNull();
    calls.feed.mockResolvedValue('{"enabled":true}');
    await userEvent.setup().click(screen.getByRole('button', { name: 'Show a fresh link' }));
    expect(await screen.findByText('The feed was updated but no link came back. Try again in a moment.')).toBeTruthy();
    expect(screen.getByText('Your calendar feed is on')).toBeTruthy();
    expect(calls.feed.mock.calls.map(([op]) => op)).toEqual(['status', 'rotate']);
  });
});
