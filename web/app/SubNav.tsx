import { Link, useLocation } from 'react-router';
import type { NavSection } from './navigation';

export interface SubNavProps {
  section: NavSection;
}

/** The current section's sub-links; a single sub-link would only repeat the top link. */
export function SubNav({ section }: SubNavProps) {
  const { pathname } = useLocation();
  if (section.sub.length < 2) return null;
  return (
    <nav className="subnav" aria-label={`${section.label} sections`}>
      {section.sub.map((link) => {
        const active = pathname === link.to;
        return (
          <Link key={link.to} to={link.to} className={active ? 'active' : undefined} aria-current={active ? 'page' : undefined}>
            {link.label}
          </Link>
        );
      })}
    </nav>
  );
}
