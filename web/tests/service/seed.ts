// Rows for the tests: requests and departments through the service's test-only command,
// work orders the way the triage page makes them (routeRequest), then moved on as their
// department would move them.
import { execFileSync } from 'node:child_process';
import { computeDeadlineClock } from '../../deadlines/clock';
import { ENGINE_PACK } from '../../deadlines/statutePack';
import { tenantBusinessCalendar } from '../../deadlines/tenantCalendar';
import { insertRow as insertStandInRow } from '../support/standIn.mjs';
import { dataDir, mintToken, serviceUrl } from './harness';

/** One row of `model` for `tenant` in the service under test. */
export function insertRow(tenant: string, model: string, fields: Record<string, unknown>): { id: string } {
  return { id: insertStandInRow(dataDir, tenant, model, fields) };
}

/**
 * A tenant of the test file's own, so the desk events its routing raises reach no other
 * file's listeners.
 */
export function ownTenant(slug: string, name = slug): string {
  const bin = process.env.LEDGROVE_SERVICE_BIN ?? '';
  execFileSync(bin, ['tenant', 'add', '--data', dataDir, '--slug', slug, '--name', name]);
  return slug;
}

export type GraphqlAnswer = { data?: Record<string, unknown> | null; errors?: { message: string }[] };

export async function graphqlAs(token: string, query: string, variables: Record<string, unknown> = {}): Promise<GraphqlAnswer> {
  const res = await fetch(`${serviceUrl}/graphql`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: token },
    body: JSON.stringify({ query, variables }),
  });
  return (await res.json()) as GraphqlAnswer;
}

/** A token for `role` in `tenant`; a department responder works for `dept` when one is named. */
export function roleToken(tenant: string, role: string, dept?: string): string {
  const scope = role === 'dept-responder' && dept !== undefined ? ['--dept-scope', dept] : [];
  return mintToken(tenant, `user-${role}`, ['--roles', role, ...scope]);
}

// Saturday 2025-03-01 at noon in New York: received Monday at opening in whichever US zone
// another test has just given the tenant, on the agency's default hours
const SATURDAY_NOON = computeDeadlineClock({ pack: ENGINE_PACK, calendar: tenantBusinessCalendar(null), arrival: { date: '2025-03-01', minutes: 720 } });

/** The `submitRequest` arguments of a request that arrived on Saturday 2025-03-01 at noon, as intake sends them. */
export function saturdayRequest(displayId: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    displayId,
    status: 'intake',
    requesterName: 'Pat Doe',
    requesterType: 'citizen',
    channel: 'email',
    sourceText: 'All budget records',
    arrivalAt: '2025-03-01T17:00:00.000Z',
    deemedReceiptDate: SATURDAY_NOON.deemedReceipt?.date,
    initialResponseDue: SATURDAY_NOON.initialResponseDue?.date,
    appealWindowEnds: SATURDAY_NOON.appealWindowEnds?.date,
    clockStateJson: JSON.stringify(SATURDAY_NOON),
    clockEventsJson: '[]',
    appealed: false,
    ...extra,
  };
}

const ROUTE = `mutation ($r: ID!, $d: ID!, $s: Int!) { routeRequest(requestId: $r, deptId: $d, sequence: $s) }`;
const MOVE = `mutation ($w: ID!, $e: String!, $t: String!) { transitionWorkOrder(workOrderId: $w, expectedStatus: $e, to: $t) }`;
const STEPS = ['routed', 'acknowledged', 'in_progress'] as const;

/**
 * A department's work order on the request, made by routing and moved on to `status`
 * by a records officer. The department row is made first when it is not there yet.
 */
export async function routedOrder(
  tenant: string,
  requestId: string,
  deptId: string,
  status: (typeof STEPS)[number] = 'routed',
  sequence = 1,
): Promise<{ id: string }> {
  const officer = mintToken(tenant, 'seed-officer', ['--roles', 'rao']);
  const known = await graphqlAs(officer, 'query ($id: ID!) { getDepartment(id: $id) { id } }', { id: deptId });
  if (!known.data?.['getDepartment']) insertRow(tenant, 'Department', { id: deptId, name: `Department ${deptId}`, slug: deptId });
  const routed = await graphqlAs(officer, ROUTE, { r: requestId, d: deptId, s: sequence });
  if (routed.errors?.length) throw new Error(`routeRequest: ${routed.errors[0]?.message}`);
  const id = (JSON.parse(String(routed.data?.['routeRequest'])) as { id: string }).id;
  for (let i = 1; i <= STEPS.indexOf(status); i++) {
    const moved = await graphqlAs(officer, MOVE, { w: id, e: STEPS[i - 1], t: STEPS[i] });
    if (moved.errors?.length) throw new Error(`transitionWorkOrder: ${moved.errors[0]?.message}`);
  }
  return { id };
}
