// Near-identical requests: word 3-gram shingles, Jaccard similarity and a day window,
// for the check after a request is logged and for grouping requests into campaigns.
// Pure; nothing is stored.
import type { Request } from '../data/models.generated';

/** What the detector reads of a request. */
export type CampaignCandidate = Pick<
  Request,
  'id' | 'displayId' | 'sourceText' | 'arrivalAt' | 'campaignGroupId' | 'campaignRole'
>;

export interface NearDuplicate<C extends CampaignCandidate = CampaignCandidate> {
  request: C;
  similarity: number;
}

export interface CampaignGroup<C extends CampaignCandidate = CampaignCandidate> {
  groupId: string;
  persisted: boolean;
  members: C[];
}

export interface SimilarityOptions {
  /** At or above counts as similar. */
  threshold?: number;
  /** An absolute difference of at most this many UTC calendar days counts. */
  windowDays?: number;
}

// fixed at three: the campaign sweep packs each shingle as a triple of word ids
export const SHINGLE_WORDS = 3;
export const SIMILARITY_THRESHOLD = 0.7;
export const DAY_WINDOW = 7;
export const PENDING_GROUP_PREFIX = 'pending-';

const DAY_MS = 86_400_000;

// Replacing every other run by a space and splitting leaves exactly the runs of letters and digits.
const WORD = /[\p{L}\p{N}]+/gu;

export function wordsOf(text: string): string[] {
  return text.toLowerCase().match(WORD) ?? [];
}

export function shinglesOf(text: string): Set<string> {
  const words = wordsOf(text);
  if (words.length === 0) return new Set();
  if (words.length < SHINGLE_WORDS) return new Set([words.join(' ')]);
  const out = new Set<string>();
  // three words, written out: slicing and joining per shingle dominates on long letters
  for (let i = 2; i < words.length; i++) out.add(`${words[i - 2]} ${words[i - 1]} ${words[i]}`);
  return out;
}

export function jaccard(a: ReadonlySet<string>, b: ReadonlySet<string>): number {
  if (a.size === 0 || b.size === 0) return 0;
  const [small, large] = a.size <= b.size ? [a, b] : [b, a];
  let shared = 0;
  for (const s of small) if (large.has(s)) shared++;
  return shared / (a.size + b.size - shared);
}

/** Whole UTC day number of an instant, or NaN when it does not parse. */
function dayNumber(instant: string | null | undefined): number {
  if (typeof instant !== 'string' || instant === '') return Number.NaN;
  return Math.floor(Date.parse(instant) / DAY_MS);
}

/** Distance in whole UTC calendar days; infinite when either instant does not parse. */
export function dayDistance(a: string | null | undefined, b: string | null | undefined): number {
  const d = Math.abs(dayNumber(a) - dayNumber(b));
  return Number.isNaN(d) ? Number.POSITIVE_INFINITY : d;
}

function resolveOptions(options: SimilarityOptions | undefined): { threshold: number; windowDays: number } {
  const threshold = options?.threshold;
  const windowDays = options?.windowDays;
  // a NaN option would make every comparison false and silently change what "similar" means
  return {
    threshold: typeof threshold === 'number' && !Number.isNaN(threshold) ? threshold : SIMILARITY_THRESHOLD,
    windowDays: typeof windowDays === 'number' && !Number.isNaN(windowDays) ? windowDays : DAY_WINDOW,
  };
}

/** Requests on file that look like the given text, most similar first. */
export function findNearDuplicates<C extends CampaignCandidate>(
  text: string,
  arrivalAt: string,
  candidates: readonly C[],
  options?: SimilarityOptions,
): NearDuplicate<C>[] {
  const { threshold, windowDays } = resolveOptions(options);
  const mine = shinglesOf(text);
  if (mine.size === 0) return [];
  const found: NearDuplicate<C>[] = [];
  for (const request of candidates) {
    const distance = dayDistance(arrivalAt, request.arrivalAt);
    // without a readable arrival or words there is nothing to compare, whatever the options
    if (!Number.isFinite(distance) || distance > windowDays) continue;
    const theirs = shinglesOf(request.sourceText ?? '');
    if (theirs.size === 0) continue;
    const similarity = jaccard(mine, theirs);
    if (similarity >= threshold) found.push({ request, similarity });
  }
  return found.sort((a, b) => b.similarity - a.similarity);
}

