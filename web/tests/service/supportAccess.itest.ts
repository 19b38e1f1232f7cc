// Support access as the service acts on it: the operator's support reader sees an agency's
// workspace read-only while the agency's grant is in force, the look lands in the agency's
// own activity, and once the grant is turned off the reader is refused (and that is
// recorded too). A grant ending on its own time is covered by the service's own tests.
import { execFileSync } from 'node:child_process';
import { beforeAll, describe, expect, it } from 'vitest';
import { bin, dataDir } from './harness';
import { graphqlAs, insertRow, ownTenant, roleToken } from './seed';

const T = 'tenant-support-view';
const admin = () => roleToken(T, 'tenant-admin');
const GRANT = 'mutation ($g: Boolean!, $m: Int) { grantViewAsConsent(granted: $g, durationMinutes: $m) { id viewAsConsentJson } }';

function supportView(tenant: string): { status: number; out: string; err: string } {
  try {
    const out = execFileSync(bin, ['support', 'view', '--data', dataDir, '--tenant', tenant, '--reader', 'Sam at support'], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    return { status: 0, out, err: '' };
  } catch (e) {
    const failed = e as { status: number; stdout: string; stderr: string };
    return { status: failed.status, out: failed.stdout, err: failed.stderr };
  }
}

async function supportEntries(): Promise<{ type: string; actor: string }[]> {
  const answer = await graphqlAs(admin(), '{ listEvents(limit: 1000) { items { type actor } } }');
  expect(answer.errors).toBeUndefined();
  const items = (answer.data?.listEvents as { items: { type: string; actor: string }[] }).items;
  return items.filter((e) => e.type === 'operator.view-as.viewed' || e.type === 'operator.view-as.refused');
}

let requestId: string;
beforeAll(() => {
  ownTenant(T, 'Support Village');
  requestId = insertRow(T, 'Request', { status: 'intake', sourceText: 'Council minutes', clockEventsJson: '[]' }).id;
});

describe('the support reader', () => {
  it('reads during a grant, each look in the agency activity, and is refused once the grant is off', async () => {
    expect((await graphqlAs(admin(), GRANT, { g: true, m: 60 })).errors).toBeUndefined();
    const seen = supportView(T);
    expect(seen.status).toBe(0);
    const view = JSON.parse(seen.out) as { tenant: { name: string }; requests: { id: string; sourceText: string }[] };
    expect(view.tenant.name).toBe('Support Village');
    expect(view.requests.map((r) => [r.id, r.sourceText])).toEqual([[requestId, 'Council minutes']]);
    expect(await supportEntries()).toEqual([{ type: 'operator.view-as.viewed', actor: 'operator-view-as:Sam at support' }]);

    expect((await graphqlAs(admin(), GRANT, { g: false })).errors).toBeUndefined();
    const refused = supportView(T);
    expect(refused.status).toBe(3);
    expect(refused.out).toBe('');
    expect(refused.err).toContain('has not granted support access, or its grant has ended');
    expect((await supportEntries()).map((e) => e.type).sort()).toEqual(['operator.view-as.refused', 'operator.view-as.viewed']);
  });
});
