import { describe, expect, it } from 'vitest';
import {
  dayDistance,
  detectCampaigns,
  findNearDuplicates,
  jaccard,
  shinglesOf,
  wordsOf,
  type CampaignCandidate,
  type CampaignGroup,
  type SimilarityOptions,
} from './nearDuplicates';

const DAY0 = Date.UTC(2025, 2, 3, 14, 0);
const at = (day: number, hour = 0) => new Date(DAY0 + day * 86_400_000 + hour * 3_600_000).toISOString();

let nextId = 0;
function req(text: string | null, day: number | string | null, over: Partial<CampaignCandidate> = {}): CampaignCandidate {
  const id = `r${nextId++}`;
  return {
    id,
    displayId: `REQ-2025-${id}`,
    sourceText: text,
    arrivalAt: typeof day === 'number' ? at(day) : day,
    campaignGroupId: null,
    campaignRole: null,
    ...over,
  };
}

/** Two texts whose shingle sets have `size` members each, `shared` of them in common. */
function pairWithOverlap(size: number, shared: number): [string, string] {
  const words = size + 2;
  const base = Array.from({ length: words }, (_, i) => `w${i}`);
  const other = [...base.slice(0, shared + 2), ...Array.from({ length: words - shared - 2 }, (_, i) => `x${i}`)];
  return [base.join(' '), other.join(' ')];
}

const POLICE = 'Please send all 2023 police overtime records';

describe('words and shingles', () => {
  it.each<[string, string[]]>([
    ['', []],
    ['  !!! -- ', []],
    ['Hello, World!', ['hello', 'world']],
    ['police-overtime records…2023', ['police', 'overtime', 'records', '2023']],
    ['Straße Ünïcode ٣٤ 名前', ['straße', 'ünïcode', '٣٤', '名前']],
    ['tabs\tand\nnew lines', ['tabs', 'and', 'new', 'lines']],
  ])('words of %j', (text, words) => {
    expect(wordsOf(text)).toEqual(words);
  });

  it.each<[string, string[]]>([
    ['', []],
    ['records', ['records']],
    ['police records', ['police records']],
    ['all police records', ['all police records']],
    ['a b c a b c', ['a b c', 'b c a', 'c a b']],
  ])('shingles of %j', (text, shingles) => {
    expect([...shinglesOf(text)]).toEqual(shingles);
  });
});

describe('jaccard', () => {
  const s = (text: string) => shinglesOf(text);
  it.each<[string, string, string, number]>([
    ['case, punctuation and hyphens do not matter', POLICE, 'PLEASE send ALL 2023 police-overtime records!!!', 1],
    ['the same two words', 'Police records', 'police, records', 1],
    ['two different two-word texts', 'police records', 'police reports', 0],
    ['two words against three', 'police records', 'police records please', 0],
    ['an empty side', '', POLICE, 0],
    ['both empty', '', '', 0],
    ['half the shingles shared', 'a b c d', 'a b c e', 1 / 3],
  ])('%s', (_name, a, b, expected) => {
    expect(jaccard(s(a), s(b))).toBeCloseTo(expected, 12);
  });

  it('builds exact overlaps for the threshold cases below', () => {
    const [a, b] = pairWithOverlap(43, 36);
    expect(jaccard(s(a), s(b))).toBeCloseTo(0.72, 12);
    const [c, d] = pairWithOverlap(169, 138);
    expect(jaccard(s(c), s(d))).toBeCloseTo(0.69, 12);
  });
});

describe('dayDistance', () => {
  it.each<[string, string | null | undefined, string | null | undefined, number]>([
    ['same instant', '2025-03-03T10:00:00Z', '2025-03-03T10:00:00Z', 0],
    ['both ends of one UTC day', '2025-03-03T00:00:00Z', '2025-03-03T23:59:59.999Z', 0],
    ['one minute across UTC midnight', '2025-03-03T23:59:00Z', '2025-03-04T00:00:00Z', 1],
    ['order does not matter', '2025-03-10T01:00:00Z', '2025-03-03T23:00:00Z', 7],
    ['an offset instant counts by its UTC day', '2025-03-03T20:00:00-05:00', '2025-03-04T00:30:00Z', 0],
    ['across a year end', '2024-12-31T12:00:00Z', '2025-01-01T12:00:00Z', 1],
    ['before 1970', '1969-12-31T12:00:00Z', '1970-01-01T12:00:00Z', 1],
    ['an unparseable side', 'yesterday-ish', '2025-03-03T00:00:00Z', Number.POSITIVE_INFINITY],
    ['an empty side', '', '2025-03-03T00:00:00Z', Number.POSITIVE_INFINITY],
    ['a missing side', null, undefined, Number.POSITIVE_INFINITY],
  ])('%s', (_name, a, b, expected) => {
    expect(dayDistance(a, b)).toBe(expected);
  });
});

