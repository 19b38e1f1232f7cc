// What the first screen after sign-in reads: the rows of the requests it lists, each department's
// open work, the departments, the fees owed and, for a records officer, who is still a member.
import { dataClient, listAll } from '../data/dataClient';
import { earlyRead } from '../data/earlyRead';
import { currentUsername } from '../data/directories';
import type { Fee } from '../data/models.generated';
import { listDeskRows, listOpenWorkByDepartment, type OpenWork } from '../data/requestRows';
import { loadTenant, tenantBusinessCalendar } from '../data/tenantCache';
import type { BusinessCalendar } from '../deadlines/calendar';
import type { DeadlineRequestSummary } from '../deadlines/rollup';
import { isOnlyReviewer, loadSessionClaims } from '../session/claims';
import { deadlineSummaryOf, openingScope, type TodayScope } from './today';

export interface LoadedDesk {
  username?: string;
  onlyReviewer: boolean;
  openingScope: TodayScope;
  /** A records officer's: the user ids of members who have not left, whose requests stay theirs. */
  officer?: { liveOwners: ReadonlySet<string> };
  requests: DeadlineRequestSummary[];
  openWork: OpenWork[];
  departments: { id: string; name?: string | null }[];
  fees: Pick<Fee, 'status' | 'amountCents'>[];
  calendar: BusinessCalendar;
}

export async function loadDesk(): Promise<LoadedDesk> {
  const client = dataClient();
  // the long lists start at once: only the fees and the members wait for the claims
  const lists = Promise.all([
    listDeskRows().then((rows) => rows.map(deadlineSummaryOf)),
    listOpenWorkByDepartment(),
    listAll((page) => client.models.Department.list({ ...page, selectionSet: ['id', 'name'] })),
    loadTenant(),
  ]);
  // a failure is reported once, by the await below
  lists.catch(() => undefined);
  const [claims, username] = await Promise.all([loadSessionClaims(), currentUsername()]);
  const tenantId = claims.tenantId;
  const officer = claims.roles.includes('rao');
  const [[requests, openWork, departments, tenant], fees, members] = await Promise.all([
    lists,
    tenantId === undefined
      ? Promise.resolve([])
      : listAll((page) => client.models.Fee.listFeesByTenant({ tenantId }, { ...page, selectionSet: ['status', 'amountCents'] })),
    officer ? listAll((page) => client.models.Membership.list({ ...page, selectionSet: ['userId', 'status'] })) : Promise.resolve([]),
  ]);
  const liveOwners = new Set(members.filter((m) => m.status !== 'deactivated').map((m) => m.userId ?? ''));
  return {
    ...(username === undefined ? {} : { username }),
    ...(officer ? { officer: { liveOwners } } : {}),
    onlyReviewer: isOnlyReviewer(claims),
    openingScope: openingScope(claims.roles),
    requests,
    openWork,
    departments,
    fees,
    calendar: tenantBusinessCalendar(tenant),
  };
}

/** Today's read, started beside the session check where Today is opened by its address. */
export const deskRead = earlyRead<never, LoadedDesk>(() => loadDesk());
