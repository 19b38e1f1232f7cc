// What a request's timeline reads: the request with its work orders, audit entries,
// appeals and letters, laid out against the agency's calendar.
import { dataClient, listAll, raiseOnErrors } from '../data/dataClient';
import { loadDepartmentNames } from '../data/directories';
import type { Appeal, Request } from '../data/models.generated';
import { loadTenant, loadTenantTimeZone, tenantBusinessCalendar } from '../data/tenantCache';
import { agencyToday } from '../deadlines/timeZones';
import { parseClockEvents, parseClockState } from './clockWrite';
import { relationPages, type RequestRelations } from './requestPageData';
import { buildTimeline, type Timeline, type TimelineEvent, type TimelineLetter, type TimelineWorkOrder } from './timeline';

export interface TimelineLoad {
  notFound: boolean;
  displayId?: string;
  requestId?: string;
  timeline?: Timeline;
  today?: string;
}

export async function loadTimeline(id: string): Promise<TimelineLoad> {
  const client = dataClient();
  const [got, departmentNames, tenant, zone] = await Promise.all([
    client.models.Request.get({ id }),
    loadDepartmentNames(),
    loadTenant(),
    loadTenantTimeZone(),
  ]);
  raiseOnErrors(got, 'request failed');
  const request = got.data as (Request & RequestRelations) | null | undefined;
  if (!request) return { notFound: true };
  const workOrders = await relationPages<TimelineWorkOrder>(request.workOrders?.bind(request), 'work orders failed');
  const [events, appeals, letters] = await Promise.all([
    listAll<TimelineEvent>((page) => client.models.Event.listEventsByRequest({ requestId: id }, { ...page, selectionSet: ['type', 'occurredAt'] })),
    (async (): Promise<Appeal[]> => {
      if (!request.appeals) return [];
      const res = await request.appeals();
      raiseOnErrors(res, 'appeals failed');
      return res.data ?? [];
    })(),
    listAll<TimelineLetter>((page) => client.models.Letter.list({ ...page, filter: { requestId: { eq: id } }, selectionSet: ['sentAt', 'kind', 'subject'] })),
  ]);
  const today = agencyToday(zone);
  const timeline = buildTimeline({
    request,
    state: parseClockState(request.clockStateJson),
    clockEvents: parseClockEvents(request.clockEventsJson),
    workOrders,
    events,
    appeals,
    letters,
    departmentNames,
    calendar: tenantBusinessCalendar(tenant),
    zone,
    today,
  });
  return { notFound: false, displayId: request.displayId || request.id, requestId: request.id, timeline, today };
}
