// Time to group 20,000 requests into campaigns: a year of mail with form-letter campaigns
// of very different sizes among one-off requests. Run: npm --prefix web run bench:campaigns
import { performance } from 'node:perf_hooks';
import { detectCampaigns, type CampaignCandidate, type CampaignGroup } from '../intake/nearDuplicates.ts';

const REQUESTS = 20_000;
const DAYS = 365;
const ROUNDS = 3;
const START = Date.UTC(2025, 0, 1);

// Seeded so every run measures the same workload.
let seed = 0x2f6e2b1;
function rand(): number {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = <T>(list: readonly T[]): T => list[Math.floor(rand() * list.length)] as T;

const VOCABULARY = Array.from({ length: 4000 }, (_, i) => `w${i.toString(36)}`);
const BOILERPLATE = [
  'pursuant to the freedom of information law i request copies of',
  'please provide all records relating to',
  'i am willing to pay reasonable fees for copying',
  'please send the records electronically to this address',
  'thank you for your assistance with this request',
];

function phrase(words: number): string {
  return Array.from({ length: words }, () => pick(VOCABULARY)).join(' ');
}

function oneOff(): string {
  return [pick(BOILERPLATE), phrase(10 + Math.floor(rand() * 80)), rand() < 0.6 ? pick(BOILERPLATE) : ''].join(' ');
}

interface Campaign {
  letter: string[];
  firstDay: number;
  spanDays: number;
}

// 60 campaigns from a handful of letters to a few thousand, each over a few weeks.
const campaigns: Campaign[] = Array.from({ length: 60 }, () => ({
  letter: `${pick(BOILERPLATE)} ${phrase(40 + Math.floor(rand() * 120))} ${pick(BOILERPLATE)}`.split(' '),
  firstDay: Math.floor(rand() * (DAYS - 30)),
  spanDays: 3 + Math.floor(rand() * 25),
}));
const weights = campaigns.map((_, i) => 1 / (i + 1));
const weightSum = weights.reduce((a, b) => a + b, 0);

function campaignLetter(c: Campaign): string {
  // supporters often add their name or change a word or two
  const words = [...c.letter];
  const edits = Math.floor(rand() * 3);
  for (let e = 0; e < edits; e++) words[Math.floor(rand() * words.length)] = pick(VOCABULARY);
  const signed = rand() < 0.5 ? ` signed ${pick(VOCABULARY)} ${pick(VOCABULARY)}` : '';
  return words.join(' ') + signed;
}

function workload(): CampaignCandidate[] {
  const out: CampaignCandidate[] = [];
  for (let i = 0; i < REQUESTS; i++) {
    let text: string;
    let day: number;
    if (rand() < 0.35) {
      let r = rand() * weightSum;
      let k = 0;
      while (k < campaigns.length - 1 && (r -= weights[k] ?? 0) > 0) k++;
      const c = campaigns[k] as Campaign;
      text = campaignLetter(c);
      day = c.firstDay + Math.floor(rand() * c.spanDays);
    } else {
      text = oneOff();
      day = Math.floor(rand() * DAYS);
    }
    const arrival = new Date(START + day * 86_400_000 + Math.floor(rand() * 86_400_000)).toISOString();
    out.push({
      id: `r${i}`,
      displayId: `REQ-2025-${String(101 + i).padStart(4, '0')}`,
      sourceText: text,
      arrivalAt: arrival,
      campaignGroupId: rand() < 0.02 ? `camp-${i}` : null,
      campaignRole: null,
    });
  }
  return out;
}

const requests = workload();
const times: number[] = [];
let groups: CampaignGroup[] = [];
for (let round = 0; round < ROUNDS; round++) {
  const started = performance.now();
  groups = detectCampaigns(requests);
  times.push(performance.now() - started);
}

const grouped = groups.reduce((n, g) => n + g.members.length, 0);
console.log(`campaign detection: ${REQUESTS} requests over ${DAYS} days (threshold 0.7, window 7 days)`);
console.log(`  first run: ${(times[0] ?? 0).toFixed(1)} ms`);
console.log(`  best of ${ROUNDS}: ${Math.min(...times).toFixed(1)} ms`);
console.log(
  `  ${groups.length} groups holding ${grouped} requests; largest ${groups[0]?.members.length ?? 0}; ` +
    `${groups.filter((g) => g.persisted).length} persisted`,
);
