import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';

const axeSource = readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The success criteria the agencies must meet: WCAG 2.0 and 2.1, levels A and AA.
const WCAG_AA_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

interface AxeNode {
  target: unknown[];
  failureSummary?: string;
}
interface AxeResults {
  violations: { id: string; help: string; nodes: AxeNode[] }[];
}
type Axe = { run: (context: unknown, options?: unknown) => Promise<AxeResults> };

/** Every WCAG A/AA violation on the page as it stands: the rule, what it asks, and each element. */
export async function wcagViolations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: await axeSource });
  return page.evaluate(async (tags) => {
    const { axe } = window as unknown as { axe: Axe };
    const { violations } = await axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
    return violations.flatMap((v) => v.nodes.map((n) => `${v.id} (${v.help}) at ${JSON.stringify(n.target)}`));
  }, WCAG_AA_TAGS);
}

/**
 * Fails the test when the page breaks any WCAG 2.0/2.1 A or AA rule axe can check,
 * naming the step, the rule and the element. Call it after each main step of a screen test.
 */
export async function expectAccessible(page: Page, step: string): Promise<void> {
  // The page is checked once it has settled: a control still fading between two states (a
  // button coming back from its busy look) is not what the user is left with.
  const settleBy = Date.now() + 5_000;
  let found = await wcagViolations(page);
  while (found.length > 0 && Date.now() < settleBy) {
    await page.waitForTimeout(250);
    found = await wcagViolations(page);
  }
  if (found.length > 0) throw new Error(`accessibility check failed after "${step}":\n  ${found.join('\n  ')}`);
}
