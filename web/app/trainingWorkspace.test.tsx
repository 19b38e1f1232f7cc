import { act, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SignedInWorkspace } from './SignedInWorkspace';

vi.mock('../data/tenantCache', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../data/tenantCache')>()),
  invalidateTenantCache: vi.fn(),
}));
// the page under the frame finds no service here, and says so in an alert of its own
vi.mock('../data/dataClient', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../data/dataClient')>()),
  dataClient: () => {
    throw new Error('No service in this test');
  },
}));

afterEach(() => localStorage.clear());

async function open(roles: string[] | 'fail') {
  render(
    <MemoryRouter initialEntries={['/dashboard']}>
      <SignedInWorkspace
        signOut={vi.fn()}
        user={{ userId: 'u-9', username: 'u-9', signInDetails: { loginId: 'clerk@town.gov' } }}
        loadClaims={() => (roles === 'fail' ? Promise.reject(new Error('No current user')) : Promise.resolve({ roles, deptScope: [] }))}
        checkEnrolment={() => Promise.resolve(false)}
        loadAnnouncements={() =>
          Promise.resolve({ data: { announcements: [{ id: 'n', severity: 'warn', title: 'Upgrade Friday', message: 'Read-only 6-8pm.' }] } })
        }
      />
    </MemoryRouter>,
  );
  await act(async () => {});
}

describe('the workspace mounts the guide and the announcements', () => {
  it.each([
    ['the staff frame', ['rao'], 'Quick guide for records access officers'],
    ['the bare frame', ['dept-responder'], 'Quick guide for department responders'],
  ])('%s: help button in the top bar, guide and announcement in the main region', async (_frame, roles, heading) => {
    await open(roles);
    expect(within(document.querySelector<HTMLElement>('.topbar-inner') as HTMLElement).getByRole('button', { name: 'Help / quick guide' })).toBeTruthy();
    const main = screen.getByRole('main');
    expect(within(main).getByRole('region', { name: new RegExp(heading) })).toBeTruthy();
    expect(
      within(main)
        .getAllByRole('alert')
        .map((a) => a.textContent),
    ).toContainEqual(expect.stringContaining('Upgrade Friday'));
    expect(screen.getByRole('contentinfo', { name: 'Build information' })).toBeTruthy();
  });

  it('unreadable claims give no quick guide', async () => {
    await open('fail');
    expect(screen.queryByRole('button', { name: 'Help / quick guide' })).toBeNull();
    expect(screen.queryByRole('region', { name: /Quick guide/ })).toBeNull();
  });
});
