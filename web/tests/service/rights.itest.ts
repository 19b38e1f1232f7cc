// Who may write what through the generated model operations and the file doors, role by
// role, against the running service: each row is one caller, one operation, one outcome.
import { execFileSync } from 'node:child_process';
import { beforeAll, describe, expect, it } from 'vitest';
import { bin, dataDir } from './harness';
import { graphqlAs, insertRow, roleToken, routedOrder } from './seed';

const T = 'tenant-rights';
const gql = (role: string, query: string, variables: Record<string, unknown> = {}) => graphqlAs(roleToken(T, role, 'police'), query, variables);

const write = (op: string, type: string) => `mutation ($i: ${type}!) { ${op}(input: $i) { id } }`;

let request = '';
let otherRequest = '';
let policeOrder = '';
let policeFile = '';
let otherFile = '';
let department = '';

beforeAll(async () => {
  execFileSync(bin, ['tenant', 'add', '--data', dataDir, '--slug', T, '--name', 'Rights Town']);
  department = insertRow(T, 'Department', { id: 'police', name: 'Police', slug: 'police' }).id;
  for (const userId of ['a', 'b']) insertRow(T, 'Membership', { userId, roles: ['rao'] });
  request = insertRow(T, 'Request', { status: 'routed', sourceText: 'Blotter', clockEventsJson: '[]', appealed: false }).id;
  otherRequest = insertRow(T, 'Request', { status: 'routed', sourceText: 'Plow routes', clockEventsJson: '[]' }).id;
  // uploads land only in an order the department has started
  policeOrder = (await routedOrder(T, request, 'police', 'in_progress')).id;
  await routedOrder(T, otherRequest, 'dpw');
  policeFile = insertRow(T, 'FileNode', { requestId: request, workOrderId: policeOrder, name: 'a.pdf', state: 'cleared' }).id;
  otherFile = insertRow(T, 'FileNode', { requestId: otherRequest, name: 'b.pdf', state: 'cleared' }).id;
});

