// Near-identical requests: word 3-gram shingles, Jaccard similarity and a day window,
// for the check after a request is logged and for grouping requests into campaigns.
// Pure; nothing is stored.
import type { Request } from '../data/models.generated';

/** What the detector reads of a request. */
export type CampaignCandidate = Pick<Request, 'id' | 'displayId' | 'sourceText' | 'arrivalAt' | 'campaignGroupId' | 'campaignRole'>;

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
/** A word's code unit as the lookup keeps it: ASCII letters lowered, the rest as they are. */
function lowered(c: number): number {
  return c < 128 ? (ASCII_LOWER[c] ?? c) : c;
}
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

/** Word ids by spelling: an open-addressing table over spellings kept as code units in one pool. */
class WordIds {
  // Sized for a few tens of thousands of words, as a year of requests has: growing replaces
  // arrays the compiled lookup was built on, and a cold run then waits for it to be rebuilt.
  private capacity = 1 << 16;
  private table = new Int32Array(this.capacity); // word id + 1, or 0 for a free slot
  private hashes = new Int32Array(1 << 15);
  private spelledAt = new Int32Array((1 << 15) + 1); // word id's code units: pool[spelledAt[id]] to pool[spelledAt[id + 1]]
  private pool = new Uint16Array(1 << 18);
  private known = 0;

  /**
   * The id of the word `s[begin, begin + length)` whose lowered code units hash to `hash`,
   * added when new. Its ASCII letters are lowered here; anything else must be lowered already.
   */
  idOf(s: string, begin: number, length: number, hash: number): number {
    const { pool, spelledAt, hashes, table } = this;
    const mask = this.capacity - 1;
    let h = hash & mask;
    for (;;) {
      const stored = table[h] ?? 0;
      if (stored === 0) break;
      const from = spelledAt[stored - 1] ?? 0;
      if (hashes[stored - 1] === hash && (spelledAt[stored] ?? 0) - from === length) {
        let u = 0;
        while (u < length && pool[from + u] === lowered(s.charCodeAt(begin + u))) u++;
        if (u === length) return stored - 1;
      }
      h = (h + 1) & mask;
    }
    return this.add(s, begin, length, hash, h);
  }

  private add(s: string, begin: number, length: number, hash: number, slot: number): number {
    const id = this.known++;
    if (this.known === this.hashes.length) {
      const grownHashes = new Int32Array(this.hashes.length * 2);
      grownHashes.set(this.hashes);
      this.hashes = grownHashes;
      const grownAt = new Int32Array(this.spelledAt.length * 2);
      grownAt.set(this.spelledAt);
      this.spelledAt = grownAt;
    }
    const from = this.spelledAt[id] ?? 0;
    if (from + length > this.pool.length) {
      const grownPool = new Uint16Array(Math.max(this.pool.length * 2, from + length));
      grownPool.set(this.pool);
      this.pool = grownPool;
    }
    for (let u = 0; u < length; u++) this.pool[from + u] = lowered(s.charCodeAt(begin + u));
    this.spelledAt[id + 1] = from + length;
    this.hashes[id] = hash;
    this.table[slot] = id + 1;
    if (this.known * 2 > this.capacity) {
      this.capacity *= 2;
      const table = new Int32Array(this.capacity);
      for (let j = 0; j < this.known; j++) {
        let at = (this.hashes[j] ?? 0) & (this.capacity - 1);
        while ((table[at] ?? 0) !== 0) at = (at + 1) & (this.capacity - 1);
        table[at] = j + 1;
      }
      this.table = table;
    }
    return id;
  }
}

/** FNV-1a over a word's code units, folded. */
const HASH_START = 0x811c9dc5;
const HASH_STEP = 0x01000193;

/**
 * An ASCII text's word ids (plus one) written to `out` from `count`; the new count, or -1 at
 * the first code unit beyond ASCII. Letters are lowered as they are read.
 */
function asciiTextWords(s: string, ids: WordIds, out: Int32Array, count: number): number {
  const n = s.length;
  let i = 0;
  while (i < n) {
    let c = s.charCodeAt(i);
    if (c >= 128) return -1;
    let lower = ASCII_LOWER[c] ?? 0;
    if (lower === 0) {
      i++;
      continue;
    }
    const begin = i;
    let hash = HASH_START;
    for (;;) {
      hash = Math.imul(hash ^ lower, HASH_STEP);
      if (++i >= n) break;
      c = s.charCodeAt(i);
      if (c >= 128) return -1;
      lower = ASCII_LOWER[c] ?? 0;
      if (lower === 0) break;
    }
    out[count++] = ids.idOf(s, begin, i - begin, hash ^ (hash >>> 16)) + 1;
  }
  return count;
}