describe('findNearDuplicates', () => {
  const [base, similar72] = pairWithOverlap(43, 36);
  const [, similar69] = pairWithOverlap(43, 35);

  it('keeps similar requests inside the window, most similar first, equal ones in order', () => {
    const exactA = req(base, 1);
    const near = req(similar72, 6);
    const exactB = req(base, -7);
    const candidates = [near, exactA, req(base, 8), req(base, -8), req(similar69, 0), req(null, 0), req('!!!', 0), exactB];
    const found = findNearDuplicates(base, at(0), candidates);
    expect(found.map((m) => m.request.id)).toEqual([exactA.id, exactB.id, near.id]);
    expect(found.map((m) => m.similarity)).toEqual([1, 1, expect.closeTo(0.72, 12)]);
  });

  it.each<[string, string, string]>([
    ['an empty text', '', at(0)],
    ['a blank text', '   \n ', at(0)],
    ['a text without words', '?!', at(0)],
    ['an unparseable arrival', POLICE, 'not a date'],
  ])('finds nothing for %s', (_name, text, arrival) => {
    expect(findNearDuplicates(text, arrival, [req(POLICE, 0), req(text, 0)])).toEqual([]);
  });

  it('honours its options, and never matches a request without words or a date', () => {
    const far = req(similar69, 20);
    const undated = req(base, 'garbage');
    const opts: SimilarityOptions = { threshold: 0.6, windowDays: 30 };
    expect(findNearDuplicates(base, at(0), [far, undated], opts).map((m) => m.request.id)).toEqual([far.id]);
    const wide: SimilarityOptions = { threshold: 0, windowDays: Number.POSITIVE_INFINITY };
    expect(findNearDuplicates(base, at(0), [req('', 0), req('#', 0), undated], wide)).toEqual([]);
  });
});

/** The plain pairwise definition, kept here to check the windowed sweep against. */
function referenceCampaigns(candidates: readonly CampaignCandidate[], threshold = 0.7, windowDays = 7): CampaignGroup[] {
  const sets = candidates.map((c) => shinglesOf(c.sourceText ?? ''));
  const parent = candidates.map((_, i) => i);
  const find = (x: number): number => {
    let root = x;
    while (parent[root] !== root) root = parent[root] ?? root;
    while (parent[x] !== root) {
      const next = parent[x] ?? root;
      parent[x] = root;
      x = next;
    }
    return root;
  };
  for (let i = 0; i < candidates.length; i++) {
    for (let j = i + 1; j < candidates.length; j++) {
      if ((sets[i]?.size ?? 0) === 0 || (sets[j]?.size ?? 0) === 0) continue;
      if (dayDistance(candidates[i]?.arrivalAt, candidates[j]?.arrivalAt) > windowDays) continue;
      if (jaccard(sets[i] ?? new Set(), sets[j] ?? new Set()) >= threshold) parent[find(i)] = find(j);
    }
  }
  const byRoot = new Map<number, CampaignCandidate[]>();
  candidates.forEach((c, i) => byRoot.set(find(i), [...(byRoot.get(find(i)) ?? []), c]));
  let pending = 0;
  const groups = [...byRoot.values()]
    .filter((members) => members.length >= 2)
    .map((members) => {
      const carried = members.find((m) => m.campaignGroupId)?.campaignGroupId;
      return carried ? { groupId: carried, persisted: true, members } : { groupId: `pending-${pending++}`, persisted: false, members };
    });
  return groups.sort((a, b) => b.members.length - a.members.length);
}

const shape = (groups: readonly CampaignGroup[]) => groups.map((g) => ({ groupId: g.groupId, persisted: g.persisted, ids: g.members.map((m) => m.id) }));

