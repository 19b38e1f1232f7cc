import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AnnouncementBanners, DISMISSED_ANNOUNCEMENTS_KEY } from './AnnouncementBanners';
import { parseAnnouncements, type AnnouncementSource } from './announcementsData';

const ok = { id: 'a-1', severity: 'info', title: 'Maintenance tonight', message: 'Brief outage at 22:00.' };

afterEach(() => localStorage.clear());

describe('parseAnnouncements', () => {
  it.each<[string, unknown, string[]]>([
    ['an object with a list', { announcements: [ok] }, ['a-1']],
    ['the same as JSON text', JSON.stringify({ announcements: [ok] }), ['a-1']],
    ['unparsable text', '{announcements', []],
    ['no list', { announcements: 'a-1' }, []],
    ['a bare list', [ok], []],
    ['nothing', null, []],
    [
      'entries with an unknown severity, an empty title, a missing message or a numeric id are dropped',
      {
        announcements: [
          { ...ok, id: 'notice', severity: 'notice' },
          { ...ok, id: 'untitled', title: '' },
          { id: 'silent', severity: 'warn', title: 'T' },
          { ...ok, id: 7 },
          null,
          { ...ok, id: 'kept', severity: 'critical' },
        ],
      },
      ['kept'],
    ],
  ])('%s', (_name, data, ids) => {
    expect(parseAnnouncements(data).map((a) => a.id)).toEqual(ids);
  });
});

async function mount(load: AnnouncementSource) {
  const view = render(<AnnouncementBanners loadAnnouncements={load} />);
  await act(async () => {});
  return view;
}

const serving =
  (...announcements: object[]): AnnouncementSource =>
  () =>
    Promise.resolve({ data: JSON.stringify({ announcements }) });

describe('AnnouncementBanners', () => {
  it('shows each announcement in service order with a tone by severity; critical interrupts', async () => {
    await mount(
      serving(
        { ...ok, id: 'c', severity: 'critical', title: 'Data incident' },
        { ...ok, id: 'w', severity: 'warn', title: 'Slow uploads' },
        { ...ok, id: 'i', title: 'New feature' },
      ),
    );
    const banners = [...document.querySelectorAll('.announcement-banners > .banner')];
    expect(banners.map((b) => [b.className, b.getAttribute('role'), b.querySelector('strong')?.textContent])).toEqual([
      ['banner banner-over', 'alert', 'Data incident'],
      ['banner banner-warn', 'alert', 'Slow uploads'],
      ['banner banner-info', 'status', 'New feature'],
    ]);
  });

  it.each<[string, AnnouncementSource]>([
    ['the call fails', () => Promise.reject(new Error('Network error'))],
    [
      'the loader throws at once',
      () => {
        throw new Error('boom');
      },
    ],
    ['the service returns errors', () => Promise.resolve({ data: JSON.stringify({ announcements: [ok] }), errors: [{ message: 'x' }] })],
  ])('shows nothing when %s', async (_name, load) => {
    const { container } = await mount(load);
    expect(container.innerHTML).toBe('');
  });

  it('a dismissal hides the banner at once and survives a remount; clearing storage brings it back', async () => {
    const load = serving(ok, { ...ok, id: 'a-2', title: 'Holiday hours' });
    const first = await mount(load);
    await userEvent.setup().click(screen.getByRole('button', { name: 'Dismiss announcement: Maintenance tonight' }));
    expect(screen.queryByText('Maintenance tonight')).toBeNull();
    expect(JSON.parse(localStorage.getItem(DISMISSED_ANNOUNCEMENTS_KEY) ?? '')).toEqual(['a-1']);
    first.unmount();

    const second = await mount(load);
    expect(screen.queryByText('Maintenance tonight')).toBeNull();
    expect(screen.getByText('Holiday hours')).toBeTruthy();
    second.unmount();

    localStorage.clear();
    await mount(load);
    expect(screen.getByText('Maintenance tonight')).toBeTruthy();
  });

  it('renders nothing when every announcement is dismissed, keeping other stored entries', async () => {
    localStorage.setItem(DISMISSED_ANNOUNCEMENTS_KEY, JSON.stringify([42, 'a-1']));
    const { container } = await mount(serving(ok));
    expect(container.innerHTML).toBe('');
  });

  it.each([
    ['unparsable', '[a-1'],
    ['not a list', '"a-1"'],
  ])('a stored value that is %s counts as no dismissals', async (_name, stored) => {
    localStorage.setItem(DISMISSED_ANNOUNCEMENTS_KEY, stored);
    await mount(serving(ok));
    expect(screen.getByText('Maintenance tonight')).toBeTruthy();
  });

  it('failing storage counts as empty and a dismissal still hides the banner', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    await mount(serving(ok));
    await userEvent.setup().click(screen.getByRole('button', { name: /^Dismiss announcement/ }));
    expect(screen.queryByText('Maintenance tonight')).toBeNull();
  });
});
