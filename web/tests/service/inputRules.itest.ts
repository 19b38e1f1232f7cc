// The input rules the pages show, met by a caller who skips the pages: each row is one
// caller, one operation, and the text the service answers with (the page's own words).
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { bin, dataDir, mintToken, outputs, serviceUrl } from './harness';
import { graphqlAs, insertRow, routedOrder, saturdayRequest, type GraphqlAnswer } from './seed';

const T = 'tenant-inputs';
const token = (role: string) => mintToken(T, `user-${role}`, ['--roles', role]);

const FIELDS = {
  v: 1,
  fields: [
    {
      key: 'case_no',
      label: 'Case number',
      type: 'text',
      required: true,
      pattern: '^[A-Z]-\\d+$',
      patternError: 'Enter a case number such as A-1',
      enabled: true,
      order: 0,
    },
    { key: 'consent', label: 'Consent', type: 'checkbox', required: true, enabled: true, order: 1 },
  ],
};

let reference = 300;
const newRequest = (customFieldsJson?: unknown) =>
  saturdayRequest(`REQ-2025-0${++reference}`, customFieldsJson === undefined ? {} : { customFieldsJson: JSON.stringify(customFieldsJson) });
const SUBMIT = `mutation ($displayId: String!, $status: String!, $requesterName: String!, $requesterType: String!, $channel: String!,
  $sourceText: String!, $arrivalAt: AWSDateTime!, $deemedReceiptDate: AWSDate, $initialResponseDue: AWSDate, $appealWindowEnds: AWSDate,
  $clockStateJson: AWSJSON!, $clockEventsJson: AWSJSON!, $appealed: Boolean!, $customFieldsJson: AWSJSON) {
  submitRequest(displayId: $displayId, status: $status, requesterName: $requesterName, requesterType: $requesterType, channel: $channel,
    sourceText: $sourceText, arrivalAt: $arrivalAt, deemedReceiptDate: $deemedReceiptDate, initialResponseDue: $initialResponseDue,
    appealWindowEnds: $appealWindowEnds, clockStateJson: $clockStateJson, clockEventsJson: $clockEventsJson, appealed: $appealed,
    customFieldsJson: $customFieldsJson) { id } }`;

const PUBLIC = `mutation ($slug: String, $n: String!, $s: String!, $c: AWSJSON, $t: String!) {
  submitPublicRequest(slug: $slug, requesterName: $n, sourceText: $s, customFieldsJson: $c, captchaToken: $t) { displayId } }`;

async function publicCall(query: string, variables: Record<string, unknown>): Promise<GraphqlAnswer> {
  const res = await fetch(`${serviceUrl}/graphql`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-api-key': outputs.data.api_key },
    body: JSON.stringify({ query, variables }),
  });
  return (await res.json()) as GraphqlAnswer;
}

const UPDATE_TENANT = 'mutation ($i: UpdateTenantInput!) { updateTenant(input: $i) { id } }';
const DELETE_DEPT = 'mutation ($i: DeleteDepartmentInput!) { deleteDepartment(input: $i) { id } }';
const tenantUpdate = (fields: Record<string, unknown>) => ({ i: { id: T, ...fields } });

type Row = [caller: string, operation: string, query: string, variables: () => Record<string, unknown>, message: string];

let openDept = '';
const inventoryOf = async (deptId: string) => {
  const res = await graphqlAs(token('tenant-admin'), 'query ($d: ID!) { listDeptRecords(filter: { deptId: { eq: $d } }) { items { id } } }', { d: deptId });
  return (res.data?.['listDeptRecords'] as { items: unknown[] }).items.length;
};

beforeAll(async () => {
  execFileSync(bin, ['tenant', 'add', '--data', dataDir, '--slug', T, '--name', 'Inputs Town']);
  const saved = await graphqlAs(token('tenant-admin'), UPDATE_TENANT, tenantUpdate({ intakeFieldsJson: JSON.stringify(FIELDS) }));
  expect(saved.errors).toBeUndefined();
  openDept = insertRow(T, 'Department', { id: 'inputs-clerk', name: 'Clerk', slug: 'clerk' }).id;
  for (const name of ['Minutes', 'Resolutions']) insertRow(T, 'DeptRecord', { deptId: openDept, name });
  const request = insertRow(T, 'Request', { status: 'routed', sourceText: 'Minutes', clockEventsJson: '[]', appealed: false }).id;
  await routedOrder(T, request, openDept, 'acknowledged');
});