describe('detectCampaigns', () => {
  const [base, similar72] = pairWithOverlap(43, 36);
  const [base69, similar69] = pairWithOverlap(169, 138);

  it.each<[string, CampaignCandidate[], number[][]]>([
    ['0.72 similar, 6 days apart', [req(base, 0), req(similar72, 6)], [[0, 1]]],
    ['0.72 similar, exactly 7 days apart', [req(base, 0), req(similar72, 7)], [[0, 1]]],
    ['0.72 similar, 8 days apart', [req(base, 0), req(similar72, 8)], []],
    ['0.69 similar, same day', [req(base69, 0), req(similar69, 0)], []],
    ['a chain over 12 days', [req(POLICE, 0), req(POLICE, 6), req(POLICE, 12)], [[0, 1, 2]]],
    ['an unparseable arrival', [req(POLICE, 'soon'), req(POLICE, 0), req(POLICE, null)], []],
    ['missing and wordless texts', [req(null, 0), req(null, 0), req('...', 0), req('', 0)], []],
    ['case and punctuation', [req(POLICE, 0), req('PLEASE send ALL 2023 police-overtime records!!!', 3)], [[0, 1]]],
    ['a lone request', [req(POLICE, 0)], []],
    ['arrivals decades apart', [req(POLICE, 0), req(POLICE, 20_000), req(POLICE, 1)], [[0, 2]]],
    ['capitals beyond ASCII', [req('CAFÉ NAÏVE STRASSE records', 0), req('café naïve strasse records', 1)], [[0, 1]]],
    ['a letter outside the basic plane is part of its word', [req('a \u{1D400}lpha q', 0), req('a lpha q', 0)], []],
    ['a combining mark ends a word', [req('x e\u0301t y', 0), req('x e t y', 0)], [[0, 1]]],
  ])('%s', (_name, candidates, groups) => {
    const found = detectCampaigns(candidates);
    expect(found.map((g) => g.members.map((m) => candidates.indexOf(m)))).toEqual(groups);
  });

  it('joins a chain whose ends are not similar to each other', () => {
    // one word changed in b, a second one in c: each step keeps 25 of 31 shingles, the ends 22 of 34
    const words = Array.from({ length: 30 }, (_, i) => `w${i}`);
    const a = words.join(' ');
    const b = words.map((w, i) => (i === 10 ? 'x' : w)).join(' ');
    const c = words.map((w, i) => (i === 10 ? 'x' : i === 20 ? 'y' : w)).join(' ');
    expect(jaccard(shinglesOf(a), shinglesOf(b))).toBeGreaterThanOrEqual(0.7);
    expect(jaccard(shinglesOf(b), shinglesOf(c))).toBeGreaterThanOrEqual(0.7);
    expect(jaccard(shinglesOf(a), shinglesOf(c))).toBeLessThan(0.7);
    const candidates = [req(a, 0), req(c, 0), req(b, 0)];
    expect(shape(detectCampaigns(candidates))).toEqual([{ groupId: 'pending-0', persisted: false, ids: candidates.map((r) => r.id) }]);
  });

  it('names groups by the first carried campaign id, else pending-<k>, and sorts largest first', () => {
    const other = 'Copies of the 2024 snow removal contract with the county';
    const third = 'Emails between the mayor and the parks director in June';
    const list = [
      req(other, 0),
      req(POLICE, 0),
      req(POLICE, 1, { campaignGroupId: 'camp-b', campaignRole: 'member' }),
      req(other, 1),
      req(POLICE, 2, { campaignGroupId: 'camp-a', campaignRole: 'master' }),
      req(third, 0),
      req(third, 0),
    ];
    expect(shape(detectCampaigns(list))).toEqual([
      { groupId: 'camp-b', persisted: true, ids: [list[1]?.id, list[2]?.id, list[4]?.id] },
      { groupId: 'pending-0', persisted: false, ids: [list[0]?.id, list[3]?.id] },
      { groupId: 'pending-1', persisted: false, ids: [list[5]?.id, list[6]?.id] },
    ]);
  });

  it('pairs up near copies among enough texts to be numbered in several passes', () => {
    const rand = (() => {
      let x = 12_345;
      return () => (x = (Math.imul(x, 1_103_515_245) + 12_345) >>> 0) / 4_294_967_296;
    })();
    const text = () => Array.from({ length: 60 }, () => `t${Math.floor(rand() * 1e9).toString(36)}`);
    const originals = Array.from({ length: 2600 }, text);
    const copies = originals.slice(0, 200).map((words) => words.map((w, i) => (i === 30 ? 'changed' : w)));
    const list = [...originals, ...copies].map((words) => req(words.join(' '), 0));
    const found = detectCampaigns(list).map((g) => g.members.map((m) => list.indexOf(m)));
    expect(found).toEqual(copies.map((_, i) => [i, originals.length + i]));
  });

  it('does not change the list it is given', () => {
    const list = [req(POLICE, 3), req(POLICE, 0)];
    const copy = structuredClone(list);
    detectCampaigns(list);
    expect(list).toEqual(copy);
  });

  it.each<[string, SimilarityOptions, number[][]]>([
    ['a zero threshold joins everything with words inside the window', { threshold: 0, windowDays: 2 }, [[0, 2, 4]]],
    ['a threshold above one joins nothing', { threshold: 1.01 }, []],
    ['a threshold of one joins identical texts only', { threshold: 1 }, [[0, 4]]],
    ['a negative window joins nothing', { windowDays: -1 }, []],
    ['an infinite window reaches across years but not to an unreadable date', { windowDays: Number.POSITIVE_INFINITY }, [[0, 1, 4]]],
    ['NaN options fall back to the defaults', { threshold: Number.NaN, windowDays: Number.NaN }, [[0, 4]]],
  ])('%s', (_name, options, groups) => {
    const list = [req(POLICE, 0), req(POLICE, 900), req('unrelated words entirely here', 1), req(POLICE, 'never'), req(POLICE, 1)];
    expect(detectCampaigns(list, options).map((g) => g.members.map((m) => list.indexOf(m)))).toEqual(groups);
  });
});

