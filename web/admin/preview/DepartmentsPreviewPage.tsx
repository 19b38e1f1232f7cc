// TEMPORARY: shows the departments and export sections on a page of their own until the
// administration controller takes them into its rail.
import { useCallback, useEffect, useState } from 'react';
import { dataClient, listAll } from '../../data/dataClient';
import type { Department, DeptRecord, Membership, Tenant } from '../../data/models.generated';
import { Banner, StepHeader } from '../../kit';
import { friendlyError } from '../../kit/errors';
import type { AdminLists } from '../controller/sections';
import { useSectionActions } from '../controller/sections';
import { DepartmentsCard } from '../departments/DepartmentsCard';
import { useDepartmentsSlice } from '../departments/useDepartmentsSlice';
import { ExportsCard } from '../export/ExportsCard';
import { useExportSlice } from '../export/useExportSlice';

const EMPTY_LISTS: AdminLists = {
  depts: [],
  members: [],
  inventory: [],
  coverage: [],
  devices: [],
  tenant: null,
  me: undefined,
  raoMembers: [],
};

const byText = (a: string, b: string) => a.localeCompare(b);

async function loadLists(): Promise<{ lists: AdminLists; failure?: unknown }> {
  const models = dataClient().models;
  const settled = await Promise.allSettled([
    listAll<Department>((page) => models.Department.list(page)),
    listAll<DeptRecord>((page) => models.DeptRecord.list(page)),
    listAll<Membership>((page) => models.Membership.list(page)),
    listAll<Tenant>((page) => models.Tenant.list(page)),
  ] as const);
  const value = <T,>(s: PromiseSettledResult<T[]>): T[] => (s.status === 'fulfilled' ? s.value : []);
  const [depts, records, members, tenants] = [value(settled[0]), value(settled[1]), value(settled[2]), value(settled[3])];
  const failed = settled.find((s) => s.status === 'rejected');
  return {
    lists: {
      ...EMPTY_LISTS,
      depts: depts
        .map((d) => ({ id: d.id, name: d.name ?? '', slug: d.slug ?? '', intakeEmail: d.intakeEmail ?? null }))
        .sort((a, b) => byText(a.name, b.name)),
      inventory: records
        .map((r) => ({
          id: r.id,
          deptId: r.deptId,
          name: r.name ?? '',
          system: r.system ?? '',
          retention: r.retention ?? '',
          keywords: (r.keywords ?? []).filter((k): k is string => k !== null),
        }))
        .sort((a, b) => byText(a.name, b.name)),
      members: members
        .map((m) => ({
          id: m.id,
          userId: m.userId ?? '',
          email: m.email ?? '',
          displayName: m.displayName ?? '',
          roles: (m.roles ?? []).filter((r): r is string => r !== null),
          deptScope: (m.deptScope ?? []).filter((r): r is string => r !== null),
          status: m.status ?? 'active',
          emailNotifications: m.emailNotifications !== false,
          morningDigest: m.morningDigest === true,
        }))
        .sort((a, b) => byText(a.email, b.email)),
      tenant: tenants[0] ?? null,
    },
    ...(failed?.status === 'rejected' ? { failure: failed.reason as unknown } : {}),
  };
}

export function DepartmentsPreviewPage() {
  const [lists, setLists] = useState<AdminLists>(EMPTY_LISTS);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const reload = useCallback(async () => {
    const { lists: loaded, failure } = await loadLists();
    setLists(loaded);
    if (failure !== undefined) setError(friendlyError(failure));
  }, []);
  useEffect(() => {
    void reload();
  }, [reload]);
  const { busy, run } = useSectionActions(reload, setError, setNotice);
  const host = { busy, run, lists, setError, setNotice };
  const departments = useDepartmentsSlice(host);
  const exports = useExportSlice(host);
  return (
    <div className="page stack">
      <StepHeader title="Departments and exports" />
      {error !== null && (
        <Banner tone="over" icon="⚠" title="Something went wrong">
          {error}
        </Banner>
      )}
      {notice !== null && <Banner tone="info">{notice}</Banner>}
      <DepartmentsCard ctl={{ ...departments, depts: lists.depts, inventory: lists.inventory, busy }} />
      <ExportsCard ctl={exports} />
    </div>
  );
}
