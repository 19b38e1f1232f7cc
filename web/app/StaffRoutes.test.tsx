import { render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { NAV_SECTIONS } from './navigation';
import { StaffRoutes } from './StaffRoutes';

// the two built pages read the service as they open; here only their place in the routes counts
vi.mock('../intake/IntakePage', async (original) => ({
  ...(await original<typeof import('../intake/IntakePage')>()),
  IntakePage: () => <h1>New request</h1>,
}));
// a user who may do everything: pages a role cannot work on say so, tested with the pages
vi.mock('../session/useCapabilities', () => ({
  useCapabilities: () => ({ canIntake: true, canRoute: true, canRespond: true, canReview: true, canRelease: true, canAdmin: true }),
}));
vi.mock('../requests/RequestPage', () => ({ RequestPage: () => <h1>Request</h1> }));

async function pageAt(path: string, canAdmin = true): Promise<string> {
  // a data router, as the page has: the settings pages hold navigations with unsaved work
  const router = createMemoryRouter([{ path: '*', element: <StaffRoutes canAdmin={canAdmin} /> }], { initialEntries: [path] });
  const { unmount } = render(<RouterProvider router={router} />);
  // each page's module loads on its first opening (the first transform is slow: a hang guard)
  const title = (await screen.findByRole('heading', { level: 1 }, { timeout: 60_000 })).textContent ?? '';
  unmount();
  return title;
}

const navLinks = NAV_SECTIONS.flatMap((s) => [s.to, ...s.sub.map((l) => l.to)]);

describe('the staff routes composed from the areas', () => {
  it.each(navLinks)('the navigation link %s opens a page', async (path) => {
    expect(await pageAt(path)).not.toBe('Not found');
  });

  it.each([
    ['/', 'Today'],
    ['/settings', 'Notification settings'],
    ['/requests/r-1', 'Request'],
    ['/requests/r-1/timeline', 'Timeline'],
    ['/requesters/q-1', 'Requester'],
    ['/review/inbox/box-1', 'Mailbox'],
    ['/appeals/a-1', 'Appeals'],
    ['/nowhere', 'Not found'],
  ])('%s shows %s', async (path, title) => {
    expect(await pageAt(path)).toBe(title);
  });

  it.each(['/setup', '/admin', '/storage'])('%s is "Not found" without the admin role', async (path) => {
    expect(await pageAt(path, false)).toBe('Not found');
    expect(await pageAt(path, true)).not.toBe('Not found');
  });
});
