import type { ReactNode } from 'react';
import { ReadOnlyNotice } from '../kit';
import type { CapabilityFlag } from './claims';
import { useCapabilities } from './useCapabilities';

export interface CapabilityGateProps {
  /** The capability the page's work needs. */
  needs: CapabilityFlag;
  /** The page's frame class and heading, shown to everyone. */
  className: string;
  header: ReactNode;
  /** Said while the claims are read. */
  loading: string;
  /** Who does this work, told to a role that cannot. */
  readOnly: ReactNode;
  children: ReactNode;
}

/**
 * A page every staff user may open by address: its work (children) for a role that may do it,
 * else its heading and a read-only notice, so nothing the service would refuse is offered.
 */
export function CapabilityGate({ needs, className, header, loading, readOnly, children }: CapabilityGateProps) {
  const capabilities = useCapabilities();
  if (capabilities?.[needs] === true) return children;
  return (
    <div className={className}>
      {header}
      {capabilities === undefined ? <p role="status">{loading}</p> : <ReadOnlyNotice>{readOnly}</ReadOnlyNotice>}
    </div>
  );
}
