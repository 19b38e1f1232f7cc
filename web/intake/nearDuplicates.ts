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
// an ASCII letter or digit lowered, 0 for anything else
const ASCII_LOWER = Uint8Array.from({ length: 128 }, (_, c) => (ASCII_WORD[c] === 1 ? String.fromCharCode(c).toLowerCase().charCodeAt(0) : 0));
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
 * text k): the words `wordsOf` gives. An ASCII text is lowered as it is read; a text with
 * anything beyond ASCII is lowered whole first, since lowering can change its length and
 * even join words. No word string is made: spellings are kept as code units in one pool.
 */
function wordIdLists(texts: readonly string[]): { words: Int32Array; starts: Int32Array } {
  let capacity = 1024;
  let table = new Int32Array(capacity); // word id + 1, or 0 for a free slot
  let hashes = new Int32Array(512);
  let spelledAt = new Int32Array(513); // word id's code units: pool[spelledAt[id]] to pool[spelledAt[id + 1]]
  let pool = new Uint16Array(4096);
  let known = 0;
  let word = new Uint16Array(256); // the word being read, lowered
  const starts = new Int32Array(texts.length + 1);
  // A word takes a character and a separator, so this nearly always holds them all; sized
  // once, since pages never written cost nothing while growing copies into fresh ones.
  let bound = 16;
  for (const text of texts) bound += Math.ceil(text.length / 2);
  let words = new Int32Array(bound);
  let count = 0;
  for (let k = 0; k < texts.length; k++) {
    starts[k] = count;
    let s = texts[k] ?? '';
    let asciiOnly = true;
    let i = 0;
    while (i < s.length) {
      const c = s.charCodeAt(i);
      let width = 0;
      if (c < 128) width = ASCII_LOWER[c] === 0 ? 0 : 1;
      else if (asciiOnly) {
        // start this text again from its lowered form; words already met stay harmlessly known
        asciiOnly = false;
        s = s.toLowerCase();
        count = starts[k] ?? 0;
        i = 0;
        continue;
      } else width = wordCharAt(s, i);
      if (width === 0) {
        i++;
        continue;
      }
      let length = 0;
      let hash = 0x811c9dc5;
      do {
        for (let u = 0; u < width; u++) {
          const d = s.charCodeAt(i + u);
          const lower = d < 128 ? (ASCII_LOWER[d] ?? d) : d;
          if (length === word.length) {
            const grown = new Uint16Array(word.length * 2);
            grown.set(word);
            word = grown;
          }
          word[length++] = lower;
          hash = Math.imul(hash ^ lower, 0x01000193);
        }
        i += width;
        if (i >= s.length) break;
        const d = s.charCodeAt(i);
        if (d < 128) width = ASCII_LOWER[d] === 0 ? 0 : 1;
        else if (asciiOnly) break;
        else width = wordCharAt(s, i);
      } while (width !== 0);
      if (i < s.length && asciiOnly && s.charCodeAt(i) >= 128) continue; // restarts above
      hash ^= hash >>> 16;
      let h = hash & (capacity - 1);
      let id = -1;
      for (;;) {
        const stored = table[h] ?? 0;
        if (stored === 0) break;
        const from = spelledAt[stored - 1] ?? 0;
        if (hashes[stored - 1] === hash && (spelledAt[stored] ?? 0) - from === length) {
          let same = true;
          for (let u = 0; u < length; u++) {
            if (pool[from + u] !== word[u]) {
              same = false;
              break;
            }
          }
          if (same) {
            id = stored - 1;
            break;
          }
        }
        h = (h + 1) & (capacity - 1);
      }
      if (id < 0) {
        id = known++;
        if (known === hashes.length) {
          const grownHashes = new Int32Array(hashes.length * 2);
          grownHashes.set(hashes);
          hashes = grownHashes;
          const grownAt = new Int32Array(spelledAt.length * 2);
          grownAt.set(spelledAt);
          spelledAt = grownAt;
        }
        const from = spelledAt[id] ?? 0;
        if (from + length > pool.length) {
          const grownPool = new Uint16Array(Math.max(pool.length * 2, from + length));
          grownPool.set(pool);
          pool = grownPool;
        }
        pool.set(word.subarray(0, length), from);
        spelledAt[id + 1] = from + length;
        hashes[id] = hash;
        table[h] = id + 1;
        if (known * 2 > capacity) {
          capacity *= 2;
          table = new Int32Array(capacity);
          for (let j = 0; j < known; j++) {
            let at = (hashes[j] ?? 0) & (capacity - 1);
            while ((table[at] ?? 0) !== 0) at = (at + 1) & (capacity - 1);
            table[at] = j + 1;
          }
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
  }
  starts[texts.length] = count;
  return { words, starts };
}

function tripleHash(a: number, b: number, c: number): number {
  const h = Math.imul(a, 0x9e3779b1) ^ Math.imul(b + 0x7f4a7c15, 0x85ebca77) ^ Math.imul(c + 0x165667b1, 0xc2b2ae3d);
  return Math.imul(h ^ (h >>> 15), 0x2c1b3c6d) ^ (h >>> 13);
}

// Each phase below is a function of its own: a long loop is compiled while it runs, and a
// cold first run spends less time waiting on small functions than on one large one.

/** Where each text's shingles go, end to end: a text of n words has max(1, n - 2), none for no words. */
function shingleStarts(starts: Int32Array, records: number): Int32Array {
  const listStart = new Int32Array(records + 1);
  for (let r = 0; r < records; r++) {
    const n = (starts[r + 1] ?? 0) - (starts[r] ?? 0);
    listStart[r + 1] = (listStart[r] ?? 0) + (n === 0 ? 0 : Math.max(1, n - 2));
  }
  return listStart;
}

/** Which bucket each shingle occurrence falls in, in text order, and how many fall in each. */
function bucketsOf(words: Int32Array, starts: Int32Array, records: number, total: number, bits: number): { bucketOf: Uint8Array; perBucket: Int32Array } {
  const bucketOf = new Uint8Array(total);
  const perBucket = new Int32Array(1 << bits);
  if (bits === 0) {
    perBucket[0] = total;
    return { bucketOf, perBucket };
  }
  const shift = 32 - bits;
  let o = 0;
  for (let r = 0; r < records; r++) {
    const from = starts[r] ?? 0;
    const n = (starts[r + 1] ?? 0) - from;
    if (n === 0) continue;
    if (n < 3) {
      const bucket = tripleHash(0, n === 2 ? (words[from] ?? 0) : 0, words[from + n - 1] ?? 0) >>> shift;
      bucketOf[o++] = bucket;
      perBucket[bucket] = (perBucket[bucket] ?? 0) + 1;
      continue;
    }
    for (let i = from + 2; i < from + n; i++) {
      const bucket = tripleHash(words[i - 2] ?? 0, words[i - 1] ?? 0, words[i] ?? 0) >>> shift;
      bucketOf[o++] = bucket;
      perBucket[bucket] = (perBucket[bucket] ?? 0) + 1;
    }
  }
  return { bucketOf, perBucket };
}

/**
 * Numbers one bucket's shingles, meeting them in text order so the last text per shingle
 * drops a text's repeats, and appends each text's distinct ones to its list. The table and
 * the triples are the bucket's own, indexed from `base`, and reused by the next bucket, so
 * they stay in cache. Returns the next free shingle id.
 */
function numberBucket(
  bucket: number,
  base: number,
  size: number,
  words: Int32Array,
  starts: Int32Array,
  records: number,
  bucketOf: Uint8Array,
  table: Int32Array,
  triples: Int32Array,
  lastText: Int32Array,
  textsWith: Int32Array,
  ids: Int32Array,
  listEnd: Int32Array,
): number {
  const mask = size - 1;
  table.fill(0, 0, size);
  let local = 0;
  let o = 0;
  for (let r = 0; r < records; r++) {
    const from = starts[r] ?? 0;
    const n = (starts[r + 1] ?? 0) - from;
    const shingles = n === 0 ? 0 : Math.max(1, n - 2);
    for (let i = 0; i < shingles; i++) {
      if (bucketOf[o++] !== bucket) continue;
      const a = n >= 3 ? (words[from + i] ?? 0) : 0;
      const b = n >= 3 ? (words[from + i + 1] ?? 0) : n === 2 ? (words[from] ?? 0) : 0;
      const c = n >= 3 ? (words[from + i + 2] ?? 0) : (words[from + n - 1] ?? 0);
      let h = tripleHash(a, b, c) & mask;
      let id = -1;
      for (;;) {
        const stored = table[h] ?? 0;
        if (stored === 0) break;
        const t = (stored - 1) * 3;
        if (triples[t] === a && triples[t + 1] === b && triples[t + 2] === c) {
          id = stored - 1;
          break;
        }
        h = (h + 1) & mask;
      }
      if (id < 0) {
        id = local++;
        table[h] = id + 1;
        triples[id * 3] = a;
        triples[id * 3 + 1] = b;
        triples[id * 3 + 2] = c;
        lastText[id] = -1;
      }
      if (lastText[id] === r) continue;
      lastText[id] = r;
      textsWith[base + id] = (textsWith[base + id] ?? 0) + 1;
      const at = listEnd[r] ?? 0;
      ids[at] = base + id;
      listEnd[r] = at + 1;
    }
  }
  return base + local;
}

/**
 * Rewrites each shingle's count of texts, in place, as its token: ids renumbered by how many
 * texts hold them, fewest first (a counting sort). In place, since a fresh array as long as
 * the shingles costs more in fresh pages than the renumbering itself.
 */
function countsToTokens(textsWith: Int32Array, distinct: number): void {
  let most = 0;
  for (let id = 0; id < distinct; id++) most = Math.max(most, textsWith[id] ?? 0);
  const byCount = new Int32Array(most + 2);
  for (let id = 0; id < distinct; id++) byCount[(textsWith[id] ?? 0) + 1] = (byCount[(textsWith[id] ?? 0) + 1] ?? 0) + 1;
  for (let c = 1; c < byCount.length; c++) byCount[c] = (byCount[c] ?? 0) + (byCount[c - 1] ?? 0);
  for (let id = 0; id < distinct; id++) {
    const c = textsWith[id] ?? 0;
    textsWith[id] = byCount[c] ?? 0;
    byCount[c] = (byCount[c] ?? 0) + 1;
  }
}

/** Each text's list rewritten in tokens and sorted, in place. */
function sortedTokenLists(ids: Int32Array, tokenOf: Int32Array, listStart: Int32Array, listEnd: Int32Array, records: number): Int32Array[] {
  const lists: Int32Array[] = new Array<Int32Array>(records);
  for (let r = 0; r < records; r++) {
    const from = listStart[r] ?? 0;
    const to = listEnd[r] ?? 0;
    for (let k = from; k < to; k++) ids[k] = tokenOf[ids[k] ?? 0] ?? 0;
    lists[r] = ids.subarray(from, to).sort();
  }
  return lists;
}

/**
 * Every text's distinct shingles, the same sets `shinglesOf` gives, as tokens numbered by
 * rarity (fewest texts first, the order the join's prefixes need), each text's list ascending.
 * Words map one-to-one onto ids, so a shingle is its triple of word ids and no shingle text is
 * ever built. The triples are split into buckets by a hash and each bucket is numbered in
 * its own pass with a table small enough to stay in cache: one table for all of them misses
 * on nearly every probe. Word id 0 marks a missing word, so the one shingle of a one- or
 * two-word text never equals a three-word one.
 */
function rankedShingleLists(texts: readonly string[]): { lists: Int32Array[]; tokens: number; lone: number } {
  const { words, starts } = wordIdLists(texts);
  const records = texts.length;
  // each text's shingles go where its occurrences would, so no list needs moving afterwards
  const listStart = shingleStarts(starts, records);
  const total = listStart[records] ?? 0;
  // buckets of about 2^17 occurrences: each pass's table stays in cache
  let bits = 0;
  while (bits < 8 && total >> bits > 1 << 17) bits++;
  const { bucketOf, perBucket } = bucketsOf(words, starts, records, total, bits);
  let largest = 0;
  for (const n of perBucket) largest = Math.max(largest, n);

  let capacity = 16;
  while (capacity < largest * 2) capacity *= 2;
  const table = new Int32Array(capacity); // shingle id - base + 1, or 0 for a free slot
  const triples = new Int32Array(largest * 3);
  const lastText = new Int32Array(largest);
  const textsWith = new Int32Array(total);
  const listEnd = listStart.slice(0, records);
  const ids = new Int32Array(total);
  let distinct = 0;
  for (let bucket = 0; bucket < perBucket.length; bucket++) {
    let size = 16;
    while (size < (perBucket[bucket] ?? 0) * 2) size *= 2;
    distinct = numberBucket(bucket, distinct, size, words, starts, records, bucketOf, table, triples, lastText, textsWith, ids, listEnd);
  }

  // the rarest tokens come first, and those held by one text alone lead every list they are in
  let lone = 0;
  for (let id = 0; id < distinct; id++) if (textsWith[id] === 1) lone++;
  countsToTokens(textsWith, distinct);
  const lists = sortedTokenLists(ids, textsWith, listStart, listEnd, records);
  return { lists, tokens: distinct, lone };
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

/** The positions by day, equal days in position order: a counting sort when the days span little. */
function byArrival(positions: readonly number[], days: Int32Array): Int32Array {
  const order = Int32Array.from(positions);
  if (order.length === 0) return order;
  let first = days[order[0] ?? 0] ?? 0;
  let last = first;
  for (const p of order) {
    const d = days[p] ?? 0;
    if (d < first) first = d;
    if (d > last) last = d;
  }
  if (last - first > 4 * order.length + 1024) return order.sort((a, b) => (days[a] ?? 0) - (days[b] ?? 0) || a - b);
  const start = new Int32Array(last - first + 2);
  for (const p of order) start[(days[p] ?? 0) - first + 1] = (start[(days[p] ?? 0) - first + 1] ?? 0) + 1;
  for (let d = 1; d < start.length; d++) start[d] = (start[d] ?? 0) + (start[d - 1] ?? 0);
  const sorted = new Int32Array(order.length);
  for (const p of order) {
    const d = (days[p] ?? 0) - first;
    const at = start[d] ?? 0;
    sorted[at] = p;
    start[d] = at + 1;
  }
  return sorted;
}

/**
 * Joins every pair inside the day window whose similarity reaches the threshold, comparing
 * only pairs that can qualify: the sweep runs in arrival order, so an index entry older than
 * the window is never looked at again, and two sets that reach the threshold must share one of
 * their rarest shingles (the prefix of length |A| - ceil(t|A|) + 1 under a global rarity order).
 */
function joinSimilar(
  ranks: readonly Int32Array[],
  tokens: number,
  lone: number,
  days: Int32Array,
  usable: readonly number[],
  threshold: number,
  windowDays: number,
  uf: UnionFind,
): void {
  const order = byArrival(usable, days);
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
  const empty = new Int32Array(0);
  const prefixOf = new Int32Array(ranks.length);
  // A token held by one text alone can pair it with nothing, so it is neither indexed nor
  // probed: each list's first such tokens are skipped and the rest numbered from zero.
  const sharedFrom = new Int32Array(ranks.length);
  const kept = tokens - lone;
  // Posting lists laid out end to end: each token gets room for every request whose prefix holds it.
  const start = new Int32Array(kept + 1);
  for (const x of order) {
    const rx = ranks[x] ?? empty;
    const n = rx.length;
    // the small slack only lengthens the prefix, so float rounding can never lose a pair
    const prefix = n - Math.max(1, Math.ceil(threshold * n - 1e-9)) + 1;
    prefixOf[x] = prefix;
    let first = 0;
    while (first < prefix && (rx[first] ?? 0) < lone) first++;
    sharedFrom[x] = first;
    for (let t = first; t < prefix; t++) {
      const token = (rx[t] ?? 0) - lone;
      start[token + 1] = (start[token + 1] ?? 0) + 1;
    }
  }
  for (let token = 0; token < kept; token++) start[token + 1] = (start[token + 1] ?? 0) + (start[token] ?? 0);
  const postings = new Int32Array(start[kept] ?? 0);
  const head = start.slice(0, kept);
  const end = start.slice(0, kept);
  // Index slots: a later request with an identical set replaces the earlier one in its slot,
  // since it stays in the window longer and any match of the old one is a match of the new.
  const slotRecord = new Int32Array(order.length);
  let slots = 0;
  // Slots by a hash of their set, newest first along a chain per hash; equal hashes are told
  // apart by comparing the sets. Open addressing: each place a hash beside its newest slot + 1.
  let places = 16;
  while (places < order.length * 2) places *= 2;
  const newestByHash = new Int32Array(places * 2);
  const olderWithHash = new Int32Array(order.length);
  const placeOf = (hash: number): number => {
    let h = Math.imul(hash, 0x9e3779b1) & (places - 1);
    while ((newestByHash[h * 2 + 1] ?? 0) !== 0 && newestByHash[h * 2] !== hash) h = (h + 1) & (places - 1);
    return h;
  };
  const slotOfSet = (set: Int32Array, place: number): number | undefined => {
    // every record a slot has held has the same set, and the newest slot of a set comes first
    for (let slot = (newestByHash[place * 2 + 1] ?? 0) - 1; slot >= 0; slot = olderWithHash[slot] ?? -1) {
      if (sameSet(ranks[slotRecord[slot] ?? 0] ?? empty, set)) return slot;
    }
    return undefined;
  };
  const seenBy = new Int32Array(ranks.length).fill(-1);
  // Runs of consecutive entries of one list that were in one group when appended; groups only
  // merge, so a run stays in one group and a probe already in that group skips it whole.
  const runStart = new Int32Array(postings.length);
  const runEnd = new Int32Array(postings.length);

  for (const x of order) {
    const rx = ranks[x] ?? empty;
    const n = rx.length;
    const dx = days[x] ?? 0;
    const prefix = prefixOf[x] ?? 0;
    const first = sharedFrom[x] ?? 0;
    const oldest = dx - windowDays;
    for (let t = first; t < prefix; t++) {
      const token = (rx[t] ?? 0) - lone;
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
    const place = placeOf(hash);
    const slot = slotOfSet(rx, place);
    if (slot !== undefined && dx - (days[slotRecord[slot] ?? 0] ?? 0) <= windowDays) {
      slotRecord[slot] = x;
      continue;
    }
    const fresh = slots++;
    slotRecord[fresh] = x;
    newestByHash[place * 2] = hash;
    olderWithHash[fresh] = (newestByHash[place * 2 + 1] ?? 0) - 1;
    newestByHash[place * 2 + 1] = fresh + 1;
    for (let t = first; t < prefix; t++) {
      const token = (rx[t] ?? 0) - lone;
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
  const { lists, tokens, lone } = rankedShingleLists(candidates.map((c) => c.sourceText ?? ''));
  const dayOf = candidates.map((c) => dayNumber(c.arrivalAt));
  // An unparseable arrival is never within any window, even an infinite one.
  const usable = candidates.map((_, i) => i).filter((i) => (lists[i]?.length ?? 0) > 0 && Number.isFinite(dayOf[i]));
  // UTC day numbers of every representable instant fit in 32 bits
  const days = Int32Array.from(dayOf, (d) => (Number.isFinite(d) ? d : 0));
  const uf = new UnionFind(candidates.length);
  if (windowDays >= 0) joinSimilar(lists, tokens, lone, days, usable, threshold, windowDays, uf);

  // Groups in the order of their first member; a singleton's root makes no array at all.
  const rootOf = new Int32Array(candidates.length);
  const size = new Int32Array(candidates.length);
  for (let i = 0; i < candidates.length; i++) {
    const root = uf.find(i);
    rootOf[i] = root;
    size[root] = (size[root] ?? 0) + 1;
  }
  const groupAt = new Int32Array(candidates.length).fill(-1);
  const positionsOf: number[][] = [];
  for (let i = 0; i < candidates.length; i++) {
    const root = rootOf[i] ?? i;
    if ((size[root] ?? 0) < 2) continue;
    const at = groupAt[root] ?? -1;
    if (at >= 0) positionsOf[at]?.push(i);
    else {
      groupAt[root] = positionsOf.length;
      positionsOf.push([i]);
    }
  }
  const groups: CampaignGroup<C>[] = [];
  let pending = 0;
  for (const positions of positionsOf) {
    const members = positions.map((i) => candidates[i]).filter((c): c is C => c !== undefined);
    const carried = members.find((m) => typeof m.campaignGroupId === 'string' && m.campaignGroupId !== '');
    if (carried?.campaignGroupId) groups.push({ groupId: carried.campaignGroupId, persisted: true, members });
    else groups.push({ groupId: `${PENDING_GROUP_PREFIX}${pending++}`, persisted: false, members });
  }
  return groups.sort((a, b) => b.members.length - a.members.length);
}
