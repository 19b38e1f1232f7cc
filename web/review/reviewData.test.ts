import { afterEach, describe, expect, it, vi } from 'vitest';
import { BUILT_IN_EXEMPTIONS, tenantExemptionOptions } from '../letters/exemptionCatalogue';
import type { Exemption } from '../data/models.generated';
import { fakeDataClient } from '../tests/support/fakeDataClient';
import { loadPriorDecisions, loadReviewQueue, offerableExemptions } from './reviewData';

const fake = fakeDataClient();
vi.mock('aws-amplify/data', () => ({ generateClient: () => fake.client }));
afterEach(() => fake.reset());

const tenantRow = (id: string, label: string | null, citation: string | null, active = true) => ({ id, label, citation, active }) as Exemption;

describe('offerableExemptions', () => {
  it('offers every built-in row, then the agency rows that have a label and a citation, each id once', () => {
    const catalogue = [
      ...BUILT_IN_EXEMPTIONS,
      ...tenantExemptionOptions([
        tenantRow('t1', 'Draft memo', 'Local Law 4'),
        tenantRow('t2', null, 'Local Law 5'),
        tenantRow('t3', 'No citation', ''),
        tenantRow('t4', 'Retired', 'Local Law 6', false),
        tenantRow(BUILT_IN_EXEMPTIONS[0]!.id, 'Shadow of a built-in', 'Local Law 7'),
      ]),
    ];
    const offered = offerableExemptions(catalogue);
    expect(offered.map((o) => o.id)).toEqual([...BUILT_IN_EXEMPTIONS.map((o) => o.id), 't1']);
    expect(offered[0]).toBe(BUILT_IN_EXEMPTIONS[0]);
    expect(offered.at(-1)).toMatchObject({ label: 'Draft memo', citation: 'Local Law 4', source: 'tenant-authored' });
  });
});

