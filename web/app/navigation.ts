import type { Capabilities } from '../session/claims';

export type NavGate = 'intake' | 'route' | 'respond' | 'review' | 'release' | 'admin';

export interface NavLink {
  to: string;
  label: string;
}

export interface NavSection {
  id: string;
  label: string;
  to: string;
  /** Path prefixes the section owns (the path itself or the prefix followed by "/"). */
  paths: readonly string[];
  sub: readonly NavLink[];
  gate?: NavGate;
}

export const HOME_SECTION: NavSection = { id: 'home', label: 'Home', to: '/dashboard', paths: ['/dashboard', '/settings'], sub: [] };

export const NAV_SECTIONS: readonly NavSection[] = [
  HOME_SECTION,
  {
    id: 'intake',
    label: 'Intake',
    to: '/intake',
    paths: ['/intake', '/import'],
    sub: [
      { to: '/intake', label: 'New request' },
      { to: '/import', label: 'Import' },
    ],
    gate: 'intake',
  },
  {
    id: 'route',
    label: 'Route',
    to: '/triage',
    paths: ['/triage', '/campaigns'],
    sub: [
      { to: '/triage', label: 'Queue' },
      { to: '/campaigns', label: 'Campaigns' },
    ],
    gate: 'route',
  },
  {
    id: 'respond',
    label: 'Respond',
    to: '/respond',
    paths: ['/respond', '/responses'],
    sub: [
      { to: '/respond', label: 'Workspace' },
      { to: '/responses', label: 'Canned responses' },
    ],
    gate: 'respond',
  },
  { id: 'review', label: 'Review', to: '/review', paths: ['/review'], sub: [{ to: '/review', label: 'Queue' }], gate: 'review' },
  {
    id: 'release',
    label: 'Release',
    to: '/release',
    paths: ['/release'],
    sub: [{ to: '/release', label: 'Release queue' }],
    gate: 'release',
  },
  { id: 'appeals', label: 'Appeals', to: '/appeals', paths: ['/appeals'], sub: [] },
  {
    id: 'reports',
    label: 'Reports',
    to: '/board-packet',
    paths: ['/board-packet', '/compliance'],
    sub: [
      { to: '/board-packet', label: 'Board packet' },
      { to: '/compliance', label: 'Compliance scorecard' },
    ],
  },
  { id: 'requests', label: 'Requests', to: '/log', paths: ['/log', '/requests', '/requesters'], sub: [] },
  {
    id: 'admin',
    label: 'Admin',
    to: '/admin',
    paths: ['/admin', '/setup', '/storage'],
    sub: [
      { to: '/setup', label: 'Setup' },
      { to: '/admin', label: 'Settings' },
      { to: '/storage', label: 'Storage' },
    ],
    gate: 'admin',
  },
];

/** The section owning a path: the longest owned prefix wins, ties keep the earlier section. */
export function navSectionFor(path: string): NavSection {
  let best = HOME_SECTION;
  let bestLength = -1;
  for (const section of NAV_SECTIONS) {
    for (const prefix of section.paths) {
      const owns = path === prefix || path.startsWith(`${prefix}/`);
      if (owns && prefix.length > bestLength) {
        best = section;
        bestLength = prefix.length;
      }
    }
  }
  return best;
}

const GATE_FLAG: Readonly<Record<NavGate, keyof Capabilities>> = {
  intake: 'canIntake',
  route: 'canRoute',
  respond: 'canRespond',
  review: 'canReview',
  release: 'canRelease',
  admin: 'canAdmin',
};

/** Navigation only shapes the page; the service decides what each user may read or change. */
export function isSectionAllowed(section: NavSection, capabilities: Capabilities): boolean {
  return section.gate === undefined || capabilities[GATE_FLAG[section.gate]];
}

export function allowedSections(capabilities: Capabilities): NavSection[] {
  return NAV_SECTIONS.filter((section) => isSectionAllowed(section, capabilities));
}