describe('rights of the plain model operations and the file doors', () => {
  const refused = 'Not Authorized to access';
  const fee = () => ({ requestId: request, amountCents: 250, status: 'pending', lineItemsJson: '[]' });
  const appeal = () => ({ requestId: request, contested: 'denial', receivedAt: '2025-03-03', status: 'received' });
  const cover = { userId: 'a', designeeUserId: 'b', fromDate: '2025-04-01', toDate: '2025-04-04' };
  const block = { title: 'Referral', body: 'Ask the county.', category: 'referral', active: true };
  const newRequest = { displayId: 'REQ-2025-0101', status: 'closed', legalHold: true, clockVersion: 7, sourceText: 'x' };
  // the rows exist only once beforeAll ran: these documents are written when the case runs
  const file = (id: () => string) => () => `mutation { getFileRenderUrl(fileNodeId: "${id()}", renderKind: "download") }`;
  const upload = (req: () => string, order?: () => string) => () =>
    `mutation { createFileNode(requestId: "${req()}", ${order ? `workOrderId: "${order()}", ` : ''}name: "c.pdf", size: 3) { id } }`;

  it.each<[string, string, string | (() => string), () => Record<string, unknown>, string]>([
    ['auditor', 'createFee', write('createFee', 'CreateFeeInput'), fee, refused],
    ['dept-responder', 'createFee', write('createFee', 'CreateFeeInput'), fee, refused],
    ['rao', 'createFee', write('createFee', 'CreateFeeInput'), fee, ''],
    ['auditor', 'createAppeal', write('createAppeal', 'CreateAppealInput'), appeal, refused],
    ['dept-responder', 'createAppeal', write('createAppeal', 'CreateAppealInput'), appeal, refused],
    ['appeals-officer', 'createAppeal', write('createAppeal', 'CreateAppealInput'), appeal, ''],
    [
      'appeals-officer',
      'createAppeal decided',
      write('createAppeal', 'CreateAppealInput'),
      () => ({ ...appeal(), status: 'determined' }),
      'a new appeal is received',
    ],
    ['dept-responder', 'createCoverageRule', write('createCoverageRule', 'CreateCoverageRuleInput'), () => cover, refused],
    ['tenant-admin', 'createCoverageRule', write('createCoverageRule', 'CreateCoverageRuleInput'), () => cover, ''],
    ['auditor', 'createDeptRecord', write('createDeptRecord', 'CreateDeptRecordInput'), () => ({ deptId: department, name: 'Blotter' }), refused],
    ['tenant-admin', 'createDeptRecord', write('createDeptRecord', 'CreateDeptRecordInput'), () => ({ deptId: department, name: 'Blotter' }), ''],
    ['dept-responder', 'createCannedResponse', write('createCannedResponse', 'CreateCannedResponseInput'), () => block, ''],
    ['tenant-admin', 'createCannedResponse', write('createCannedResponse', 'CreateCannedResponseInput'), () => block, refused],
    ['auditor', 'createCannedResponse', write('createCannedResponse', 'CreateCannedResponseInput'), () => block, refused],
    ['rao', 'createCannedResponse', write('createCannedResponse', 'CreateCannedResponseInput'), () => block, ''],
    ['dept-responder', 'updateDepartment', write('updateDepartment', 'UpdateDepartmentInput'), () => ({ id: department, name: 'Cops' }), refused],
    ['tenant-admin', 'updateDepartment', write('updateDepartment', 'UpdateDepartmentInput'), () => ({ id: department, name: 'Police Dept' }), ''],
    ['auditor', 'createRequest', write('createRequest', 'CreateRequestInput'), () => newRequest, refused],
    ['rao', 'createRequest', write('createRequest', 'CreateRequestInput'), () => newRequest, refused],
    ['tenant-admin', 'createRequest', write('createRequest', 'CreateRequestInput'), () => newRequest, refused],
    ['rao', 'updateTenant', write('updateTenant', 'UpdateTenantInput'), () => ({ id: T, timezone: 'America/Chicago' }), refused],
    ['auditor', 'updateTenant', write('updateTenant', 'UpdateTenantInput'), () => ({ id: T, requireMfa: false }), refused],
    ['tenant-admin', 'updateTenant', write('updateTenant', 'UpdateTenantInput'), () => ({ id: T, timezone: 'America/Chicago' }), ''],
    [
      'tenant-admin',
      'updateTenant portalSlug',
      write('updateTenant', 'UpdateTenantInput'),
      () => ({ id: T, portalSlug: 'tenant-b' }),
      'field portalSlug of Tenant',
    ],
    ['tenant-admin', 'updateTenant legalHold', write('updateTenant', 'UpdateTenantInput'), () => ({ id: T, legalHold: true }), 'field legalHold of Tenant'],
    [
      'tenant-admin',
      'updateTenant aiConfigJson',
      write('updateTenant', 'UpdateTenantInput'),
      () => ({ id: T, aiConfigJson: '{"v":1}' }),
      'field aiConfigJson of Tenant',
    ],
    [
      'tenant-admin',
      'updateTenant byoBucket',
      write('updateTenant', 'UpdateTenantInput'),
      () => ({ id: T, byoBucket: 'elsewhere' }),
      'field byoBucket of Tenant',
    ],
    [
      'rao',
      'updateRequest assignedRao',
      write('updateRequest', 'UpdateRequestInput'),
      () => ({ id: request, assignedRao: 'me' }),
      'field assignedRao of Request',
    ],
    [
      'rao',
      'updateRequest arrivalAt',
      write('updateRequest', 'UpdateRequestInput'),
      () => ({ id: request, arrivalAt: '2020-01-01T00:00:00Z' }),
      'field arrivalAt of Request',
    ],
    [
      'rao',
      'updateRequest campaignGroupId',
      write('updateRequest', 'UpdateRequestInput'),
      () => ({ id: request, campaignGroupId: 'g1' }),
      'field campaignGroupId of Request',
    ],
    [
      'rao',
      'updateRequest clockVersion',
      write('updateRequest', 'UpdateRequestInput'),
      () => ({ id: request, clockVersion: 9 }),
      'changed only through its own operation',
    ],
    ['dept-responder', 'updateRequest appealed', write('updateRequest', 'UpdateRequestInput'), () => ({ id: request, appealed: true }), refused],
    ['rao', 'updateRequest appealed', write('updateRequest', 'UpdateRequestInput'), () => ({ id: request, appealed: true }), ''],
    [
      'rao',
      'updateRequest unappealed',
      write('updateRequest', 'UpdateRequestInput'),
      () => ({ id: request, appealed: false }),
      'appealed can only be set to true',
    ],
    ['dept-responder', "another department's file", file(() => otherFile), () => ({}), refused],
    ['dept-responder', "own department's file", file(() => policeFile), () => ({}), 'no stored bytes'],
    ['auditor', 'a file download', file(() => policeFile), () => ({}), refused],
    ['dept-responder', 'upload outside a work order', upload(() => otherRequest), () => ({}), refused],
    ['dept-responder', "upload into another department's order", upload(() => request, undefined), () => ({}), refused],
    [
      'dept-responder',
      'upload into own order',
      upload(
        () => request,
        () => policeOrder,
      ),
      () => ({}),
      '',
    ],
    [
      'auditor',
      'upload',
      upload(
        () => request,
        () => policeOrder,
      ),
      () => ({}),
      refused,
    ],
    ['reviewer', 'allocateDisplayId', 'mutation { allocateDisplayId(year: "2025") }', () => ({}), refused],
    ['reviewer', 'allocateDisplayIds', 'mutation { allocateDisplayIds(year: "2025", count: 5) }', () => ({}), refused],
    ['auditor', 'listRequests', '{ listRequests { items { id } } }', () => ({}), ''],
  ])('%s: %s', async (role, _what, query, input, expected) => {
    const answer = await gql(role, typeof query === 'function' ? query() : query, { i: input() });
    const message = answer.errors?.[0]?.message ?? '';
    if (expected === '') expect(message).toBe('');
    else expect(message).toContain(expected);
  });

  it('writes the appeal flag and leaves the request as it was otherwise; the trail counts the appeal, not the flag', async () => {
    const events = await gql('auditor', `{ listEventsByRequest(requestId: "${request}") { items { type actor } } }`);
    const list = (events.data?.listEventsByRequest as { items: { type: string; actor: string }[] }).items;
    expect(list.filter((e) => e.type === 'appeal.received')).toEqual([{ type: 'appeal.received', actor: 'user:user-appeals-officer' }]);
    const row = await gql('auditor', `{ getRequest(id: "${request}") { appealed assignedRao arrivalAt clockVersion } }`);
    // the appeal's receipt went on the clock with it, one version
    expect(row.data?.getRequest).toEqual({ appealed: true, assignedRao: null, arrivalAt: null, clockVersion: 1 });
  });
});