describe('loadReviewQueue', () => {
  type ListArgs = { filter?: { id?: { in?: string[] }; state?: { in?: string[] } }; limit?: number; nextToken?: string };
  // files waiting in `count` requests, one file each, the first `covered` of them labelled by
  // the page that brings them; the other requests are read by id in slices of 100
  function tenant(count: number, requestSlice: (ids: string[], asked: number) => Promise<unknown>, covered = 0) {
    const files = Array.from({ length: count }, (_, i) => ({
      id: `f${i}`,
      requestId: `r${i}`,
      name: `file-${i}.pdf`,
      state: 'internal_pending_review',
      contentHash: `h${i}`,
      createdAt: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}Z`,
    }));
    serveQueueRows(files, covered);
    // the release check finds none
    fake.on('FileNode.list', async () => ({ data: [] }));
    let asked = 0;
    fake.on('Request.list', async (o) => requestSlice((o as ListArgs).filter?.id?.in ?? [], ++asked));
    for (const list of ['Suggestion.list', 'WorkOrder.list', 'Department.list', 'Exemption.list', 'Membership.list', 'MagicLinkSession.list'])
      fake.on(list, async () => ({ data: [] }));
    return files;
  }
  const facts = async (ids: string[]) => ({ data: ids.map((id) => ({ id, displayId: `REQ-${id}`, status: 'routed' })) });
  // the service's compact rows: a page from the row after `at:N` naming the requests of its
  // first `covered` files, the first page with an earlier decision on f0's bytes, the count
  // and where each later page of 5,000 starts; `refuse` fails the pages it names
  function serveQueueRows(files: readonly Record<string, string>[], covered: number, refuse: (token: string | undefined) => boolean = () => false) {
    const columns = ['id', 'requestId', 'name', 'state', 'contentHash', 'createdAt'];
    fake.on('queries.listReviewQueueRows', async (o) => {
      const { limit = 500, nextToken } = o as ListArgs;
      if (refuse(nextToken)) return { data: null, errors: [{ message: 'A network error has occurred.' }] };
      const from = nextToken === undefined ? 0 : Number(nextToken.slice(3));
      const page = files.slice(from, from + limit);
      const answer: Record<string, unknown> = {
        columns,
        items: page.map((f) => columns.map((c) => f[c] ?? null)),
        requests: page.slice(0, Math.max(0, covered - from)).map((f) => ({ id: f.requestId, displayId: `REQ-${f.requestId}`, status: 'routed' })),
        workOrders: [],
        priorDecisions: from === 0 ? [{ id: 'earlier', requestId: 'r-old', state: 'withheld', contentHash: 'h0', exemptions: ['e1'], decidedBy: 'u1' }] : [],
        nextToken: from + limit < files.length ? `at:${from + limit}` : null,
      };
      if (nextToken === undefined) {
        answer.total = files.length;
        answer.starts = Array.from({ length: Math.floor((files.length - 1) / 5000) }, (_, k) => `at:${(k + 1) * 5000}`);
      }
      return { data: JSON.stringify(answer) };
    });
  }

  it('names the request of every waiting file: those its page labelled, the rest a slice at a time', async () => {
    tenant(250, facts, 50);
    const data = await loadReviewQueue();
    expect(data.pending).toHaveLength(250);
    expect(data.pending.every((f) => data.context.requests.get(f.requestId)?.displayId === `REQ-${f.requestId}`)).toBe(true);
    expect(fake.callsOf('Request.list')).toHaveLength(2);
    expect(data.pool.get('h0')?.map((d) => d.nodeId)).toEqual(['earlier']);
  });

  // a request the browser refuses comes back from the client, after its own retries, as an
  // answer with an error and no rows: that slice's rows must not just go missing
  it.each([
    ['an answer with an error and no rows', async () => ({ data: [], errors: [{ message: 'A network error has occurred.' }] })],
    ['a thrown call', () => Promise.reject(new Error('A network error has occurred.'))],
  ])('fails the whole queue when one slice of requests gets %s', async (_name, failure) => {
    tenant(250, (ids, asked) => (asked === 2 ? failure() : facts(ids)));
    await expect(loadReviewQueue()).rejects.toThrow('A network error has occurred.');
  });

  it('shows its first screenful and the count first, then holds every file once, its long pages read side by side', async () => {
    tenant(12_001, facts, 12_001);
    const partials: { rows: number; named: number; read: number; total: number }[] = [];
    const data = await loadReviewQueue((p) =>
      partials.push({
        rows: p.pending.length,
        named: p.pending.filter((f) => p.context.requests.get(f.requestId)?.displayId === `REQ-${f.requestId}`).length,
        ...p.reading,
      }),
    );
    // named from the first page's own labels
    expect(partials).toEqual([{ rows: 200, named: 200, read: 200, total: 12_001 }]);
    expect(new Set(data.pending.map((f) => f.id)).size).toBe(12_001);
    expect(data.pending).toHaveLength(12_001);
    expect(fake.callsOf('Request.list')).toHaveLength(0);
    // the rest of the first long page, then one page from each start
    const asked = fake.callsOf('queries.listReviewQueueRows').map((c) => (c[0] as ListArgs).nextToken ?? 'first');
    expect(asked.sort()).toEqual(['at:10000', 'at:200', 'at:5000', 'first']);
  });

  it('fails the whole queue when one page of its files fails, leaving none out silently', async () => {
    serveQueueRows(tenant(12_001, facts, 12_001), 12_001, (token) => token === 'at:5000');
    await expect(loadReviewQueue()).rejects.toThrow('A network error has occurred.');
  });
});

describe('loadPriorDecisions', () => {
  type ListArgs = { filter?: { id?: { in?: string[] } }; selectionSet?: readonly string[] };
  it('past thousands of hashes reads every decided file by hash alone, then only the matching ones in full', async () => {
    const files = Array.from({ length: 2_500 }, (_, i) => ({ contentHash: `h${i}` }));
    const decided = [
      { id: 'd1', contentHash: 'h7', state: 'withheld', exemptions: ['e1'], requestId: 'r0', decidedBy: 'u', decidedAt: '2026-01-02T00:00:00Z' },
      { id: 'd2', contentHash: 'other', state: 'cleared', requestId: 'r1' },
    ];
    fake.on('queries.listPageTokens', async () => ({ data: '[]' }));
    fake.on('FileNode.list', async (o) => {
      const { filter, selectionSet } = o as ListArgs;
      if (filter?.id?.in) return { data: decided.filter((d) => filter.id?.in?.includes(d.id)) };
      return { data: decided.map((d) => Object.fromEntries((selectionSet ?? []).map((k) => [k, d[k as keyof typeof d]]))) };
    });
    const pool = await loadPriorDecisions(files);
    expect([...pool.keys()]).toEqual(['h7']);
    expect(pool.get('h7')?.[0]).toMatchObject({ exemptions: ['e1'] });
    const full = fake.callsOf('FileNode.list').filter((c) => (c[0] as ListArgs).filter?.id?.in);
    expect(full.map((c) => (c[0] as ListArgs).filter?.id?.in)).toEqual([['d1']]);
  });
});