describe('inputs the service checks whoever sends them', () => {
  const pale = { v: 1, brandColor: '#ffffff' };
  it.each<Row>([
    ['intake-clerk', 'submitRequest without answers', SUBMIT, () => newRequest(), 'Please fill in required field(s): Case number, Consent.'],
    ['rao', 'submitRequest with an unticked box', SUBMIT, () => newRequest({ case_no: 'A-1', consent: false }), 'Please fill in required field(s): Consent.'],
    ['intake-clerk', 'submitRequest in the wrong format', SUBMIT, () => newRequest({ case_no: 'a1', consent: true }), 'Enter a case number such as A-1'],
    [
      'public',
      'submitPublicRequest without answers',
      PUBLIC,
      () => ({ slug: T, n: 'Pat', s: 'Budget', t: 'x' }),
      'Please fill in the required field(s): Case number, Consent',
    ],
    [
      'public',
      'submitPublicRequest in the wrong format',
      PUBLIC,
      () => ({ slug: T, n: 'Pat', s: 'Budget', c: JSON.stringify({ case_no: 'x', consent: true }), t: 'x' }),
      'Enter a case number such as A-1',
    ],
    [
      'tenant-admin',
      'updateTenant a nested repeat',
      UPDATE_TENANT,
      () =>
        tenantUpdate({
          intakeFieldsJson: JSON.stringify({
            v: 1,
            fields: [{ key: 'code', label: 'Code', type: 'text', required: false, pattern: '^(a+)+$', enabled: true, order: 0 }],
          }),
        }),
      'validation pattern for "Code" repeats a part that itself repeats or offers a choice (like (a+)+), which can freeze the form — rewrite it without the nested repeat',
    ],
    [
      'tenant-admin',
      'updateTenant closing before opening',
      UPDATE_TENANT,
      () => tenantUpdate({ businessHoursOpen: '17:00', businessHoursClose: '09:00' }),
      'business hours must close later than they open (e.g. 09:00 to 17:00)',
    ],
    [
      'tenant-admin',
      'updateTenant a closure day that does not exist',
      UPDATE_TENANT,
      () => tenantUpdate({ closureDays: ['2026-02-30'] }),
      'closure days must be YYYY-MM-DD — got "2026-02-30"',
    ],
    [
      'tenant-admin',
      'updateTenant an unknown custody mode',
      UPDATE_TENANT,
      () => tenantUpdate({ custodyMode: 'cloud' }),
      'file storage must be one of the offered choices — got "cloud"',
    ],
    [
      'tenant-admin',
      'updateTenant a retention of part days',
      UPDATE_TENANT,
      () => tenantUpdate({ retentionDays: 'd45.5' }),
      'the delete-after time must be 30, 60 or 90 days — got "d45.5"',
    ],
    [
      'tenant-admin',
      'updateTenant a palette that fails contrast',
      UPDATE_TENANT,
      () => tenantUpdate({ portalBrandingJson: JSON.stringify(pale) }),
      'Portal palette fails accessibility (WCAG AA): Brand color is too light for white button text — the Submit button label would fail WCAG AA (needs 4.5:1). ' +
        'Brand color is too light against the page — headings and links in the brand color would fail WCAG AA (needs 3:1). ' +
        'Brand color is too light for the header banner — the light masthead text on the brand band would fail WCAG AA (needs 4.5:1). ' +
        'Brand color is too light for the header overlay — the light masthead text on the brand-tinted hero scrim would fail WCAG AA (needs 4.5:1).',
    ],
    [
      'tenant-admin',
      'deleteDepartment with open work',
      DELETE_DEPT,
      () => ({ i: { id: openDept } }),
      '"Clerk" still has 1 open work order routed to it. Recall or reassign that work in the affected requests first, then delete the department.',
    ],
  ])('%s: %s is refused', async (caller, _operation, query, variables, message) => {
    const answer = caller === 'public' ? await publicCall(query, variables()) : await graphqlAs(token(caller), query, variables());
    expect(answer.errors?.[0]?.message).toBe(message);
  });

  it('stores nothing the rows refused', async () => {
    const tenant = await graphqlAs(
      token('tenant-admin'),
      `query { getTenant(id: "${T}") { custodyMode retentionDays closureDays businessHoursOpen portalBrandingJson } }`,
    );
    expect(tenant.data?.['getTenant']).toEqual({
      custodyMode: 'short',
      retentionDays: 'd30',
      closureDays: null,
      businessHoursOpen: null,
      portalBrandingJson: null,
    });
    const requests = await graphqlAs(token('rao'), 'query { listRequests { items { displayId } } }');
    expect((requests.data?.['listRequests'] as { items: unknown[] }).items).toHaveLength(1); // the seeded one
    expect(await inventoryOf(openDept)).toBe(2);
  });

  it('takes the answers and settings the pages would send', async () => {
    const saved = await graphqlAs(token('intake-clerk'), SUBMIT, newRequest({ case_no: 'A-1', consent: true }));
    expect(saved.errors).toBeUndefined();
    const hours = await graphqlAs(
      token('tenant-admin'),
      UPDATE_TENANT,
      tenantUpdate({ businessHoursOpen: '08:00', businessHoursClose: '16:00', closureDays: ['2028-02-29'], custodyMode: 'retention', retentionDays: 'd60' }),
    );
    expect(hours.errors).toBeUndefined();
  });
});

describe('deleting a department', () => {
  it('takes its inventory with it, and a delete that fails half-way leaves both in place', async () => {
    const admin = token('tenant-admin');
    const dept = insertRow(T, 'Department', { id: 'inputs-parks', name: 'Parks', slug: 'parks' }).id;
    for (const name of ['Permits', 'Field schedules', 'Tree inventory']) insertRow(T, 'DeptRecord', { deptId: dept, name });

    // the department row refuses to go, after its entries have been removed in the same write
    const db = join(dataDir, 'ledgrove.db');
    execFileSync('sqlite3', [
      '-cmd',
      '.timeout 20000',
      db,
      `CREATE TRIGGER parks_kept BEFORE DELETE ON m_Department WHEN old.id = '${dept}' BEGIN SELECT RAISE(ABORT, 'kept'); END;`,
    ]);
    try {
      const failed = await graphqlAs(admin, DELETE_DEPT, { i: { id: dept } });
      expect(failed.errors?.length).toBeGreaterThan(0);
    } finally {
      execFileSync('sqlite3', ['-cmd', '.timeout 20000', db, 'DROP TRIGGER parks_kept;']);
    }
    expect(await inventoryOf(dept)).toBe(3);
    const kept = await graphqlAs(admin, 'query ($id: ID!) { getDepartment(id: $id) { name } }', { id: dept });
    expect(kept.data?.['getDepartment']).toEqual({ name: 'Parks' });

    const deleted = await graphqlAs(admin, DELETE_DEPT, { i: { id: dept } });
    expect(deleted.errors).toBeUndefined();
    expect(await inventoryOf(dept)).toBe(0);
  });
});