class UnionFind {
  private readonly parent: Int32Array;

  constructor(size: number) {
    this.parent = new Int32Array(size);
    for (let i = 0; i < size; i++) this.parent[i] = i;
  }

  find(x: number): number {
    const p = this.parent;
    let root = x;
    while (p[root] !== root) root = p[root] ?? root;
    let node = x;
    while (node !== root) {
      const next = p[node] ?? root;
      p[node] = root;
      node = next;
    }
    return root;
  }

  union(a: number, b: number): void {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra !== rb) this.parent[ra] = rb;
  }
}

/**
 * Every text's distinct shingles as small integer ids, the same sets `shinglesOf` gives:
 * words map one-to-one onto ids, so a shingle is its triple of word ids and no shingle text
 * is ever built (which, with a general-purpose map, would dominate the whole detection).
 */
function shingleIdLists(texts: readonly string[]): { lists: Int32Array[]; counts: Int32Array } {
  const wordIds = new Map<string, number>();
  let total = 0;
  const wordLists = texts.map((text) => {
    const words = wordsOf(text);
    const ids = new Int32Array(words.length);
    words.forEach((word, i) => {
      let id = wordIds.get(word);
      if (id === undefined) {
        id = wordIds.size + 1;
        wordIds.set(word, id);
      }
      ids[i] = id;
    });
    total += Math.max(1, ids.length - 2);
    return ids;
  });
  // Open addressing over (a, b, c) word-id triples, at most half full; the table holds only
  // ids (plus one, so zero is free) and the triples sit in id order, which keeps the freshly
  // touched memory small. Word id 0 marks a missing word, so the one shingle of a one- or
  // two-word text never equals a three-word one.
  let capacity = 16;
  while (capacity < total * 2) capacity *= 2;
  const mask = capacity - 1;
  const table = new Int32Array(capacity);
  const triples = new Int32Array(total * 3);
  // there are at most `total` distinct shingles; `distinct` of them are in use
  const allCounts = new Int32Array(total);
  let distinct = 0;
  const idOf = (a: number, b: number, c: number): number => {
    let h = (Math.imul(a, 0x9e3779b1) ^ Math.imul(b, 0x85ebca77) ^ Math.imul(c, 0xc2b2ae3d)) >>> 0;
    h = (h ^ (h >>> 15)) & mask;
    for (;;) {
      const stored = table[h] ?? 0;
      if (stored === 0) {
        const id = distinct++;
        triples[id * 3] = a;
        triples[id * 3 + 1] = b;
        triples[id * 3 + 2] = c;
        table[h] = id + 1;
        return id;
      }
      const at = (stored - 1) * 3;
      if (triples[at] === a && triples[at + 1] === b && triples[at + 2] === c) return stored - 1;
      h = (h + 1) & mask;
    }
  };
  const lastSeen = new Int32Array(total).fill(-1);
  // every list is a view into one buffer: no per-request array to grow and copy
  const ids = new Int32Array(total);
  let used = 0;
  const lists = wordLists.map((w, record) => {
    const begin = used;
    const take = (id: number): void => {
      if (lastSeen[id] === record) return;
      lastSeen[id] = record;
      allCounts[id] = (allCounts[id] ?? 0) + 1;
      ids[used++] = id;
    };
    if (w.length === 1) take(idOf(0, 0, w[0] ?? 0));
    else if (w.length === 2) take(idOf(0, w[0] ?? 0, w[1] ?? 0));
    else for (let i = 2; i < w.length; i++) take(idOf(w[i - 2] ?? 0, w[i - 1] ?? 0, w[i] ?? 0));
    return ids.subarray(begin, used);
  });
  return { lists, counts: allCounts.subarray(0, distinct) };
}

