import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SessionClaims } from '../session/claims';
import { roleTrainingSeenKey, TrainingHelpButton, TrainingPanel, useRoleTraining } from './training';

afterEach(() => localStorage.clear());

function Harness({ userId, claims, path }: { userId?: string; claims?: SessionClaims; path: string }) {
  const training = useRoleTraining(userId, claims, path);
  return (
    <>
      <TrainingHelpButton training={training} />
      <main id="main-content">
        <TrainingPanel training={training} />
        <h1>The page</h1>
      </main>
    </>
  );
}

const rao: SessionClaims = { roles: ['rao'], deptScope: [] };
const panel = () => screen.queryByRole('region', { name: /Quick guide for/ });

describe('role quick guide', () => {
  it('opens by itself once; after "Got it" it stays closed for that user', async () => {
    const first = render(<Harness userId="u-1" claims={rao} path="/triage" />);
    expect(panel()).toBeTruthy();
    await userEvent.setup().click(screen.getByRole('button', { name: 'Got it' }));
    expect(panel()).toBeNull();
    // shown by itself, it had no opener: focus goes on to the page's heading
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'The page' }));
    expect(localStorage.getItem(roleTrainingSeenKey('u-1'))).toBe('2');
    first.unmount();

    const again = render(<Harness userId="u-1" claims={rao} path="/triage" />);
    expect(panel()).toBeNull();
    again.unmount();
    render(<Harness userId="u-2" claims={rao} path="/triage" />);
    expect(panel()).toBeTruthy();
  });

  it('opens once the claims arrive after the first render', () => {
    const view = render(<Harness userId="u-1" path="/dashboard" />);
    expect(panel()).toBeNull();
    expect(screen.queryByRole('button', { name: 'Help / quick guide' })).toBeNull();
    view.rerender(<Harness userId="u-1" claims={rao} path="/dashboard" />);
    expect(panel()).toBeTruthy();
  });

  it.each<[string, string | undefined, SessionClaims]>([
    ['there is no user id', undefined, rao],
    ['the roles have no guide', 'u-1', { roles: ['operator'], deptScope: [] }],
  ])('does not open by itself when %s', (_name, userId, claims) => {
    render(<Harness userId={userId} claims={claims} path="/dashboard" />);
    expect(panel()).toBeNull();
  });

  it('the help button reopens a seen guide, focuses "Skip", and Escape dismisses it again', async () => {
    localStorage.setItem(roleTrainingSeenKey('u-1'), '2');
    const user = userEvent.setup();
    render(<Harness userId="u-1" claims={rao} path="/log" />);
    expect(panel()).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Help / quick guide' }));
    expect(panel()).toBeTruthy();
    expect(localStorage.getItem(roleTrainingSeenKey('u-1'))).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Skip the quick guide' }));
    await user.keyboard('{Escape}');
    expect(panel()).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Help / quick guide' }));
    expect(localStorage.getItem(roleTrainingSeenKey('u-1'))).toBe('2');
  });

  it("draws the help button's mark as the info tips draw theirs", () => {
    render(<Harness userId="u-1" claims={rao} path="/log" />);
    const mark = screen.getByRole('button', { name: 'Help / quick guide' }).querySelector('[aria-hidden="true"]');
    expect(mark?.className).toBe('infotip-glyph');
  });

  it('shows the Home tips on the notification settings page, then the role tips', () => {
    render(<Harness userId="u-1" claims={{ roles: ['auditor'], deptScope: [] }} path="/settings/notifications" />);
    const region = screen.getByRole('region', { name: /Quick guide for supervisors and auditors/ });
    expect(within(region).getByRole('heading', { level: 3 }).textContent).toBe('On this page');
    const lists = within(region).getAllByRole('list');
    expect(
      lists.map((l) =>
        within(l)
          .getAllByRole('listitem')
          .map((li) => li.querySelector('strong')?.textContent),
      ),
    ).toEqual([
      ['Your dashboard at a glance', 'How you are alerted'],
      ['Watch the whole queue', 'Read any request end to end', 'Run the reports', 'Oversight, not action'],
    ]);
    expect(within(region).getByText('You have a read-only view across every request and report.')).toBeTruthy();
  });

  it('failing storage counts as not seen and dismissing still closes the panel', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    render(<Harness userId="u-1" claims={rao} path="/dashboard" />);
    expect(panel()).toBeTruthy();
    await act(async () => screen.getByRole('button', { name: 'Skip the quick guide' }).click());
    expect(panel()).toBeNull();
  });
});
