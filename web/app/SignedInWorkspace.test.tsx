import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createMemoryRouter, MemoryRouter, RouterProvider, useLocation, useNavigate } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { invalidateTenantCache } from '../data/tenantCache';
import { clearDesktopTray } from '../desktop/notifier';
import type { SessionClaims } from '../session/claims';
import { SignedInWorkspace, type SignedInUser } from './SignedInWorkspace';

vi.mock('../data/tenantCache', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../data/tenantCache')>()),
  invalidateTenantCache: vi.fn(),
}));
vi.mock('../desktop/notifier', () => ({ clearDesktopTray: vi.fn(() => Promise.resolve()) }));

const USER: SignedInUser = {
  userId: 'u-1',
  username: 'u-1',
  signInDetails: { loginId: 'j.o-ward@townofgrove.gov' },
};

function LocationProbe() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  return (
    <button type="button" data-testid="location" onClick={() => void navigate(-1)}>
      {pathname}
    </button>
  );
}

interface Setup {
  roles?: string[];
  claimsFail?: boolean;
  enrol?: boolean | 'fail';
  entries?: string[];
}

async function openWorkspace({ roles = [], claimsFail = false, enrol = false, entries = ['/dashboard'] }: Setup) {
  const signOut = vi.fn();
  const claims: SessionClaims = { tenantId: 't-1', roles, deptScope: [] };
  const loadClaims = () => (claimsFail ? Promise.reject(new Error('No current user')) : Promise.resolve(claims));
  const checkEnrolment = () => (enrol === 'fail' ? Promise.reject(new Error('GetUser failed')) : Promise.resolve(enrol));
  // a data router, as the page has: the settings pages hold navigations with unsaved work
  const router = createMemoryRouter(
    [
      {
        path: '*',
        element: (
          <>
            <SignedInWorkspace signOut={signOut} user={USER} loadClaims={loadClaims} checkEnrolment={checkEnrolment} />
            <LocationProbe />
          </>
        ),
      },
    ],
    { initialEntries: entries, initialIndex: entries.length - 1 },
  );
  const view = render(<RouterProvider router={router} />);
  await act(async () => {});
  // each page's module loads on its first opening (the first transform is slow: a hang guard)
  await waitFor(() => within(screen.getByRole('main')).getByRole('heading', { level: 1 }), { timeout: 60_000 });
  return { signOut, view };
}

const frame = () => (document.querySelector('.topbar.chrome-bare') ? 'bare' : document.querySelector('.topbar') ? 'staff' : 'none');
const pageHeading = () => within(screen.getByRole('main')).getByRole('heading', { level: 1 }).textContent;
const primaryLinks = () =>
  screen.queryByRole('navigation', { name: 'Primary' }) === null
    ? []
    : within(screen.getByRole('navigation', { name: 'Primary' }))
        .getAllByRole('link')
        .map((a) => a.textContent);