/** The same for a text already lowered whole, whatever it holds. */
function loweredTextWords(s: string, ids: WordIds, out: Int32Array, count: number): number {
  const n = s.length;
  let i = 0;
  while (i < n) {
    let width = wordCharAt(s, i);
    if (width === 0) {
      i++;
      continue;
    }
    const begin = i;
    let hash = HASH_START;
    do {
      for (let u = 0; u < width; u++) hash = Math.imul(hash ^ s.charCodeAt(i + u), HASH_STEP);
      i += width;
      width = i < n ? wordCharAt(s, i) : 0;
    } while (width !== 0);
    out[count++] = ids.idOf(s, begin, i - begin, hash ^ (hash >>> 16)) + 1;
  }
  return count;
}

/**
 * Every text's words as ids, end to end in one buffer (`starts[k]` to `starts[k + 1]` for
 * text k): the words `wordsOf` gives. An ASCII text is lowered as it is read; a text with
 * anything beyond ASCII is lowered whole first, since lowering can change its length and
 * even join words. No word string is made. Ids start at one: zero stands for the missing
 * words of a short text's one shingle.
 */
function wordIdLists(texts: readonly string[]): { words: Int32Array; starts: Int32Array } {
  const ids = new WordIds();
  const starts = new Int32Array(texts.length + 1);
  // A word takes a character and a separator, so a text of n code units has at most
  // ceil(n / 2); sized once, since pages never written cost nothing while growing copies.
  let bound = 16;
  for (const text of texts) bound += Math.ceil(text.length / 2);
  let words = new Int32Array(bound);
  let count = 0;
  for (let k = 0; k < texts.length; k++) {
    starts[k] = count;
    const s = texts[k] ?? '';
    let read = count + Math.ceil(s.length / 2) <= words.length ? asciiTextWords(s, ids, words, count) : -1;
    if (read < 0) {
      // words met before the first non-ASCII character stay harmlessly known
      const lowered = s.toLowerCase();
      const need = count + Math.ceil(lowered.length / 2);
      if (need > words.length) {
        const grown = new Int32Array(Math.max(words.length * 2, need));
        grown.set(words.subarray(0, count));
        words = grown;
      }
      read = loweredTextWords(lowered, ids, words, count);
    }
    count = read;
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

/** The hash of the shingle starting at word `p` of a text of `n` words, `from` its first. */
function shingleHash(words: Int32Array, from: number, n: number, p: number): number {
  if (n >= 3) return tripleHash(words[p] ?? 0, words[p + 1] ?? 0, words[p + 2] ?? 0);
  return tripleHash(0, n === 2 ? (words[from] ?? 0) : 0, words[from + n - 1] ?? 0);
}

/**
 * Every shingle occurrence, as the position of its first word, grouped by bucket and in text
 * order within each: bucket k holds `occurrences[bucketStart[k]]` up to the next bucket's start.
 */
function occurrencesByBucket(
  words: Int32Array,
  starts: Int32Array,
  records: number,
  total: number,
  bits: number,
): { occurrences: Int32Array; bucketStart: Int32Array } {
  const buckets = 1 << bits;
  const shift = 32 - bits;
  const bucketStart = new Int32Array(buckets + 1);
  const occurrences = new Int32Array(total);
  // a counting sort: the first pass counts each bucket's occurrences, the second places them
  let next: Int32Array | undefined;
  for (let pass = 0; pass < 2; pass++) {
    for (let r = 0; r < records; r++) {
      const from = starts[r] ?? 0;
      const n = (starts[r + 1] ?? 0) - from;
      const last = n === 0 ? from : n < 3 ? from + 1 : from + n - 2;
      for (let p = from; p < last; p++) {
        const bucket = bits === 0 ? 0 : shingleHash(words, from, n, p) >>> shift;
        if (next === undefined) bucketStart[bucket + 1] = (bucketStart[bucket + 1] ?? 0) + 1;
        else {
          const at = next[bucket] ?? 0;
          occurrences[at] = p;
          next[bucket] = at + 1;
        }
      }
    }
    if (next !== undefined) break;
    for (let k = 0; k < buckets; k++) bucketStart[k + 1] = (bucketStart[k + 1] ?? 0) + (bucketStart[k] ?? 0);
    next = bucketStart.slice(0, buckets);
  }
  return { occurrences, bucketStart };
}

/**
 * Numbers one bucket's shingles, meeting them in text order so the last text per shingle
 * drops a text's repeats, and appends each text's distinct ones to its list. The table and
 * the triples are the bucket's own, indexed from `base`, and reused by the next bucket, so
 * they stay in cache. Returns the next free shingle id.
 *
 * `shared` holds the occurrences and receives each shingle's count of texts at its id: an id
 * is never beyond the occurrence just read (ids grow by at most one per occurrence, and the
 * earlier buckets used no more ids than they had occurrences), so no unread one is overwritten.
 */
function numberBucket(
  from: number,
  to: number,
  base: number,
  size: number,
  words: Int32Array,
  starts: Int32Array,
  shared: Int32Array,
  table: Int32Array,
  triples: Int32Array,
  lastText: Int32Array,
  ids: Int32Array,
  listEnd: Int32Array,
): number {
  const mask = size - 1;
  table.fill(0, 0, size);
  let local = 0;
  let r = 0;
  for (let q = from; q < to; q++) {
    const p = shared[q] ?? 0;
    // positions rise within a bucket, so the text holding each one is found by walking on
    while ((starts[r + 1] ?? 0) <= p) r++;
    const n = (starts[r + 1] ?? 0) - (starts[r] ?? 0);
    const a = n >= 3 ? (words[p] ?? 0) : 0;
    const b = n >= 3 ? (words[p + 1] ?? 0) : n === 2 ? (words[p] ?? 0) : 0;
    const c = n >= 3 ? (words[p + 2] ?? 0) : (words[p + n - 1] ?? 0);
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
      shared[base + id] = 0;
    } else if (lastText[id] === r) continue;
    lastText[id] = r;
    shared[base + id] = (shared[base + id] ?? 0) + 1;
    const at = listEnd[r] ?? 0;
    ids[at] = base + id;
    listEnd[r] = at + 1;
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

/**
 * Every text's distinct shingles as tokens, end to end: text r's are `tokens[from[r]]` up to
 * `tokens[to[r]]`, those no other text holds (below `lone`) first, from `sharedAt[r]` on the
 * rest, in no particular order.
 */
interface TokenLists {
  tokens: Int32Array;
  from: Int32Array;
  to: Int32Array;
  sharedAt: Int32Array;
  /** Distinct tokens; those held by one text alone are numbered below `lone`. */
  count: number;
  lone: number;
}

/** Each text's list rewritten in tokens, in place, the ones it alone holds moved to its front. */
function tokenLists(ids: Int32Array, tokenOf: Int32Array, lone: number, listStart: Int32Array, listEnd: Int32Array, records: number): Int32Array {
  const sharedAt = new Int32Array(records);
  for (let r = 0; r < records; r++) {
    const to = listEnd[r] ?? 0;
    let shared = listStart[r] ?? 0;
    for (let k = shared; k < to; k++) {
      const token = tokenOf[ids[k] ?? 0] ?? 0;
      if (token < lone) {
        ids[k] = ids[shared] ?? 0;
        ids[shared++] = token;
      } else ids[k] = token;
    }
    sharedAt[r] = shared;
  }
  return sharedAt;
}

/**
 * Every text's distinct shingles, the same sets `shinglesOf` gives, as tokens numbered by
 * rarity (fewest texts first, the order the join's prefixes need).
 * Words map one-to-one onto ids, so a shingle is its triple of word ids and no shingle text is
 * ever built. The triples are split into buckets by a hash and each bucket is numbered in
 * its own pass with a table small enough to stay in cache: one table for all of them misses
 * on nearly every probe. Word id 0 marks a missing word, so the one shingle of a one- or
 * two-word text never equals a three-word one.
 */
function rankedShingleLists(texts: readonly string[]): TokenLists {
  const { words, starts } = wordIdLists(texts);
  const records = texts.length;
  // each text's shingles go where its occurrences would, so no list needs moving afterwards
  const listStart = shingleStarts(starts, records);
  const total = listStart[records] ?? 0;
  // buckets of about 2^17 occurrences: each pass's table stays in cache
  let bits = 0;
  while (bits < 8 && total >> bits > 1 << 17) bits++;
  const { occurrences, bucketStart } = occurrencesByBucket(words, starts, records, total, bits);
  let largest = 0;
  for (let k = 0; k + 1 < bucketStart.length; k++) largest = Math.max(largest, (bucketStart[k + 1] ?? 0) - (bucketStart[k] ?? 0));

  let capacity = 16;
  while (capacity < largest * 2) capacity *= 2;
  const table = new Int32Array(capacity); // shingle id - base + 1, or 0 for a free slot
  const triples = new Int32Array(largest * 3);
  const lastText = new Int32Array(largest);
  const listEnd = listStart.slice(0, records);
  const ids = new Int32Array(total);
  let distinct = 0;
  for (let k = 0; k + 1 < bucketStart.length; k++) {
    const from = bucketStart[k] ?? 0;
    const to = bucketStart[k + 1] ?? 0;
    let size = 16;
    while (size < (to - from) * 2) size *= 2;
    distinct = numberBucket(from, to, distinct, size, words, starts, occurrences, table, triples, lastText, ids, listEnd);
  }
  // from here on the occurrences' array holds each shingle's count of texts
  const textsWith = occurrences;

  // the rarest tokens come first, and those held by one text alone lead every list they are in
  let lone = 0;
  for (let id = 0; id < distinct; id++) if (textsWith[id] === 1) lone++;
  countsToTokens(textsWith, distinct);
  const sharedAt = tokenLists(ids, textsWith, lone, listStart, listEnd, records);
  return { tokens: ids, from: listStart, to: listEnd, sharedAt, count: distinct, lone };
}

/**
 * Rearranges `a[lo, hi)` so that its first `k` places hold its `k` smallest values (the
 * values are distinct), in no particular order: a selection, cheaper than sorting the range.
 */
function smallestFirst(a: Int32Array, lo: number, hi: number, k: number): void {
  const target = lo + k;
  while (hi - lo > 1 && target > lo && target < hi) {
    const pivot = a[(lo + hi - 1) >>> 1] ?? 0;
    let i = lo - 1;
    let j = hi;
    for (;;) {
      do i++;
      while ((a[i] ?? 0) < pivot);
      do j--;
      while ((a[j] ?? 0) > pivot);
      if (i >= j) break;
      const t = a[i] ?? 0;
      a[i] = a[j] ?? 0;
      a[j] = t;
    }
    // a[lo, j] holds the smaller values and a[j + 1, hi) the larger, both non-empty
    if (target <= j + 1) hi = j + 1;
    else lo = j + 1;
  }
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
 * The sweep's index over the requests met so far, in arrival order. Each request's prefix
 * (its |A| - ceil(t|A|) + 1 rarest tokens) is indexed: two sets that reach the threshold must
 * share a token of their prefixes under a global rarity order. An entry older than the window
 * is never looked at again. A token held by one text alone can pair it with nothing, so it is
 * neither indexed nor probed, and the shared tokens are numbered from zero here. Methods of
 * their own, since small functions are compiled sooner on a cold first run than one long loop.
 */
class PrefixIndex {
  private readonly tokens: Int32Array;
  private readonly from: Int32Array;
  private readonly to: Int32Array;
  private readonly sharedAt: Int32Array;
  private readonly lone: number;
  /** Where each request's prefix ends: its shared prefix tokens are `sharedAt` up to here. */
  private readonly prefixEnd: Int32Array;
  /** The request whose shared tokens are marked: a token's entry is that request. */
  private readonly markedBy: Int32Array;
  // Posting lists laid out end to end: each token has room for every request whose prefix holds it.
  private readonly start: Int32Array;
  private readonly postings: Int32Array;
  private readonly head: Int32Array;
  private readonly end: Int32Array;
  // Index slots: a later request with an identical set replaces the earlier one in its slot,
  // since it stays in the window longer and any match of the old one is a match of the new.
  private readonly slotRecord: Int32Array;
  private slots = 0;
  // Slots of sets without a lone token (only those can be equal) by a hash of their set, newest
  // first along a chain per hash; equal hashes are told apart by comparing the sets. Open
  // addressing: each place a hash beside its newest slot + 1.
  private readonly places: number;
  private readonly newestByHash: Int32Array;
  private readonly olderWithHash: Int32Array;
  private readonly seenBy: Int32Array;
  // Runs of consecutive entries of one list that were in one group when appended; groups only
  // merge, so a run stays in one group and a probe already in that group skips it whole.
  private readonly runStart: Int32Array;
  private readonly runEnd: Int32Array;

  constructor(
    lists: TokenLists,
    private readonly days: Int32Array,
    order: Int32Array,
    private readonly threshold: number,
    private readonly windowDays: number,
    private readonly uf: UnionFind,
  ) {
    this.tokens = lists.tokens;
    this.from = lists.from;
    this.to = lists.to;
    this.sharedAt = lists.sharedAt;
    this.lone = lists.lone;
    const kept = lists.count - lists.lone;
    const records = lists.sharedAt.length;
    this.prefixEnd = new Int32Array(records);
    this.markedBy = new Int32Array(kept).fill(-1);
    this.start = new Int32Array(kept + 1);
    for (const x of order) this.choosePrefix(x);
    const start = this.start;
    for (let token = 0; token < kept; token++) start[token + 1] = (start[token + 1] ?? 0) + (start[token] ?? 0);
    this.postings = new Int32Array(start[kept] ?? 0);
    this.head = start.slice(0, kept);
    this.end = start.slice(0, kept);
    this.slotRecord = new Int32Array(order.length);
    let places = 16;
    while (places < order.length * 2) places *= 2;
    this.places = places;
    this.newestByHash = new Int32Array(places * 2);
    this.olderWithHash = new Int32Array(order.length);
    this.seenBy = new Int32Array(records).fill(-1);
    this.runStart = new Int32Array(this.postings.length);
    this.runEnd = new Int32Array(this.postings.length);
  }

  /** Brings x's shared prefix tokens to the front of its shared ones and counts them per token. */
  private choosePrefix(x: number): void {
    const from = this.from[x] ?? 0;
    const to = this.to[x] ?? 0;
    const n = to - from;
    // the small slack only lengthens the prefix, so float rounding can never lose a pair
    const prefixEnd = from + n - Math.max(1, Math.ceil(this.threshold * n - 1e-9)) + 1;
    const shared = this.sharedAt[x] ?? 0;
    if (prefixEnd <= shared) {
      this.prefixEnd[x] = shared;
      return;
    }
    smallestFirst(this.tokens, shared, to, prefixEnd - shared);
    this.prefixEnd[x] = prefixEnd;
    for (let t = shared; t < prefixEnd; t++) {
      const token = (this.tokens[t] ?? 0) - this.lone;
      this.start[token + 1] = (this.start[token + 1] ?? 0) + 1;
    }
  }

  /** Joins x with every indexed request alike enough inside the window, then indexes x. */
  meet(x: number): void {
    const { tokens, markedBy, lone } = this;
    const to = this.to[x] ?? 0;
    for (let k = this.sharedAt[x] ?? 0; k < to; k++) markedBy[(tokens[k] ?? 0) - lone] = x;
    const oldest = (this.days[x] ?? 0) - this.windowDays;
    const prefixEnd = this.prefixEnd[x] ?? 0;
    for (let t = this.sharedAt[x] ?? 0; t < prefixEnd; t++) this.probeToken(x, (tokens[t] ?? 0) - lone, oldest);
    this.insert(x);
  }

  /** How many of y's tokens x holds, with x's tokens marked. */
  private sharedWith(x: number, y: number): number {
    const { tokens, markedBy, lone } = this;
    const to = this.to[y] ?? 0;
    let shared = 0;
    for (let k = this.sharedAt[y] ?? 0; k < to; k++) if (markedBy[(tokens[k] ?? 0) - lone] === x) shared++;
    return shared;
  }

  private probeToken(x: number, token: number, oldest: number): void {
    const { postings, slotRecord, days, uf, runStart, runEnd, seenBy, threshold } = this;
    const n = (this.to[x] ?? 0) - (this.from[x] ?? 0);
    const stop = this.end[token] ?? 0;
    for (let k = this.head[token] ?? 0; k < stop; k++) {
      const y = slotRecord[postings[k] ?? 0] ?? 0;
      if ((days[y] ?? 0) < oldest) {
        if (k === this.head[token]) this.head[token] = k + 1;
        continue;
      }
      if (uf.find(x) === uf.find(y)) {
        // the rest of this run is already in x's group: nothing there can change the groups
        k = (runEnd[runStart[k] ?? k] ?? k + 1) - 1;
        continue;
      }
      if (seenBy[y] === x) continue;
      seenBy[y] = x;
      const m = (this.to[y] ?? 0) - (this.from[y] ?? 0);
      // J <= min/max, and float division is monotonic, so this never drops a qualifying pair
      if (Math.min(n, m) / Math.max(n, m) < threshold) continue;
      const shared = this.sharedWith(x, y);
      if (shared / (n + m - shared) >= threshold) uf.union(x, y);
    }
  }

  /** Indexes x, or lets it take the slot of an identical set still inside the window. */
  private insert(x: number): void {
    let fresh: number;
    if (this.sharedAt[x] === this.from[x]) {
      const hash = this.setHash(x);
      const place = this.placeOf(hash);
      const slot = this.slotOfSet(x, place);
      if (slot !== undefined && (this.days[x] ?? 0) - (this.days[this.slotRecord[slot] ?? 0] ?? 0) <= this.windowDays) {
        this.slotRecord[slot] = x;
        return;
      }
      fresh = this.slots++;
      this.newestByHash[place * 2] = hash;
      this.olderWithHash[fresh] = (this.newestByHash[place * 2 + 1] ?? 0) - 1;
      this.newestByHash[place * 2 + 1] = fresh + 1;
    } else fresh = this.slots++;
    this.slotRecord[fresh] = x;
    const { tokens, postings, start, end, slotRecord, uf, runStart, runEnd, lone } = this;
    const prefixEnd = this.prefixEnd[x] ?? 0;
    for (let t = this.sharedAt[x] ?? 0; t < prefixEnd; t++) {
      const token = (tokens[t] ?? 0) - lone;
      const at = end[token] ?? 0;
      postings[at] = fresh;
      end[token] = at + 1;
      const previous = at > (start[token] ?? 0) ? (slotRecord[postings[at - 1] ?? 0] ?? -1) : -1;
      const run = previous >= 0 && uf.find(previous) === uf.find(x) ? (runStart[at - 1] ?? at) : at;
      runStart[at] = run;
      runEnd[run] = at + 1;
    }
  }

  /** A hash of x's set that does not depend on the order its tokens are kept in. */
  private setHash(x: number): number {
    const to = this.to[x] ?? 0;
    let h = to - (this.from[x] ?? 0);
    for (let k = this.from[x] ?? 0; k < to; k++) {
      let v = Math.imul((this.tokens[k] ?? 0) ^ 0x5bd1e995, 0x9e3779b1);
      v ^= v >>> 15;
      h = (h + Math.imul(v, 0x85ebca77)) | 0;
    }
    return h;
  }

  private placeOf(hash: number): number {
    const mask = this.places - 1;
    let h = Math.imul(hash, 0x9e3779b1) & mask;
    while ((this.newestByHash[h * 2 + 1] ?? 0) !== 0 && this.newestByHash[h * 2] !== hash) h = (h + 1) & mask;
    return h;
  }

  /** The slot holding a set equal to x's, which has no lone token and whose tokens are marked. */
  private slotOfSet(x: number, place: number): number | undefined {
    const n = (this.to[x] ?? 0) - (this.from[x] ?? 0);
    // every record a slot has held has the same set, and the newest slot of a set comes first
    for (let slot = (this.newestByHash[place * 2 + 1] ?? 0) - 1; slot >= 0; slot = this.olderWithHash[slot] ?? -1) {
      const y = this.slotRecord[slot] ?? 0;
      if ((this.to[y] ?? 0) - (this.from[y] ?? 0) === n && this.sharedWith(x, y) === n) return slot;
    }
    return undefined;
  }
}

/** Joins every pair inside the day window whose similarity reaches the threshold. */
function joinSimilar(lists: TokenLists, days: Int32Array, usable: readonly number[], threshold: number, windowDays: number, uf: UnionFind): void {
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
  const index = new PrefixIndex(lists, days, order, threshold, windowDays, uf);
  for (const x of order) index.meet(x);
}

/**
 * Groups requests into possible campaigns: pairs inside the window that reach the threshold
 * are joined, transitively. Largest group first; a group is persisted when a member already
 * carries a campaign id, and takes the first such id.
 */
export function detectCampaigns<C extends CampaignCandidate>(candidates: readonly C[], options?: SimilarityOptions): CampaignGroup<C>[] {
  const { threshold, windowDays } = resolveOptions(options);
  const lists = rankedShingleLists(candidates.map((c) => c.sourceText ?? ''));
  // An unparseable arrival is never within any window, even an infinite one; UTC day numbers
  // of every representable instant fit in 32 bits.
  const days = new Int32Array(candidates.length);
  const usable: number[] = [];
  for (let i = 0; i < candidates.length; i++) {
    const day = dayNumber(candidates[i]?.arrivalAt);
    if (!Number.isFinite(day)) continue;
    days[i] = day;
    if ((lists.to[i] ?? 0) > (lists.from[i] ?? 0)) usable.push(i);
  }
  const uf = new UnionFind(candidates.length);
  if (windowDays >= 0) joinSimilar(lists, days, usable, threshold, windowDays, uf);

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
