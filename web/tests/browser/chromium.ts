import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type BrowserServer, type Download } from 'playwright-core';

export const CHROMIUM = process.env['LEDGROVE_CHROMIUM'] ?? '/usr/bin/chromium';

// --headless is added by the launcher itself; the profile is a fresh temp dir.
const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];

export interface Browser {
  context: BrowserContext;
  close: () => Promise<void>;
}

// A start of Chromium costs seconds of CPU (a fresh profile each time), so the suite's global
// setup starts one for the whole run and each file takes a context of its own in it: its
// own cookies, storage and pages, as a browser of its own would give it.
const SHARED_ENDPOINT = 'LEDGROVE_SHARED_CHROMIUM';
const SHARED_ARGS = 'LEDGROVE_SHARED_CHROMIUM_ARGS';

const VIEWPORT = { width: 1280, height: 900 };

function withHangGuards(context: BrowserContext): BrowserContext {
  // every wait for an element or a page is a hang guard: a busy machine may take long
  context.setDefaultTimeout(60_000);
  context.setDefaultNavigationTimeout(120_000);
  return context;
}

/** Starts the run's one Chromium with `args` and tells the test workers started after it where it is. */
export async function startSharedChromium(args: string[]): Promise<BrowserServer> {
  const server = await chromium.launchServer({ executablePath: CHROMIUM, headless: true, args: [...FLAGS, ...args] });
  process.env[SHARED_ENDPOINT] = server.wsEndpoint();
  process.env[SHARED_ARGS] = JSON.stringify(args);
  return server;
}

/**
 * `extraArgs` add to the fixed flags, e.g. trusting one certificate by its key hash. A
 * context in the run's shared Chromium when that one was started with those flags, else a
 * Chromium of its own.
 */
export async function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  const endpoint = process.env[SHARED_ENDPOINT];
  const sharedArgs = JSON.parse(process.env[SHARED_ARGS] ?? '[]') as string[];
  if (endpoint && extraArgs.every((a) => sharedArgs.includes(a))) {
    const browser = await chromium.connect(endpoint);
    const context = withHangGuards(await browser.newContext({ viewport: VIEWPORT }));
    return {
      context,
      close: async () => {
        await context.close();
        await browser.close();
      },
    };
  }
  const profile = await mkdtemp(join(tmpdir(), 'ledgrove-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...FLAGS, ...extraArgs],
    viewport: VIEWPORT,
  });
  withHangGuards(context);
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/** A finished download's text, read through Playwright: a shared Chromium keeps its file at its own end. */
export async function downloadedText(download: Download): Promise<string> {
  const chunks: Buffer[] = [];
  for await (const chunk of await download.createReadStream()) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks).toString('utf8');
}
