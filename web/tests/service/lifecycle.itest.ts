// The request's lifecycle as the service holds it against a caller who skips the page:
// which statuses staff may set and who moves what, a department's records against its
// send-back and no-records answer, and an appeal logged and decided in one write each.
// Each row is one caller, one operation, one outcome.
import { execFileSync } from 'node:child_process';
import { beforeAll, describe, expect, it } from 'vitest';
import { bin, dataDir } from './harness';
import { graphqlAs, insertRow, roleToken, routedOrder } from './seed';

const T = 'tenant-lifecycle';
// department ids are the service's own across tenants
const POLICE = 'lifecycle-police';
const gql = (role: string, query: string, variables: Record<string, unknown> = {}) => graphqlAs(roleToken(T, role, POLICE), query, variables);

const refused = 'Not Authorized to access';
const MOVE = 'mutation ($r: ID!, $e: String!, $t: String!) { moveRequestStatus(requestId: $r, expectedStatus: $e, to: $t) }';
const ROUTE = `mutation ($r: ID!) { routeRequest(requestId: $r, deptId: "${POLICE}", sequence: 1) }`;
const AUTO = 'mutation ($r: ID!) { autoRouteRequest(requestId: $r) }';
const UNDO = 'mutation ($r: ID!) { undoAutoRoute(requestId: $r, routedByEventId: "none") }';
const TRANSITION =
  'mutation ($w: ID!, $e: String!, $t: String!, $n: Boolean, $s: String, $p: String, $b: String) { transitionWorkOrder(workOrderId: $w, expectedStatus: $e, to: $t, noResponsiveRecords: $n, whereSearchedAttestation: $s, recordsProvidedAttestation: $p, bounceReason: $b) }';

const request = (status: string) => insertRow(T, 'Request', { status, sourceText: 'Blotter', clockEventsJson: '[]' }).id;
/** A routed request whose work orders stand at the statuses given. */
const withOrders = (...statuses: string[]) => {
  const id = request('routed');
  statuses.forEach((status, i) => insertRow(T, 'WorkOrder', { requestId: id, deptId: `dept-${i}`, sequence: 1, status }));
  return id;
};
const move = (id: () => string, from: string, to: string) => () => ({ r: id(), e: from, t: to });

/** The police order of a fresh request at `status`, with one record attached to it. */
async function orderWithFile(status: 'routed' | 'in_progress'): Promise<string> {
  const id = request('routed');
  const order = (await routedOrder(T, id, POLICE, status)).id;
  insertRow(T, 'FileNode', { requestId: id, workOrderId: order, name: 'blotter.pdf', state: 'internal_pending_review' });
  return order;
}

beforeAll(() => {
  execFileSync(bin, ['tenant', 'add', '--data', dataDir, '--slug', T, '--name', 'Lifecycle Town']);
  insertRow(T, 'Department', { id: POLICE, name: 'Police', slug: 'police' });
});

describe('who moves a request where', () => {
  it.each<[string, string, string, () => Record<string, unknown>, string]>([
    // set by the service itself, never by hand
    ['intake-clerk', 'intake → deflected', MOVE, move(() => request('intake'), 'intake', 'deflected'), 'when its no-records letter is sent'],
    ['intake-clerk', 'assembling → responded', MOVE, move(() => request('assembling'), 'assembling', 'responded'), 'when its response letter is sent'],
    ['rao', 'responded → closed', MOVE, move(() => request('responded'), 'responded', 'closed'), 'when its release is delivered or its appeal window ends'],
    ['rao', 'intake → withdrawn', MOVE, move(() => request('intake'), 'intake', 'withdrawn'), 'A withdrawal is recorded as a clock event'],
    // routing and the move to routed answer every caller alike
    [
      'intake-clerk',
      'intake → routed',
      MOVE,
      move(() => request('intake'), 'intake', 'routed'),
      'Only a records access officer or an administrator may send a request to departments.',
    ],
    ['intake-clerk', 'routeRequest', ROUTE, () => ({ r: request('intake') }), refused],
    ['supervisor', 'intake → routed', MOVE, move(() => request('intake'), 'intake', 'routed'), refused],
    ['supervisor', 'routeRequest', ROUTE, () => ({ r: request('intake') }), refused],
    ['supervisor', 'autoRouteRequest', AUTO, () => ({ r: request('intake') }), refused],
    ['intake-clerk', 'autoRouteRequest', AUTO, () => ({ r: request('intake') }), refused],
    ['intake-clerk', 'undoAutoRoute', UNDO, () => ({ r: request('routed') }), refused],
    ['rao', 'routeRequest', ROUTE, () => ({ r: request('intake') }), ''],
    ['rao', 'intake → routed', MOVE, move(() => request('intake'), 'intake', 'routed'), ''],
    ['tenant-admin', 'routeRequest', ROUTE, () => ({ r: request('intake') }), ''],
    ['tenant-admin', 'intake → routed', MOVE, move(() => request('intake'), 'intake', 'routed'), ''],
    ['tenant-admin', 'autoRouteRequest', AUTO, () => ({ r: request('intake') }), ''],
    // the advance: the request page's roles, once every department has returned
    [
      'tenant-admin',
      'routed → assembling',
      MOVE,
      move(() => withOrders('returned'), 'routed', 'assembling'),
      'Only a records access officer or an intake clerk may advance a request to assembling.',
    ],
    [
      'rao',
      'routed → assembling, one order still out',
      MOVE,
      move(() => withOrders('returned', 'in_progress'), 'routed', 'assembling'),
      'Not every department has returned its records yet',
    ],
    [
      'rao',
      'routed → assembling, one order bounced',
      MOVE,
      move(() => withOrders('returned', 'bounced'), 'routed', 'assembling'),
      'Not every department has returned its records yet',
    ],
    ['intake-clerk', 'routed → assembling, never sent', MOVE, move(() => withOrders(), 'routed', 'assembling'), 'Not sent to any department yet'],
    ['intake-clerk', 'routed → assembling', MOVE, move(() => withOrders('returned', 'returned'), 'routed', 'assembling'), ''],
    ['rao', 'routed → assembling', MOVE, move(() => withOrders('returned'), 'routed', 'assembling'), ''],
  ])('%s: %s', async (role, _what, query, input, expected) => {
    const message = (await gql(role, query, input())).errors?.[0]?.message ?? '';
    if (expected === '') expect(message).toBe('');
    else expect(message).toContain(expected);
  });
});

