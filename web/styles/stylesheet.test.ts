import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { PAGE_BAR_HEIGHT, TOPBAR_HEIGHT } from '../kit/stickyBars';

const read = (name: string) => readFileSync(join(import.meta.dirname, name), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
const foundation = read('foundation.css');
const auth = read('auth.css');

const rootBlock = foundation.match(/:root\s*{([^}]*)}/)?.[1] ?? '';
const tokens = new Map([...rootBlock.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1] ?? '', (m[2] ?? '').trim()]));

describe('design tokens', () => {
  it('defines the 63 tokens once each', () => {
    const declared = [...rootBlock.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]);
    expect(declared).toHaveLength(63);
    expect(tokens.size).toBe(63);
  });

  it('spells the shadow alphas as the hex the palette uses', () => {
    expect(tokens.get('--shadow-card')).toBe('0 1px 2px #1c273312, 0 4px 14px #1c27330f');
    expect(tokens.get('--shadow-instrument')).toBe('0 4px 12px #142a462e, 0 18px 40px #142a4629');
  });

  it('uses no custom property that is not defined', () => {
    // our own properties, the bar heights the frame measures, and the sign-in library's, which it defines itself
    const measured = new Set<string>([TOPBAR_HEIGHT, PAGE_BAR_HEIGHT]);
    const used = [...(foundation + auth).matchAll(/var\((--[\w-]+)/g)].map((m) => m[1] ?? '');
    const undefinedHere = used.filter((name) => !tokens.has(name) && !measured.has(name) && !name.startsWith('--amplify-'));
    expect([...new Set(undefinedHere)]).toEqual([]);
  });
});

describe('motion', () => {
  it('runs no animation forever in any style file', () => {
    // a page left open would repaint for as long as it is open
    const endless = readdirSync(import.meta.dirname)
      .filter((name) => name.endsWith('.css'))
      .flatMap((name) => [...read(name).matchAll(/animation[\w-]*\s*:[^;}]*\binfinite\b/g)].map((m) => `${name}: ${m[0]}`));
    expect(endless).toEqual([]);
  });
});
