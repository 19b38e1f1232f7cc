import { useEffect, useState } from 'react';
import { agencyToday, DEFAULT_TIME_ZONE } from '../deadlines/timeZones';
import { loadTenantTimeZone } from './tenantCache';

/** The agency's zone, the default until the tenant is read (an unreadable tenant keeps it). */
export function useAgencyTimeZone(): string {
  const [zone, setZone] = useState(DEFAULT_TIME_ZONE);
  useEffect(() => {
    let live = true;
    loadTenantTimeZone().then(
      (read) => {
        if (live) setZone(read);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return zone;
}

/** Today on the agency's calendar, as of this render. */
export function useAgencyToday(): string {
  return agencyToday(useAgencyTimeZone());
}
