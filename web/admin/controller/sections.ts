// What the administration controller shares with its section slices (departments and
// inventory, members and devices, turnover and cover, the tenant export): the loaded
// lists, the per-section busy counters and the one shape every section action has.
import { useCallback, useMemo, useState } from 'react';
import type { Device, Tenant } from '../../data/models.generated';
import { friendlyError } from '../../kit/errors';

export const ADMIN_SECTION_KEYS = ['departments', 'users', 'turnover', 'coverage', 'devices'] as const;
export type AdminSectionKey = (typeof ADMIN_SECTION_KEYS)[number];

export interface AdminDept {
  id: string;
  name: string;
  slug: string;
  intakeEmail: string | null;
}

export interface AdminMember {
  id: string;
  userId: string;
  email: string;
  displayName: string;
  roles: string[];
  deptScope: string[];
  status: string;
  emailNotifications: boolean;
  morningDigest: boolean;
}

export interface AdminInventoryRecord {
  id: string;
  deptId: string;
  name: string;
  system: string;
  retention: string;
  keywords: string[];
}

export interface AdminCoverage {
  id: string;
  userId: string;
  designeeUserId: string;
  fromDate: string;
  toDate: string;
}

export type AdminDevice = Pick<
  Device,
  'id' | 'label' | 'registeredBy' | 'installScope' | 'distinctUsersSeen' | 'lastSeen' | 'revoked' | 'revokedAt' | 'revokedBy'
>;

/** The lists the controller loads, each replaced whole on every load. */
export interface AdminLists {
  depts: AdminDept[];
  members: AdminMember[];
  inventory: AdminInventoryRecord[];
  coverage: AdminCoverage[];
  devices: AdminDevice[];
  tenant: Tenant | null;
  /** the signed-in user's username, unset when it could not be read */
  me: string | undefined;
  /** active members holding `rao` who are not `me` */
  raoMembers: AdminMember[];
}

export interface SectionActionOptions {
  /** the message when the service answers an error list without one */
  fallback: string;
  /** the notice shown after a success; the notice is cleared at the start only when set */
  notice?: string;
  /** the place in the section the action started (a row), where its refusal and notice are said */
  at?: string;
}

/** One section action: counter up, error (and notice) cleared, call, notice, reload, counter down. */
export type RunSectionAction = (section: AdminSectionKey, call: () => Promise<void>, options: SectionActionOptions) => Promise<boolean>;

/** What a section slice is given by the controller. */
export interface SectionHost {
  busy: Readonly<Record<AdminSectionKey, boolean>>;
  run: RunSectionAction;
  lists: AdminLists;
  /** `at`: the place in the section the message belongs to (a row); none for the section's own */
  setError: (message: string | null, at?: string) => void;
  setNotice: (message: string | null, at?: string) => void;
}

/**
 * The controller's per-section busy counters and the section action runner. `call` raises
 * the service's first error itself (`raiseOnErrors(result, options.fallback)`); a thrown
 * failure becomes the page error through `friendlyError`.
 */
export function useSectionActions(
  reload: () => Promise<void>,
  setError: (message: string | null, at?: string) => void,
  setNotice: (message: string | null, at?: string) => void,
): { busy: Readonly<Record<AdminSectionKey, boolean>>; run: RunSectionAction } {
  const [counters, setCounters] = useState<Record<AdminSectionKey, number>>(() => ({
    departments: 0,
    users: 0,
    turnover: 0,
    coverage: 0,
    devices: 0,
  }));
  const bump = useCallback((section: AdminSectionKey, step: number) => setCounters((current) => ({ ...current, [section]: current[section] + step })), []);
  const run = useCallback<RunSectionAction>(
    async (section, call, options) => {
      bump(section, 1);
      setError(null);
      if (options.notice !== undefined) setNotice(null);
      try {
        await call();
        if (options.notice !== undefined) setNotice(options.notice, options.at);
        await reload();
        return true;
      } catch (failure) {
        setError(friendlyError(failure), options.at);
        return false;
      } finally {
        bump(section, -1);
      }
    },
    [bump, reload, setError, setNotice],
  );
  const busy = useMemo(() => Object.fromEntries(ADMIN_SECTION_KEYS.map((key) => [key, counters[key] > 0])) as Record<AdminSectionKey, boolean>, [counters]);
  return { busy, run };
}
