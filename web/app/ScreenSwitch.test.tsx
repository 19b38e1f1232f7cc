import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { NAV_TOGGLE_HIDE, NAV_TOGGLE_SHOW } from './frames';
import { ScreenSwitch } from './ScreenSwitch';

// the real sign-in component is exercised in the browser against the identity stand-in
vi.mock('./StaffSignIn', () => ({ StaffSignIn: () => <h1>Staff sign-in</h1> }));
// the guest page redeems its link on mount; here only the choice of screen matters
vi.mock('../appeals/GuestAppealPage', () => ({
  GuestAppealPage: ({ sid }: { sid: string }) => (
    <main data-guest-sid={sid}>
      <h1>Appeal review</h1>
    </main>
  ),
}));

// the service names the agency whose own web address a page is on; here it is always "town"
const customSlug = vi.hoisted(() => vi.fn(() => Promise.resolve('town')));
vi.mock('../portal/portalClient', async (original) => ({
  ...(await original<typeof import('../portal/portalClient')>()),
  findCustomPortalSlug: customSlug,
}));

const PORTAL_HOST = 'town.portal.ledgrove.app';

function renderAt(host: string, address: string, backendConfigured: boolean) {
  return render(
    <MemoryRouter initialEntries={[address]}>
      <ScreenSwitch backendConfigured={backendConfigured} host={host} />
    </MemoryRouter>,
  );
}

/** What the screen switch chose, read back from the rendered page. */
function chosen(): string {
  const heading = screen.queryByRole('heading', { level: 1 })?.textContent ?? '';
  const data = (attr: string) => document.querySelector(`[${attr}]`)?.getAttribute(attr);
  const portal = data('data-portal-view');
  if (portal) return `portal ${portal} ${data('data-portal-slug')}`;
  const sid = data('data-guest-sid');
  if (sid !== undefined && sid !== null) return `guest "${sid}"`;
  const token = data('data-release-token');
  if (token !== undefined && token !== null) return `release-review "${token}"`;
  return heading;
}

describe('ScreenSwitch', () => {
  it.each([
    // portal addresses, by path slug or by subdomain
    ['localhost:5173', '/p/town/status?id=REQ-2026-0001', true, 'portal status town'],
    ['localhost:5173', '/app/p/Town/status', false, 'portal status town'],
    ['localhost:5173', '/app/p/town/library', true, 'portal library town'],
    ['localhost:5173', '/p/town', true, 'portal intake town'],
    [PORTAL_HOST, '/', true, 'portal intake town'],
    ['TOWN.PORTAL.LEDGROVE.APP:8443', '/status', true, 'portal status town'],
    // a portal host wins over the link pages
    [PORTAL_HOST, '/guest/appeal?s=abc&k=def', true, 'portal intake town'],
    [PORTAL_HOST, '/release-review?s=abc&k=def', false, 'portal intake town'],
    // guest appeal and release-review links, with trimmed query values
    ['localhost:5173', '/guest/appeal?s=%20abc%20&k=def', true, 'guest "abc"'],
    ['localhost:5173', '/app/guest/appeal/?s=abc', false, 'guest "abc"'],
    ['localhost:5173', '/guest/appeal', true, 'guest ""'],
    ['localhost:5173', '/release-review?s=tok&k=sec', true, 'release-review "tok"'],
    ['localhost:5173', '/app/release-review/', false, 'release-review ""'],
    // near misses fall through to the staff side
    ['localhost:5173', '/guest/appeal/extra', true, 'Staff sign-in'],
    ['localhost:5173', '/x/release-review', true, 'Staff sign-in'],
    ['localhost:5173', '/p/-town', true, 'Staff sign-in'],
    ['a.b.portal.ledgrove.app', '/', true, 'Staff sign-in'],
    // any other name the service is asked about, once there is a service to ask
    ['records.town.gov', '/status', true, 'portal status town'],
    ['RECORDS.TOWN.GOV:8443', '/', true, 'portal intake town'],
    ['records.town.gov', '/', false, 'No backend configured'],
    ['portal.ledgrove.app', '/', true, 'Staff sign-in'],
    ['localhost:5173', '/dashboard', true, 'Staff sign-in'],
    ['localhost:5173', '/dashboard', false, 'No backend configured'],
    ['localhost:5173', '/p/a_b', false, 'No backend configured'],
  ])('%s %s (backend %s) -> %s', async (host, address, backendConfigured, expected) => {
    renderAt(host, address, backendConfigured);
    if (expected === 'Staff sign-in') await screen.findByRole('heading', { name: 'Staff sign-in' });
    // the public pages arrive in modules of their own
    await waitFor(() => expect(chosen()).toBe(expected));
  });

  it('opens the staff side on a name no agency holds, and never asks about the local addresses', async () => {
    customSlug.mockClear();
    customSlug.mockResolvedValueOnce('');
    renderAt('desk.town.gov', '/', true);
    await screen.findByRole('heading', { name: 'Staff sign-in' });
    renderAt('127.0.0.1:8443', '/', true);
    renderAt('localhost', '/', true);
    expect(customSlug).toHaveBeenCalledTimes(1);
  });

  it('without a backend shows the notice in the staff frame with only the ungated sections', () => {
    renderAt('localhost', '/log', false);
    const nav = screen.getByRole('navigation', { name: 'Primary' });
    expect(
      within(nav)
        .getAllByRole('link')
        .map((a) => a.textContent),
    ).toEqual(['Home', 'Appeals', 'Reports', 'Requests']);
    expect(within(nav).getByRole('link', { name: 'Requests' }).getAttribute('aria-current')).toBe('page');
    expect(screen.queryByRole('link', { name: 'New request' })).toBeNull();
    expect(screen.getByRole('main').textContent).toContain('amplify_outputs.json');
    expect(screen.getByRole('main').textContent).toMatch(/Hosted builds configure automatically\.$/);
    expect(document.querySelector('.usermenu')).toBeNull();
  });

  it('names the menu toggle after its state and closes the menu when a section is chosen', async () => {
    renderAt('localhost', '/dashboard', false);
    const user = userEvent.setup();
    const toggle = screen.getByRole('button', { name: NAV_TOGGLE_SHOW });
    expect(toggle.textContent).toBe('Menu');
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    await user.click(toggle);
    expect(toggle.getAttribute('aria-label')).toBe(NAV_TOGGLE_HIDE);
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('navigation', { name: 'Primary' }).className).toBe('topnav is-open');
    await user.click(screen.getByRole('link', { name: 'Appeals' }));
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(screen.getByRole('navigation', { name: 'Primary' }).className).toBe('topnav');
  });
});
