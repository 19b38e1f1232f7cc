// Rows the browser tests start from, written the way the service writes them: a request
// with the clock the engine computes at intake, and work orders made by routing.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { join } from 'node:path';
import { tenantBusinessCalendar } from '../../data/tenantCache';
import { computeDeadlineClock } from '../../deadlines/clock';
import { ENGINE_PACK } from '../../deadlines/statutePack';
import type { ServiceStack } from './serviceStack';

export interface SeededRequest {
  id: string;
  displayId: string;
  /** the initial response due date of the computed clock */
  due: string;
}

export interface RequestSeed {
  displayId: string;
  status: string;
  sourceText: string;
  /** arrival in the agency's zone (New York) and the same moment in UTC */
  arrival: { date: string; minutes: number; utc: string };
  requesterName?: string;
  requesterEmail?: string;
  tenant?: string;
}

export function seedRequest(stack: ServiceStack, seed: RequestSeed): SeededRequest {
  const state = computeDeadlineClock({
    pack: ENGINE_PACK,
    calendar: tenantBusinessCalendar(null),
    arrival: { date: seed.arrival.date, minutes: seed.arrival.minutes },
    events: [],
  });
  const row = JSON.parse(
    stack.run([
      'insert-row', '--data', stack.dataDir, '--tenant', seed.tenant ?? 'demo', '--model', 'Request', '--json',
      JSON.stringify({
        displayId: seed.displayId,
        status: seed.status,
        channel: 'email',
        sourceText: seed.sourceText,
        ...(seed.requesterName ? { requesterName: seed.requesterName } : {}),
        ...(seed.requesterEmail ? { requesterEmail: seed.requesterEmail } : {}),
        arrivalAt: seed.arrival.utc,
        clockEventsJson: '[]',
        clockStateJson: JSON.stringify(state),
        deemedReceiptDate: state.deemedReceipt?.date,
        initialResponseDue: state.initialResponseDue?.date,
        appealWindowEnds: state.appealWindowEnds?.date,
      }),
    ]),
  ) as { id: string };
  return { id: row.id, displayId: seed.displayId, due: state.initialResponseDue?.date ?? '' };
}

/** Routes a request to a department by its slug, as a clerk does; answers the work order's id. */
export async function routeToDepartment(
  stack: ServiceStack,
  token: string,
  requestId: string,
  deptSlug: string,
  internalDue: string,
  sequence = 1,
): Promise<string> {
  const depts = await stack.graphql<{ listDepartments: { items: { id: string; slug: string }[] } }>(
    token,
    '{ listDepartments(limit: 100) { items { id slug } } }',
  );
  const deptId = depts.data?.listDepartments.items.find((d) => d.slug === deptSlug)?.id;
  if (!deptId) throw new Error(`no department ${deptSlug}`);
  const answer = await stack.graphql<{ routeRequest: string }>(
    token,
    'mutation ($r: ID!, $d: ID!, $s: Int!, $due: AWSDate!) { routeRequest(requestId: $r, deptId: $d, sequence: $s, internalDue: $due) }',
    { r: requestId, d: deptId, s: sequence, due: internalDue },
  );
  if (answer.errors?.length || !answer.data) throw new Error(answer.errors?.[0]?.message ?? 'routing failed');
  return (JSON.parse(answer.data.routeRequest) as { id: string }).id;
}

/**
 * A record file as a page makes one: the custody record, its upload address, and the bytes
 * PUT with their checksum. Answers the record's id.
 */
export async function uploadFile(
  stack: ServiceStack,
  token: string,
  requestId: string,
  file: { name: string; contentType: string; body: Buffer },
): Promise<string> {
  const hash = createHash('sha256').update(file.body).digest();
  const created = await stack.graphql<{ createFileNode: { id: string } }>(
    token,
    'mutation ($r: ID!, $n: String!, $t: String, $s: Int!, $h: String) { createFileNode(requestId: $r, name: $n, contentType: $t, size: $s, contentHash: $h) { id } }',
    { r: requestId, n: file.name, t: file.contentType, s: file.body.length, h: hash.toString('hex') },
  );
  const id = created.data?.createFileNode.id;
  if (!id) throw new Error(created.errors?.[0]?.message ?? 'createFileNode failed');
  const granted = await stack.graphql<{ getFileUploadUrl: string }>(token, 'mutation ($id: ID!) { getFileUploadUrl(fileNodeId: $id) }', { id });
  if (!granted.data) throw new Error(granted.errors?.[0]?.message ?? 'getFileUploadUrl failed');
  const { url } = JSON.parse(granted.data.getFileUploadUrl) as { url: string };
  const ca = readFileSync(join(stack.dataDir, 'tls', 'ca.pem'));
  const status = await new Promise<number>((resolve, reject) => {
    const req = httpsRequest(
      url,
      {
        method: 'PUT',
        ca,
        headers: { 'content-type': file.contentType, 'x-amz-checksum-sha256': hash.toString('base64'), 'content-length': String(file.body.length) },
      },
      (res) => res.resume().on('end', () => resolve(res.statusCode ?? 0)),
    );
    req.on('error', reject);
    req.end(file.body);
  });
  if (status !== 200) throw new Error(`upload of ${file.name} answered ${status}`);
  return id;
}