describe('detectCampaigns against the pairwise definition', () => {
  // Small seeded generator so a failure can be replayed.
  function rng(seed: number) {
    let s = seed >>> 0;
    return () => {
      s = (s + 0x6d2b79f5) >>> 0;
      let t = s;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  function randomCandidates(rand: () => number, count: number, vocab: number, maxWords: number, days: number): CampaignCandidate[] {
    const templates = Array.from({ length: 4 }, () => Array.from({ length: 3 + Math.floor(rand() * maxWords) }, () => `v${Math.floor(rand() * vocab)}`));
    return Array.from({ length: count }, (_, i) => {
      const roll = rand();
      let text: string | null;
      if (roll < 0.05) text = null;
      else if (roll < 0.08) text = '— !';
      else if (roll < 0.6) {
        // a template with a few words changed, so similarities land on both sides of the threshold
        const words = [...(templates[Math.floor(rand() * templates.length)] ?? [])];
        const edits = Math.floor(rand() * 3);
        for (let e = 0; e < edits; e++) words[Math.floor(rand() * words.length)] = `v${Math.floor(rand() * vocab)}`;
        text = words.join(rand() < 0.5 ? ' ' : ', ');
      } else {
        text = Array.from({ length: Math.floor(rand() * maxWords) }, () => `v${Math.floor(rand() * vocab)}`).join(' ');
      }
      const dateRoll = rand();
      const arrivalAt = dateRoll < 0.04 ? 'unparseable' : dateRoll < 0.06 ? null : at(Math.floor(rand() * days), Math.floor(rand() * 24));
      const campaignGroupId = rand() < 0.15 ? `camp-${Math.floor(rand() * 3)}` : null;
      return { id: `c${i}`, displayId: `REQ-${i}`, sourceText: text, arrivalAt, campaignGroupId, campaignRole: null };
    });
  }

  const optionSets: [number, number][] = [
    [0.7, 7],
    [0.5, 3],
    [0.3, 0],
    [0.9, 30],
    [1, 7],
    [0, 2],
    [0.7, 1.5],
  ];

  it('agrees on texts beyond ASCII: capitals, accents, other scripts and stray marks', () => {
    // letters and digits outside ASCII, a letter outside the basic plane, a combining mark and
    // a capital whose lower case is two characters split words differently from plain ASCII
    const vocabulary = [
      'café',
      'CAFÉ',
      'Straße',
      'été',
      '\u{1D400}lpha',
      'lpha',
      'a\u{1D400}b',
      'a',
      'b',
      '東京',
      '١٢٣',
      'e\u0301t',
      'İstanbul',
      'x\ud800y',
      'naïve',
      'NAÏVE',
    ];
    const separators = [' ', ' — ', '·', ', ', '\u00a0'];
    const rand = rng(20_261);
    for (let round = 0; round < 40; round++) {
      const list = Array.from({ length: 2 + Math.floor(rand() * 30) }, (_, i): CampaignCandidate => {
        const words = Array.from({ length: Math.floor(rand() * 9) }, () => vocabulary[Math.floor(rand() * vocabulary.length)] ?? '');
        const text = words.map((w, k) => (k === 0 ? w : `${separators[Math.floor(rand() * separators.length)] ?? ' '}${w}`)).join('');
        return { id: `u${i}`, displayId: `REQ-${i}`, sourceText: text, arrivalAt: at(Math.floor(rand() * 5), 9), campaignGroupId: null, campaignRole: null };
      });
      const threshold = [0.7, 0.4, 1][round % 3] ?? 0.7;
      expect({ round, groups: shape(detectCampaigns(list, { threshold, windowDays: 7 })) }).toEqual({
        round,
        groups: shape(referenceCampaigns(list, threshold, 7)),
      });
    }
  });

  it.each([
    ['short texts from a small vocabulary', 300, 40, 6, 6, 25],
    ['longer texts over a longer stretch', 60, 300, 40, 12, 90],
  ])('agrees on random inputs: %s', (_name, rounds, count, vocab, maxWords, days) => {
    const rand = rng(count * 7919 + vocab);
    for (let round = 0; round < rounds; round++) {
      const list = randomCandidates(rand, 1 + Math.floor(rand() * count), vocab, maxWords, days);
      const [threshold, windowDays] = optionSets[round % optionSets.length] ?? [0.7, 7];
      const expected = shape(referenceCampaigns(list, threshold, windowDays));
      expect({ round, groups: shape(detectCampaigns(list, { threshold, windowDays })) }).toEqual({ round, groups: expected });
    }
  });
});
