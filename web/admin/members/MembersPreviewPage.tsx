// Temporary: the members, devices, coverage and turnover sections on a page of their
// own, with just enough list loading, until the administration page hosts them.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { dataClient, listAll } from '../../data/dataClient';
import { currentUsername } from '../../data/directories';
import { loadTenant, tenantBusinessCalendar } from '../../data/tenantCache';
import { todayLocalYmd } from '../../deadlines/calendar';
import { buildDeadlineItems, countLights, loadRequestsForDeadlines, type DeadlineItem } from '../../deadlines/rollup';
import { Banner, StepHeader } from '../../kit';
import { friendlyError } from '../../kit/errors';
import { useSectionActions, type AdminLists, type SectionHost } from '../controller/sections';
import { CoverageSection, DevicesSection, TurnoverSection, UsersSection, type TurnoverController } from './MembersSections';
import { useMembersSlice } from './useMembersSlice';

const DEVICE_FIELDS = ['id', 'label', 'registeredBy', 'installScope', 'distinctUsersSeen', 'lastSeen', 'revoked', 'revokedAt', 'revokedBy'] as const;
const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

const EMPTY: AdminLists = { depts: [], members: [], inventory: [], coverage: [], devices: [], tenant: null, me: undefined, raoMembers: [] };

async function loadLists(): Promise<{ lists: AdminLists; openItems: DeadlineItem[] }> {
  const client = dataClient();
  const [depts, members, coverage, devices, tenant, requests, me] = await Promise.all([
    listAll((page) => client.models.Department.list(page)),
    listAll((page) => client.models.Membership.list(page)),
    listAll((page) => client.models.CoverageRule.list(page)),
    listAll((page) => client.models.Device.list({ ...page, selectionSet: DEVICE_FIELDS })),
    loadTenant(),
    loadRequestsForDeadlines(() => listAll((page) => client.models.Request.list(page))),
    currentUsername(),
  ]);
  const mappedMembers = members
    .map((m) => ({
      id: m.id,
      userId: m.userId,
      email: m.email ?? '',
      displayName: m.displayName ?? '',
      roles: (m.roles ?? []).filter((r): r is string => r != null),
      deptScope: (m.deptScope ?? []).filter((d): d is string => d != null),
      status: m.status ?? 'active',
      emailNotifications: m.emailNotifications !== false,
      morningDigest: m.morningDigest === true,
    }))
    .sort((a, b) => byText(a.email, b.email));
  const lists: AdminLists = {
    depts: depts.map((d) => ({ id: d.id, name: d.name ?? '', slug: d.slug ?? '', intakeEmail: d.intakeEmail ?? null })).sort((a, b) => byText(a.name, b.name)),
    members: mappedMembers,
    inventory: [],
    coverage: coverage
      .map((r) => ({ id: r.id, userId: r.userId, designeeUserId: r.designeeUserId, fromDate: r.fromDate, toDate: r.toDate }))
      .sort((a, b) => byText(a.fromDate, b.fromDate)),
    devices,
    tenant,
    me,
    raoMembers: mappedMembers.filter((m) => m.status === 'active' && m.roles.includes('rao') && m.userId !== me),
  };
  return { lists, openItems: buildDeadlineItems(requests, tenantBusinessCalendar(tenant), todayLocalYmd(new Date())) };
}

export function MembersPreviewPage() {
  const [lists, setLists] = useState<AdminLists>(EMPTY);
  const [openItems, setOpenItems] = useState<DeadlineItem[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const reload = useCallback(async () => {
    try {
      const loaded = await loadLists();
      setLists(loaded.lists);
      setOpenItems(loaded.openItems);
    } catch (failure) {
      setError(friendlyError(failure));
    }
  }, []);
  useEffect(() => {
    void reload();
  }, [reload]);
  const { busy, run } = useSectionActions(reload, setError, setNotice);
  const host: SectionHost = useMemo(() => ({ busy, run, lists, setError, setNotice }), [busy, run, lists]);
  const slice = useMembersSlice(host, openItems);
  const ctl: TurnoverController = { ...slice, ...lists, busy, openItems, openCounts: countLights(openItems) };
  return (
    <div className="am-section">
      <StepHeader title="People and devices" />
      {error !== null && (
        <Banner tone="over" title="Something went wrong">
          {error}
        </Banner>
      )}
      {notice !== null && <Banner tone="info">{notice}</Banner>}
      <UsersSection ctl={ctl} />
      <DevicesSection ctl={ctl} />
      <CoverageSection ctl={ctl} />
      <TurnoverSection ctl={ctl} />
    </div>
  );
}
