// A started stand-in (see ../support/standIn.mjs) with the run's one test front end carrying
// that service's outputs file, and Chromium trusting the service's certificate by its key
// hash only. Each browser test file starts one in beforeAll and closes it in afterAll.
import { createHash, X509Certificate } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { addDays } from '../../deadlines/calendar';
import { agencyToday, DEFAULT_TIME_ZONE } from '../../deadlines/timeZones';
import { frontEndFor } from '../frontEndTemplate.mjs';
import { DEMO_PASSWORD, insertRow, startStandIn, type StandIn, type StandInOptions } from '../support/standIn.mjs';
import { launchChromium, type Browser } from './chromium';
import { signInThroughAuthenticator } from './signIn';

export const web = join(import.meta.dirname, '../..');

// A date a page shows is the agency's, in its zone (the demo agency keeps the default one),
// not the test machine's: that runs on UTC, a day ahead of New York for the first hours of each UTC day.
/** The demo agency's date `days` from today. */
export const demoDay = (days = 0): string => addDays(agencyToday(DEFAULT_TIME_ZONE), days);

export interface GraphqlAnswer<T> {
  data?: T;
  errors?: { message: string }[];
}

export interface ServiceStack {
  /** https://127.0.0.1:PORT of the service, which also serves the built front end */
  url: string;
  dataDir: string;
  /** the service's process id */
  pid: number;
  browser: Browser;
  /** runs an operator command of the service binary and returns its standard output */
  run: StandIn['run'];
  /** a signed access token for a made-up user of `tenant` with `roles` */
  mintToken: StandIn['mintToken'];
  /** stores one row of `model` for `tenant` (the demo agency unless named); answers its id */
  insertRow: (model: string, fields: Record<string, unknown>, tenant?: string) => string;
  /** a further browser profile trusting the service, for a second user beside the first */
  anotherBrowser: () => Promise<Browser>;
  /** one GraphQL call as the holder of `token`, trusting the service's own authority */
  graphql: <T = Record<string, unknown>>(token: string, query: string, variables?: Record<string, unknown>) => Promise<GraphqlAnswer<T>>;
  close: () => Promise<void>;
}

export interface StackOptions extends Pick<StandInOptions, 'demo' | 'serveArgs'> {
  /** names the data directory and the build directory under test-results */
  name: string;
  /** operator commands that set the data directory up (after the demo agency) before the service starts */
  seed?: (run: ServiceStack['run'], dataDir: string) => void;
  /** further Chromium flags (a host mapped to the service, say) */
  browserArgs?: string[];
}

/** base64 of the SHA-256 of the certificate's public key, as Chromium's flag wants it */
export function spkiHash(pemFile: string): string {
  const spki = new X509Certificate(readFileSync(pemFile)).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(spki).digest('base64');
}

// The TLS folder every service of the run starts with (set by the suite's global setup), so
// that all of them present one key and the run's one Chromium trusts that key alone.
export const SHARED_TLS = 'LEDGROVE_SHARED_TLS';

export async function startServiceStack(options: StackOptions): Promise<ServiceStack> {
  const dist = join(web, 'test-results', `${options.name}-dist`);
  let browser: Browser | undefined;
  const standIn = await startStandIn({
    name: options.name,
    tls: process.env[SHARED_TLS],
    demo: options.demo,
    seed: (run, dataDir) => {
      options.seed?.(run, dataDir);
      mkdirSync(dist, { recursive: true });
    },
    serveArgs: ['--web', dist, ...(options.serveArgs ?? [])],
  });
  const { url, dataDir, run, mintToken } = standIn;
  const close = async () => {
    await browser?.close();
    await standIn.stop();
  };

  try {
    frontEndFor(run(['outputs', '--data', dataDir, '--url', url]), dist);
    const trust = `--ignore-certificate-errors-spki-list=${spkiHash(join(dataDir, 'tls', 'server.pem'))}`;
    browser = await launchChromium([trust, ...(options.browserArgs ?? [])]);
    const anotherBrowser = () => launchChromium([trust]);
    const ca = readFileSync(join(dataDir, 'tls', 'ca.pem'));
    const graphql = <T>(token: string, query: string, variables: Record<string, unknown> = {}) =>
      new Promise<GraphqlAnswer<T>>((resolve, reject) => {
        const req = request(`${url}/graphql`, { method: 'POST', ca, headers: { 'content-type': 'application/json', authorization: token } }, (res) => {
          let text = '';
          res
            .setEncoding('utf8')
            .on('data', (chunk: string) => (text += chunk))
            .on('end', () => {
              try {
                resolve(JSON.parse(text) as GraphqlAnswer<T>);
              } catch {
                reject(new Error(`not JSON from /graphql (HTTP ${res.statusCode}): ${text.slice(0, 200)}`));
              }
            });
        });
        req.on('error', reject);
        req.end(JSON.stringify({ query, variables }));
      });
    const insert: ServiceStack['insertRow'] = (model, fields, tenant = 'demo') => insertRow(dataDir, tenant, model, fields);
    return { url, dataDir, pid: standIn.process.pid ?? 0, browser, run, mintToken, insertRow: insert, anotherBrowser, graphql, close };
  } catch (e) {
    await close();
    throw e;
  }
}

/**
 * A new page of the stack's browser, signed in through the sign-in form at `path` as the
 * demo agency's `role` user (`<role>@demo.example`), or as `email` when it is one.
 */
export async function signedInPage(stack: ServiceStack, role: string, path = '/dashboard', password = DEMO_PASSWORD): Promise<Page> {
  const page = await stack.browser.context.newPage();
  await signInThroughAuthenticator(page, `${stack.url}${path}`, role.includes('@') ? role : `${role}@demo.example`, password);
  return page;
}

/** Waits for `check` to hold, as a hang guard: a busy machine may take many seconds to send a mail or finish a scan. */
export async function until(check: () => Promise<boolean>, what: string): Promise<void> {
  const end = Date.now() + 60_000;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}