describe('SignedInWorkspace frames and staff routes', () => {
  it.each<[string, Setup, 'bare' | 'staff', string]>([
    ['a department responder at /admin gets the responder page', { roles: ['dept-responder'], entries: ['/admin'] }, 'bare', 'My assignments'],
    ['a department responder at any address gets the same page', { roles: ['dept-responder'], entries: ['/log'] }, 'bare', 'My assignments'],
    ['an appeals officer gets the appeals page', { roles: ['appeals-officer'], entries: ['/intake'] }, 'bare', 'Appeals'],
    ['a responder who also reviews gets the staff frame', { roles: ['dept-responder', 'reviewer'], entries: ['/review'] }, 'staff', 'Files to review'],
    ['an administrator opens the admin settings', { roles: ['tenant-admin'], entries: ['/admin'] }, 'staff', 'Settings'],
    ['an administrator opens storage', { roles: ['tenant-admin'], entries: ['/storage'] }, 'staff', 'Storage used'],
    ['an administrator opens setup', { roles: ['tenant-admin'], entries: ['/setup'] }, 'staff', 'Get your agency ready'],
    ['a records officer at /admin is told it is not found', { roles: ['rao'], entries: ['/admin'] }, 'staff', 'Not found'],
    ['a records officer at /storage is told it is not found', { roles: ['rao'], entries: ['/storage'] }, 'staff', 'Not found'],
    ['a supervisor who types /intake still opens it', { roles: ['supervisor'], entries: ['/intake'] }, 'staff', 'New request'],
    ['an unknown address is not found', { roles: ['rao'], entries: ['/nowhere'] }, 'staff', 'Not found'],
    ['a request timeline opens its page', { roles: ['rao'], entries: ['/requests/r-1/timeline'] }, 'staff', 'Timeline'],
    ['an appeal address opens the appeals page', { roles: ['rao'], entries: ['/appeals/a-1'] }, 'staff', 'Appeals'],
    ['unreadable claims: staff frame, admin pages not found', { claimsFail: true, entries: ['/admin'] }, 'staff', 'Not found'],
    ['unreadable claims: other routes still resolve', { claimsFail: true, entries: ['/log'] }, 'staff', 'All requests'],
    ['a failed two-factor read skips enrolment', { roles: ['rao'], enrol: 'fail', entries: ['/dashboard'] }, 'staff', 'Today'],
  ])('%s', async (_name, setup, expectedFrame, heading) => {
    await openWorkspace(setup);
    expect(frame()).toBe(expectedFrame);
    expect(pageHeading()).toBe(heading);
  });

  it('the bare frame has no navigation and no notification-settings entry', async () => {
    await openWorkspace({ roles: ['dept-responder'], entries: ['/admin'] });
    expect(primaryLinks()).toEqual([]);
    expect(screen.queryByRole('link', { name: 'New request' })).toBeNull();
    await userEvent.setup().click(screen.getByRole('button', { name: /j\.o-ward/ }));
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Sign out']);
  });

  it('the staff frame marks the owning section and offers notification settings', async () => {
    await openWorkspace({ roles: ['intake-clerk'], entries: ['/import'] });
    expect(primaryLinks()).toEqual(['Home', 'Intake', 'Appeals', 'Reports', 'Requests']);
    expect(document.querySelector('a.topbar-cta')?.getAttribute('href')).toBe('/intake');
    expect(screen.getByRole('link', { name: 'Intake', current: 'page' })).toBeTruthy();
    expect(screen.getByRole('navigation', { name: 'Intake sections' })).toBeTruthy();
    await userEvent.setup().click(screen.getByRole('button', { name: /j\.o-ward/ }));
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Notification settings', 'Sign out']);
  });

  it.each([['supervisor'], ['auditor']])('offers a %s no New request: the service would refuse the save', async (role) => {
    await openWorkspace({ roles: [role], entries: ['/log'] });
    expect(primaryLinks()).toEqual(['Home', 'Appeals', 'Reports', 'Requests']);
    expect(screen.queryByRole('link', { name: 'New request' })).toBeNull();
  });

  it('redirects / to /dashboard without keeping / in the history', async () => {
    const user = userEvent.setup();
    await openWorkspace({ roles: ['rao'], entries: ['/log', '/'] });
    expect(screen.getByTestId('location').textContent).toBe('/dashboard');
    await user.click(screen.getByTestId('location'));
    expect(screen.getByTestId('location').textContent).toBe('/log');
  });

  it('/settings lands on notification settings under Home with no sub-navigation', async () => {
    await openWorkspace({ roles: ['rao'], entries: ['/settings'] });
    expect(screen.getByTestId('location').textContent).toBe('/settings/notifications');
    expect(pageHeading()).toBe('Notification settings');
    expect(screen.getByRole('link', { name: 'Home', current: 'page' })).toBeTruthy();
    expect(document.querySelector('.subnav')).toBeNull();
  });
});

describe('SignedInWorkspace sign-in gate and sign-out', () => {
  it('renders nothing until both the claims and the two-factor check have settled', async () => {
    let settleGate: (needed: boolean) => void = () => undefined;
    const gate = new Promise<boolean>((resolve) => {
      settleGate = resolve;
    });
    const { container } = render(
      <MemoryRouter initialEntries={['/dashboard']}>
        <SignedInWorkspace signOut={vi.fn()} user={USER} loadClaims={() => Promise.resolve({ roles: ['rao'], deptScope: [] })} checkEnrolment={() => gate} />
      </MemoryRouter>,
    );
    await act(async () => {});
    expect(container.innerHTML).toBe('');
    await act(async () => settleGate(false));
    expect(pageHeading()).toBe('Today');
  });

  it('shows only the enrolment step when enrolment is needed', async () => {
    await openWorkspace({ roles: ['tenant-admin'], enrol: true, entries: ['/admin'] });
    expect(frame()).toBe('none');
    expect(pageHeading()).toBe('Set up two-factor authentication');
  });

  it.each([
    ['the user menu', false],
    ['the enrolment step', true],
  ])('signing out from %s drops the tenant cache and clears the tray first', async (_from, enrol) => {
    const order: string[] = [];
    vi.mocked(invalidateTenantCache).mockImplementation(() => void order.push('invalidate'));
    vi.mocked(clearDesktopTray).mockImplementation(async () => void order.push('clearTray'));
    const { signOut } = await openWorkspace({ roles: ['rao'], enrol });
    signOut.mockImplementation(() => void order.push('signOut'));
    const user = userEvent.setup();
    if (!enrol) await user.click(screen.getByRole('button', { name: /j\.o-ward/ }));
    await user.click(screen.getByRole(enrol ? 'button' : 'menuitem', { name: 'Sign out' }));
    expect(order).toEqual(['invalidate', 'clearTray', 'signOut']);
  });
});
