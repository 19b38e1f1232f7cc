import { render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it } from 'vitest';
import { NAV_SECTIONS, navSectionFor } from './navigation';
import { SubNav } from './SubNav';

describe('navSectionFor', () => {
  it.each([
    ['/dashboard', 'home'],
    ['/settings', 'home'],
    ['/settings/notifications', 'home'],
    ['/', 'home'],
    ['/nowhere', 'home'],
    ['/intake', 'intake'],
    ['/import', 'intake'],
    ['/triage', 'route'],
    ['/campaigns/c-1', 'route'],
    ['/respond', 'respond'],
    ['/responses', 'respond'],
    ['/review', 'review'],
    ['/review/inbox/box-9', 'review'],
    // a shared prefix of letters is not ownership
    ['/reviewer', 'home'],
    ['/release-notes', 'home'],
    ['/release', 'release'],
    ['/appeals/a-1', 'appeals'],
    ['/board-packet', 'reports'],
    ['/compliance', 'reports'],
    ['/log', 'requests'],
    ['/requests/r-1', 'requests'],
    ['/requests/r-1/timeline', 'requests'],
    ['/requesters/p-1', 'requests'],
    ['/admin', 'admin'],
    ['/setup', 'admin'],
    ['/storage', 'admin'],
    ['/Admin', 'home'],
  ])('%s -> %s', (path, id) => {
    expect(navSectionFor(path).id).toBe(id);
  });

  it('no two sections own the same prefix', () => {
    const owned = NAV_SECTIONS.flatMap((s) => s.paths);
    expect(new Set(owned).size).toBe(owned.length);
  });
});

function subNavAt(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <SubNav section={navSectionFor(path)} />
    </MemoryRouter>,
  );
}

describe('SubNav', () => {
  it.each<[string, string | null, string[], string | null]>([
    ['/import', 'Intake sections', ['New request', 'Import'], 'Import'],
    ['/admin', 'Admin sections', ['Setup', 'Settings', 'Storage'], 'Settings'],
    // inside a section but on no sub-link's own path: nothing is active
    ['/campaigns/c-1', 'Route sections', ['Queue', 'Campaigns'], null],
    ['/settings/notifications', null, [], null],
    ['/review', null, [], null],
    ['/requests/r-1', null, [], null],
  ])('%s', (path, name, links, active) => {
    subNavAt(path);
    if (name === null) {
      expect(screen.queryByRole('navigation')).toBeNull();
      return;
    }
    const nav = screen.getByRole('navigation', { name });
    expect(nav.className).toBe('subnav');
    const anchors = [...nav.querySelectorAll('a')];
    expect(anchors.map((a) => a.textContent)).toEqual(links);
    expect(anchors.filter((a) => a.classList.contains('active')).map((a) => a.textContent)).toEqual(active === null ? [] : [active]);
  });
});
