// The administration lists as the screens use them: rows of the service mapped to the
// section shapes, null entries dropped, in the order each screen lists them.
import type { CoverageRule, Department, DeptRecord, Device, Membership } from '../../data/models.generated';
import type { AdminCoverage, AdminDept, AdminDevice, AdminInventoryRecord, AdminMember } from './sections';

const texts = (list: readonly (string | null)[] | null | undefined): string[] => (list ?? []).filter((v): v is string => typeof v === 'string');

const byText =
  <T>(key: (row: T) => string) =>
  (a: T, b: T): number => {
    const x = key(a);
    const y = key(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };

export function adminDepts(rows: readonly (Department | null)[]): AdminDept[] {
  return rows
    .filter((r): r is Department => r !== null)
    .map((r) => ({ id: r.id, name: r.name ?? '', slug: r.slug ?? '', intakeEmail: r.intakeEmail ?? null }))
    .sort(byText((d) => d.name));
}

export function adminMembers(rows: readonly (Membership | null)[]): AdminMember[] {
  return rows
    .filter((r): r is Membership => r !== null)
    .map((r) => ({
      id: r.id,
      userId: r.userId,
      email: r.email ?? '',
      displayName: r.displayName ?? '',
      roles: texts(r.roles),
      deptScope: texts(r.deptScope),
      status: r.status || 'active',
      emailNotifications: r.emailNotifications !== false,
      morningDigest: r.morningDigest === true,
    }))
    .sort(byText((m) => m.email));
}

export function adminInventory(rows: readonly (DeptRecord | null)[]): AdminInventoryRecord[] {
  return rows
    .filter((r): r is DeptRecord => r !== null)
    .map((r) => ({
      id: r.id,
      deptId: r.deptId,
      name: r.name ?? '',
      system: r.system ?? '',
      retention: r.retention ?? '',
      keywords: texts(r.keywords),
    }))
    .sort(byText((r) => r.name));
}

export function adminCoverage(rows: readonly (CoverageRule | null)[]): AdminCoverage[] {
  return rows
    .filter((r): r is CoverageRule => r !== null)
    .map((r) => ({ id: r.id, userId: r.userId, designeeUserId: r.designeeUserId, fromDate: r.fromDate, toDate: r.toDate }))
    .sort(byText((c) => c.fromDate));
}

export const DEVICE_FIELDS = ['id', 'label', 'registeredBy', 'installScope', 'distinctUsersSeen', 'lastSeen', 'revoked', 'revokedAt', 'revokedBy'] as const;

export function adminDevices(rows: readonly (Device | null)[]): AdminDevice[] {
  return rows
    .filter((r): r is Device => r !== null)
    .map((r) => {
      const device: AdminDevice = { id: r.id };
      for (const field of DEVICE_FIELDS) if (field !== 'id' && r[field] !== undefined) Object.assign(device, { [field]: r[field] });
      return device;
    });
}

/** Active members holding `rao` other than the signed-in user: who can take over a records officer's work. */
export function raoMembersOf(members: readonly AdminMember[], me: string | undefined): AdminMember[] {
  return members.filter((m) => m.status === 'active' && m.roles.includes('rao') && m.userId !== me);
}