/** Shingle ids renumbered by rarity (a counting sort on occurrence), each list sorted rarest first. */
function rarityRanks(lists: readonly Int32Array[], counts: Int32Array): Int32Array[] {
  let most = 0;
  for (const c of counts) if (c > most) most = c;
  const start = new Int32Array(most + 2);
  for (const c of counts) start[c + 1] = (start[c + 1] ?? 0) + 1;
  for (let c = 1; c < start.length; c++) start[c] = (start[c] ?? 0) + (start[c - 1] ?? 0);
  const rankOf = new Int32Array(counts.length);
  counts.forEach((c, id) => {
    rankOf[id] = start[c] ?? 0;
    start[c] = (start[c] ?? 0) + 1;
  });
  return lists.map((list) => list.map((id) => rankOf[id] ?? 0).sort());
}

function setHash(set: Int32Array): number {
  let h = set.length;
  for (let i = 0; i < set.length; i++) h = Math.imul(h ^ (set[i] ?? 0), 0x9e3779b1) ^ (h >>> 13);
  return h | 0;
}

function sameSet(a: Int32Array, b: Int32Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function sharedCount(a: Int32Array, b: Int32Array): number {
  let i = 0;
  let j = 0;
  let shared = 0;
  while (i < a.length && j < b.length) {
    const x = a[i] ?? 0;
    const y = b[j] ?? 0;
    if (x === y) {
      shared++;
      i++;
      j++;
    } else if (x < y) i++;
    else j++;
  }
  return shared;
}

/**
 * Joins every pair inside the day window whose similarity reaches the threshold, comparing
 * only pairs that can qualify: the sweep runs in arrival order, so an index entry older than
 * the window is never looked at again, and two sets that reach the threshold must share one of
 * their rarest shingles (the prefix of length |A| - ceil(t|A|) + 1 under a global rarity order).
 */
function joinSimilar(
  lists: readonly Int32Array[],
  counts: Int32Array,
  days: Int32Array,
  usable: readonly number[],
  threshold: number,
  windowDays: number,
  uf: UnionFind,
): void {
  const order = [...usable].sort((a, b) => (days[a] ?? 0) - (days[b] ?? 0) || a - b);
  if (threshold > 1) return;
  if (threshold <= 0) {
    // every similarity reaches a threshold of zero: neighbours in time chain the whole run
    for (let k = 1; k < order.length; k++) {
      const prev = order[k - 1] ?? 0;
      const cur = order[k] ?? 0;
      if ((days[cur] ?? 0) - (days[prev] ?? 0) <= windowDays) uf.union(prev, cur);
    }
    return;
  }
  const ranks = rarityRanks(lists, counts);
  const empty = new Int32Array(0);
  const prefixOf = new Int32Array(lists.length);
  // Posting lists laid out end to end: each token gets room for every request whose prefix holds it.
  const start = new Int32Array(counts.length + 1);
  for (const x of order) {
    const rx = ranks[x] ?? empty;
    const n = rx.length;
    // the small slack only lengthens the prefix, so float rounding can never lose a pair
    const prefix = n - Math.max(1, Math.ceil(threshold * n - 1e-9)) + 1;
    prefixOf[x] = prefix;
    for (let t = 0; t < prefix; t++) {
      const token = rx[t] ?? 0;
      start[token + 1] = (start[token + 1] ?? 0) + 1;
    }
  }
  for (let token = 0; token < counts.length; token++) start[token + 1] = (start[token + 1] ?? 0) + (start[token] ?? 0);
  const postings = new Int32Array(start[counts.length] ?? 0);
  const head = start.slice(0, counts.length);
  const end = start.slice(0, counts.length);
  // Index slots: a later request with an identical set replaces the earlier one in its slot,
  // since it stays in the window longer and any match of the old one is a match of the new.
  const slotRecord: number[] = [];
  // slots by a hash of their set; equal hashes are told apart by comparing the sets
  const slotsByHash = new Map<number, number[]>();
  const slotOfSet = (set: Int32Array, hash: number): number | undefined => {
    // every record a slot has held has the same set
    for (const slot of slotsByHash.get(hash) ?? []) if (sameSet(ranks[slotRecord[slot] ?? 0] ?? empty, set)) return slot;
    return undefined;
  };
  const seenBy = new Int32Array(lists.length).fill(-1);

  for (const x of order) {
    const rx = ranks[x] ?? empty;
    const n = rx.length;
    const dx = days[x] ?? 0;
    const prefix = prefixOf[x] ?? 0;
    const oldest = dx - windowDays;
    for (let t = 0; t < prefix; t++) {
      const token = rx[t] ?? 0;
      const stop = end[token] ?? 0;
      for (let k = head[token] ?? 0; k < stop; k++) {
        const y = slotRecord[postings[k] ?? 0] ?? 0;
        if (seenBy[y] === x) continue;
        if ((days[y] ?? 0) < oldest) {
          if (k === head[token]) head[token] = k + 1;
          continue;
        }
        seenBy[y] = x;
        if (uf.find(x) === uf.find(y)) continue;
        const ry = ranks[y] ?? empty;
        const m = ry.length;
        // J <= min/max, and float division is monotonic, so this never drops a qualifying pair
        if (Math.min(n, m) / Math.max(n, m) < threshold) continue;
        const shared = sharedCount(rx, ry);
        if (shared / (n + m - shared) >= threshold) uf.union(x, y);
      }
    }
    const hash = setHash(rx);
    const slot = slotOfSet(rx, hash);
    if (slot !== undefined && dx - (days[slotRecord[slot] ?? 0] ?? 0) <= windowDays) {
      slotRecord[slot] = x;
      continue;
    }
    const fresh = slotRecord.length;
    slotRecord.push(x);
    const sameHash = slotsByHash.get(hash);
    // the newest slot of a set is the one found from now on, as a map from set to slot would keep it
    if (slot !== undefined && sameHash !== undefined) sameHash.splice(sameHash.indexOf(slot), 1);
    if (sameHash === undefined) slotsByHash.set(hash, [fresh]);
    else sameHash.push(fresh);
    for (let t = 0; t < prefix; t++) {
      const token = rx[t] ?? 0;
      const at = end[token] ?? 0;
      postings[at] = fresh;
      end[token] = at + 1;
    }
  }
}

/**
 * Groups requests into possible campaigns: pairs inside the window that reach the threshold
 * are joined, transitively. Largest group first; a group is persisted when a member already
 * carries a campaign id, and takes the first such id.
 */
export function detectCampaigns<C extends CampaignCandidate>(
  candidates: readonly C[],
  options?: SimilarityOptions,
): CampaignGroup<C>[] {
  const { threshold, windowDays } = resolveOptions(options);
  const { lists, counts } = shingleIdLists(candidates.map((c) => c.sourceText ?? ''));
  const dayOf = candidates.map((c) => dayNumber(c.arrivalAt));
  // An unparseable arrival is never within any window, even an infinite one.
  const usable = candidates.map((_, i) => i).filter((i) => (lists[i]?.length ?? 0) > 0 && Number.isFinite(dayOf[i]));
  // UTC day numbers of every representable instant fit in 32 bits
  const days = Int32Array.from(dayOf, (d) => (Number.isFinite(d) ? d : 0));
  const uf = new UnionFind(candidates.length);
  if (windowDays >= 0) joinSimilar(lists, counts, days, usable, threshold, windowDays, uf);

  const byRoot = new Map<number, number[]>();
  candidates.forEach((_, i) => {
    const root = uf.find(i);
    const members = byRoot.get(root);
    if (members === undefined) byRoot.set(root, [i]);
    else members.push(i);
  });
  const groups: CampaignGroup<C>[] = [];
  let pending = 0;
  // Map iteration follows first insertion, which is each group's first member position.
  for (const positions of byRoot.values()) {
    if (positions.length < 2) continue;
    const members = positions.map((i) => candidates[i]).filter((c): c is C => c !== undefined);
    const carried = members.find((m) => typeof m.campaignGroupId === 'string' && m.campaignGroupId !== '');
    if (carried?.campaignGroupId) groups.push({ groupId: carried.campaignGroupId, persisted: true, members });
    else groups.push({ groupId: `${PENDING_GROUP_PREFIX}${pending++}`, persisted: false, members });
  }
  return groups.sort((a, b) => b.members.length - a.members.length);
}
