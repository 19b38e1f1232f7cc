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

// Whether a code point is a letter or digit, as WORD reads it; ASCII answered by table, the
// rest asked once per code unit and remembered.
const ASCII_WORD = Uint8Array.from({ length: 128 }, (_, c) => (/[\p{L}\p{N}]/u.test(String.fromCharCode(c)) ? 1 : 0));
const WORD_CHAR = /^[\p{L}\p{N}]$/u;
const bmpWord = new Uint8Array(65_536); // 0 not asked yet, 1 word, 2 not

/** Length in code units of the word character at `i` (a surrogate pair is two), else 0. */
function wordCharAt(s: string, i: number): number {
  const c = s.charCodeAt(i);
  if (c < 128) return ASCII_WORD[c] ?? 0;
  if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
    const d = s.charCodeAt(i + 1);
    if (d >= 0xdc00 && d <= 0xdfff) return WORD_CHAR.test(s.slice(i, i + 2)) ? 2 : 0;
  }
  let known = bmpWord[c] ?? 0;
  if (known === 0) {
    known = WORD_CHAR.test(String.fromCharCode(c)) ? 1 : 2;
    bmpWord[c] = known;
  }
  return known === 1 ? 1 : 0;
}

/**
 * Every text's words as ids, end to end in one buffer (`starts[k]` to `starts[k + 1]` for
 * text k): the words `wordsOf` gives, read straight from the lowered text, so no word
 * string is made but for the first time it is met.
 */
function wordIdLists(texts: readonly string[]): { words: Int32Array; starts: Int32Array } {
  let capacity = 1024;
  let table = new Int32Array(capacity); // word id + 1, or 0 for a free slot
  const hashes: number[] = [];
  const spellings: string[] = [];
  const starts = new Int32Array(texts.length + 1);
  let words = new Int32Array(1024);
  let count = 0;
  const place = (id: number, hash: number): void => {
    let h = hash & (capacity - 1);
    while ((table[h] ?? 0) !== 0) h = (h + 1) & (capacity - 1);
    table[h] = id + 1;
  };
  texts.forEach((text, k) => {
    starts[k] = count;
    const s = text.toLowerCase();
    let i = 0;
    while (i < s.length) {
      let width = wordCharAt(s, i);
      if (width === 0) {
        i++;
        continue;
      }
      const begin = i;
      let hash = 0x811c9dc5;
      do {
        for (let u = 0; u < width; u++) hash = Math.imul(hash ^ s.charCodeAt(i + u), 0x01000193);
        i += width;
        width = i < s.length ? wordCharAt(s, i) : 0;
      } while (width !== 0);
      hash = (hash ^ (hash >>> 16)) >>> 0;
      const length = i - begin;
      let h = hash & (capacity - 1);
      let id = -1;
      for (;;) {
        const stored = table[h] ?? 0;
        if (stored === 0) break;
        const spelling = spellings[stored - 1] ?? '';
        if (hashes[stored - 1] === hash && spelling.length === length && s.startsWith(spelling, begin)) {
          id = stored - 1;
          break;
        }
        h = (h + 1) & (capacity - 1);
      }
      if (id < 0) {
        id = spellings.length;
        spellings.push(s.slice(begin, i));
        hashes.push(hash);
        table[h] = id + 1;
        if (spellings.length * 2 > capacity) {
          capacity *= 2;
          table = new Int32Array(capacity);
          hashes.forEach((x, j) => place(j, x));
        }
      }
      if (count === words.length) {
        const grown = new Int32Array(words.length * 2);
        grown.set(words);
        words = grown;
      }
      // ids start at one: zero stands for the missing words of a short text's one shingle
      words[count++] = id + 1;
    }
  });
  starts[texts.length] = count;
  return { words, starts };
}

/**
 * Every text's distinct shingles as small integer ids, the same sets `shinglesOf` gives:
 * words map one-to-one onto ids, so a shingle is its triple of word ids and no shingle text
 * is ever built (which, with a general-purpose map, would dominate the whole detection).
 */