describe("a department's records and its answer", () => {
  const noRecords =
    "Files are attached to this assignment, so it can't be returned as “We don't have these records”. Choose “These are all my records” instead.";
  const sendBack = "Files are attached to this assignment, so it can't be sent back as “This isn't for my department”.";
  it.each<[string, 'routed' | 'in_progress', Record<string, unknown>, string]>([
    ['send-back with a file', 'routed', { t: 'bounced', b: 'Public Works keeps these' }, sendBack],
    ['no records with a file', 'in_progress', { t: 'returned', n: true, s: 'Records room, 2020-2025' }, noRecords],
    ['all records with a file', 'in_progress', { t: 'returned', n: false, p: 'The one blotter page is attached.' }, ''],
  ])('dept-responder: %s', async (_what, status, args, expected) => {
    const order = await orderWithFile(status);
    const message = (await gql('dept-responder', TRANSITION, { w: order, e: status, ...args })).errors?.[0]?.message ?? '';
    expect(message).toBe(expected);
  });
});

describe('an appeal, logged and decided in one write each', () => {
  const CREATE = 'mutation ($i: CreateAppealInput!) { createAppeal(input: $i) { id status } }';
  const DECIDE = 'mutation ($i: UpdateAppealInput!) { updateAppeal(input: $i) { id status } }';
  const READ = 'query ($id: ID!) { getRequest(id: $id) { appealed clockVersion clockEventsJson } }';
  type Read = { appealed: boolean | null; clockVersion: number | null; clockEventsJson: string | null };

  it('logs the appeal with its receipt on the clock and the flag, and decides it once with its decision on the clock', async () => {
    const id = request('responded');
    const created = await gql('appeals-officer', CREATE, { i: { requestId: id, contested: 'fees', receivedAt: '2025-03-03' } });
    expect(created.errors).toBeUndefined();
    const appealId = (created.data?.['createAppeal'] as { id: string }).id;
    let read = (await gql('auditor', READ, { id })).data?.['getRequest'] as Read;
    expect(read.appealed).toBe(true);
    expect(read.clockVersion).toBe(1);
    expect(JSON.parse(read.clockEventsJson ?? '[]')).toEqual([{ type: 'appeal-received', date: '2025-03-03', appealId }]);

    const decision = { id: appealId, status: 'determined', determinationKind: 'affirmed', determinationReason: 'Exempt.', determinedAt: '2025-03-10' };
    expect((await gql('appeals-officer', DECIDE, { i: decision })).errors).toBeUndefined();
    read = (await gql('auditor', READ, { id })).data?.['getRequest'] as Read;
    expect(JSON.parse(read.clockEventsJson ?? '[]')).toContainEqual({ type: 'appeal-determined', date: '2025-03-10', determinationKind: 'affirmed', appealId });
    const again = await gql('rao', DECIDE, { i: { ...decision, determinationKind: 'reversed' } });
    expect(again.errors?.[0]?.message).toContain(`appeal ${appealId} is already decided`);
  });
});
