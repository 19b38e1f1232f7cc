// Rows the browser tests start from, written the way the service writes them: a request
// with the clock the engine computes at intake, and work orders made by routing.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { request } from 'node:https';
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
  /** how it came in (e-mail when not given) */
  channel?: string;
  tenant?: string;
}

export function seedRequest(stack: ServiceStack, seed: RequestSeed): SeededRequest {
  const state = computeDeadlineClock({
    pack: ENGINE_PACK,
    calendar: tenantBusinessCalendar(null),
    arrival: { date: seed.arrival.date, minutes: seed.arrival.minutes },
    events: [],
  });
  const id = stack.insertRow(
    'Request',
    {
      displayId: seed.displayId,
      status: seed.status,
      channel: seed.channel ?? 'email',
      sourceText: seed.sourceText,
      ...(seed.requesterName ? { requesterName: seed.requesterName } : {}),
      ...(seed.requesterEmail ? { requesterEmail: seed.requesterEmail } : {}),
      arrivalAt: seed.arrival.utc,
      clockEventsJson: '[]',
      clockStateJson: JSON.stringify(state),
      deemedReceiptDate: state.deemedReceipt?.date,
      initialResponseDue: state.initialResponseDue?.date,
      appealWindowEnds: state.appealWindowEnds?.date,
    },
    seed.tenant,
  );
  return { id, displayId: seed.displayId, due: state.initialResponseDue?.date ?? '' };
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
 * Stores a custody record's bytes through the upload address the service issues, as the
 * uploader does; the service checks them for viruses and keeps their text on arrival.
 */
export async function storeFileBytes(stack: ServiceStack, token: string, fileId: string, contentType: string, body: Buffer): Promise<void> {
  const answer = await stack.graphql<{ getFileUploadUrl: string }>(token, 'mutation ($id: ID!) { getFileUploadUrl(fileNodeId: $id) }', { id: fileId });
  if (answer.errors?.length || !answer.data) throw new Error(answer.errors?.[0]?.message ?? 'no upload address');
  const grant = JSON.parse(answer.data.getFileUploadUrl) as { url: string; checksumSha256?: string };
  const headers: Record<string, string> = { 'content-type': contentType, 'content-length': String(body.length) };
  if (grant.checksumSha256) headers['x-amz-checksum-sha256'] = grant.checksumSha256;
  const ca = readFileSync(join(stack.dataDir, 'tls', 'ca.pem'));
  const status = await new Promise<number>((resolve, reject) => {
    const req = request(grant.url, { method: 'PUT', ca, headers }, (res) => res.resume().on('end', () => resolve(res.statusCode ?? 0)));
    req.on('error', reject);
    req.end(body);
  });
  if (status !== 200) throw new Error(`upload answered ${status}`);
}

/** A file uploaded into a request by `createFileNode`; without `body` its bytes never arrive (its scan stays pending). */
export async function uploadRequestFile(
  stack: ServiceStack,
  token: string,
  requestId: string,
  name: string,
  contentType: string,
  body?: Buffer,
): Promise<string> {
  const bytes = body ?? Buffer.alloc(0);
  const answer = await stack.graphql<{ createFileNode: { id: string } }>(
    token,
    'mutation ($r: ID!, $n: String!, $t: String, $s: Int!, $h: String) { createFileNode(requestId: $r, name: $n, contentType: $t, size: $s, contentHash: $h) { id } }',
    { r: requestId, n: name, t: contentType, s: bytes.length, h: createHash('sha256').update(bytes).digest('hex') },
  );
  if (answer.errors?.length || !answer.data) throw new Error(answer.errors?.[0]?.message ?? 'createFileNode failed');
  const id = answer.data.createFileNode.id;
  if (body !== undefined) await storeFileBytes(stack, token, id, contentType, body);
  return id;
}