function shingleIdLists(texts: readonly string[]): { lists: Int32Array[]; counts: Int32Array } {
  const { words, starts } = wordIdLists(texts);
  let total = 0;
  for (let k = 0; k < texts.length; k++) total += Math.max(1, (starts[k + 1] ?? 0) - (starts[k] ?? 0) - 2);
  // Open addressing over (a, b, c) word-id triples, each slot holding its triple and id + 1
  // side by side so a probe reads one place; at most half full, grown as shingles arrive.
  // Word id 0 marks a missing word, so the one shingle of a one- or two-word text never
  // equals a three-word one.
  let capacity = 1024;
  while (capacity < total) capacity *= 2;
  let slots = new Int32Array(capacity * 4);
  // per shingle id: the last text that took it, and in how many texts it occurs
  let seen = new Int32Array(capacity);
  let distinct = 0;
  const slotOf = (a: number, b: number, c: number, mask: number, table: Int32Array): number => {
    let h = Math.imul(a, 0x9e3779b1) ^ Math.imul(b + 0x7f4a7c15, 0x85ebca77) ^ Math.imul(c + 0x165667b1, 0xc2b2ae3d);
    h = (h ^ (h >>> 15)) & mask;
    for (;;) {
      const at = h * 4;
      if (table[at + 3] === 0) return at;
      if (table[at] === a && table[at + 1] === b && table[at + 2] === c) return at;
      h = (h + 1) & mask;
    }
  };
  const grow = (): void => {
    const old = slots;
    capacity *= 2;
    slots = new Int32Array(capacity * 4);
    for (let at = 0; at < old.length; at += 4) {
      if (old[at + 3] === 0) continue;
      const a = old[at] ?? 0;
      const b = old[at + 1] ?? 0;
      const c = old[at + 2] ?? 0;
      const to = slotOf(a, b, c, capacity - 1, slots);
      slots[to] = a;
      slots[to + 1] = b;
      slots[to + 2] = c;
      slots[to + 3] = old[at + 3] ?? 0;
    }
    const grownSeen = new Int32Array(capacity);
    grownSeen.set(seen);
    seen = grownSeen;
  };
  // every list is a view into one buffer: no per-request array to grow and copy
  const ids = new Int32Array(total);
  let used = 0;
  const lists: Int32Array[] = new Array<Int32Array>(texts.length);
  for (let record = 0; record < texts.length; record++) {
    const begin = used;
    const from = starts[record] ?? 0;
    const n = (starts[record + 1] ?? 0) - from;
    const shingles = n === 0 ? 0 : Math.max(1, n - 2);
    for (let i = 0; i < shingles; i++) {
      const a = n >= 3 ? (words[from + i] ?? 0) : 0;
      const b = n >= 3 ? (words[from + i + 1] ?? 0) : n === 2 ? (words[from] ?? 0) : 0;
      const c = n >= 3 ? (words[from + i + 2] ?? 0) : (words[from + n - 1] ?? 0);
      let at = slotOf(a, b, c, capacity - 1, slots);
      let id = (slots[at + 3] ?? 0) - 1;
      if (id < 0) {
        if ((distinct + 1) * 2 > capacity) {
          grow();
          at = slotOf(a, b, c, capacity - 1, slots);
        }
        id = distinct++;
        slots[at] = a;
        slots[at + 1] = b;
        slots[at + 2] = c;
        slots[at + 3] = id + 1;
        seen[id * 2] = -1;
      }
      if (seen[id * 2] === record) continue;
      seen[id * 2] = record;
      seen[id * 2 + 1] = (seen[id * 2 + 1] ?? 0) + 1;
      ids[used++] = id;
    }
    lists[record] = ids.subarray(begin, used);
  }
  const counts = new Int32Array(distinct);
  for (let id = 0; id < distinct; id++) counts[id] = seen[id * 2 + 1] ?? 0;
  return { lists, counts };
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
  // the lists are views of one buffer, renumbered into a second one and sorted where they lie
  const ranked: Int32Array[] = new Array<Int32Array>(lists.length);
  let size = 0;
  for (const list of lists) size += list.length;
  const out = new Int32Array(size);
  let used = 0;
  lists.forEach((list, k) => {
    const begin = used;
    for (let i = 0; i < list.length; i++) out[used++] = rankOf[list[i] ?? 0] ?? 0;
    ranked[k] = out.subarray(begin, used).sort();
  });
  return ranked;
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
  // Runs of consecutive entries of one list that were in one group when appended; groups only
  // merge, so a run stays in one group and a probe already in that group skips it whole.
  const runStart = new Int32Array(postings.length);
  const runEnd = new Int32Array(postings.length);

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
        if ((days[y] ?? 0) < oldest) {
          if (k === head[token]) head[token] = k + 1;
          continue;
        }
        if (uf.find(x) === uf.find(y)) {
          // the rest of this run is already in x's group: nothing there can change the groups
          k = (runEnd[runStart[k] ?? k] ?? k + 1) - 1;
          continue;
        }
        if (seenBy[y] === x) continue;
        seenBy[y] = x;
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
      const previous = at > (start[token] ?? 0) ? (slotRecord[postings[at - 1] ?? 0] ?? -1) : -1;
      const run = previous >= 0 && uf.find(previous) === uf.find(x) ? (runStart[at - 1] ?? at) : at;
      runStart[at] = run;
      runEnd[run] = at + 1;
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
