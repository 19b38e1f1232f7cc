import { useEffect, useState } from 'react';
import { capabilitiesFromRoles, loadSessionClaims, type Capabilities } from './claims';

/**
 * The signed-in user's capabilities for a page that any staff user may open by address:
 * undefined until the claims are read, none when they cannot be. The page offers its
 * writes by these; the service still decides every write.
 */
export function useCapabilities(): Capabilities | undefined {
  const [capabilities, setCapabilities] = useState<Capabilities | undefined>();
  useEffect(() => {
    let live = true;
    loadSessionClaims().then(
      (claims) => {
        if (live) setCapabilities(capabilitiesFromRoles(claims.roles));
      },
      () => {
        if (live) setCapabilities(capabilitiesFromRoles([]));
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return capabilities;
}
