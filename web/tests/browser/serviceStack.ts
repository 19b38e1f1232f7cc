// A started service with its own data directory, the run's one test front end carrying
// that service's outputs file, and Chromium trusting the service's certificate by its key
// hash only. Each browser test file starts one in beforeAll and closes it in afterAll.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { request } from 'node:https';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { frontEndFor } from '../frontEndTemplate.mjs';
import { launchChromium, type Browser } from './chromium';

export const web = join(import.meta.dirname, '../..');
export const serviceBin = process.env['LEDGROVE_SERVICE_BIN'] ?? join(web, '../build/release/service/ledgrove-service');

export interface GraphqlAnswer<T> {
  data?: T;
  errors?: { message: string }[];
}

export interface ServiceStack {
  /** https://127.0.0.1:PORT of the service, which also serves the built front end */
  url: string;
  dataDir: string;
  browser: Browser;
  /** runs an operator command of the service binary and returns its standard output */
  run: (args: string[], env?: Record<string, string>) => string;
  /** a signed access token for a made-up user of `tenant` with `roles` */
  mintToken: (tenant: string, sub: string, roles: string[]) => string;
  /** one GraphQL call as the holder of `token`, trusting the service's own authority */
  graphql: <T = Record<string, unknown>>(token: string, query: string, variables?: Record<string, unknown>) => Promise<GraphqlAnswer<T>>;
  close: () => Promise<void>;
}

export interface StackOptions {
  /** names the data directory and the build directory under test-results */
  name: string;
  /** operator commands that set the data directory up before the service starts */
  seed?: (run: ServiceStack['run'], dataDir: string) => void;
  /** further arguments of `serve` */
  serveArgs?: string[];
  /** further Chromium flags (a host mapped to the service, say) */
  browserArgs?: string[];
}

/** base64 of the SHA-256 of the certificate's public key, as Chromium's flag wants it */
export function spkiHash(pemFile: string): string {
  const spki = new X509Certificate(readFileSync(pemFile)).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(spki).digest('base64');
}

/** Starts `ledgrove-service serve` with `args`; `url` settles once it reports ready. */
export function serve(args: string[]): { process: ChildProcess; url: Promise<string> } {
  const started = spawn(serviceBin, ['serve', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = new Promise<string>((resolve, reject) => {
    started.once('exit', (code) => reject(new Error(`service exited with ${code}`)));
    createInterface({ input: started.stdout! }).once('line', (line) => {
      const m = /^ready (https:\/\/\S+)$/.exec(line);
      if (m?.[1]) resolve(m[1]);
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
  return { process: started, url };
}

// The TLS folder every service of the run starts with (set by the suite's global setup), so
// that all of them present one key and the run's one Chromium trusts that key alone.
export const SHARED_TLS = 'LEDGROVE_SHARED_TLS';

export async function startServiceStack(options: StackOptions): Promise<ServiceStack> {
  if (!existsSync(serviceBin)) {
    throw new Error(`no ledgrove-service at ${serviceBin}: build it first (make test-browser does) or set LEDGROVE_SERVICE_BIN`);
  }
  const dataDir = mkdtempSync(join(tmpdir(), `ledgrove-${options.name}-`));
  const dist = join(web, 'test-results', `${options.name}-dist`);
  const run = (args: string[], env: Record<string, string> = {}) =>
    execFileSync(serviceBin, args, { encoding: 'utf8', env: { ...process.env, ...env } });
  let service: ChildProcess | undefined;
  let browser: Browser | undefined;

  const close = async () => {
    await browser?.close();
    if (service && service.exitCode === null) {
      const exited = new Promise((r) => service!.once('exit', r));
      service.kill('SIGTERM');
      await exited;
    }
    rmSync(dataDir, { recursive: true, force: true });
  };

  try {
    const sharedTls = process.env[SHARED_TLS];
    if (sharedTls) cpSync(sharedTls, join(dataDir, 'tls'), { recursive: true });
    options.seed?.(run, dataDir);
    mkdirSync(dist, { recursive: true });
    const started = serve(['--data', dataDir, '--port', '0', '--web', dist, ...(options.serveArgs ?? [])]);
    service = started.process;
    const url = await started.url;
    const outputs = run(['outputs', '--data', dataDir, '--url', url]);
    frontEndFor(outputs, dist);
    browser = await launchChromium([
      `--ignore-certificate-errors-spki-list=${spkiHash(join(dataDir, 'tls', 'server.pem'))}`,
      ...(options.browserArgs ?? []),
    ]);
    const mintToken = (tenant: string, sub: string, roles: string[]) =>
      run(['mint-token', '--data', dataDir, '--tenant', tenant, '--sub', sub, '--roles', roles.join(',')]).trim();
    const ca = readFileSync(join(dataDir, 'tls', 'ca.pem'));
    const graphql = <T,>(token: string, query: string, variables: Record<string, unknown> = {}) =>
      new Promise<GraphqlAnswer<T>>((resolve, reject) => {
        const req = request(`${url}/graphql`, { method: 'POST', ca, headers: { 'content-type': 'application/json', authorization: token } }, (res) => {
          let text = '';
          res.setEncoding('utf8').on('data', (chunk: string) => (text += chunk)).on('end', () => {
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
    return { url, dataDir, browser, run, mintToken, graphql, close };
  } catch (e) {
    await close();
    throw e;
  }
}

/** Stores many rows of one model at once: one JSON object a line, written to the data folder and handed to `insert-row --jsonl`. */
export function insertRows(run: ServiceStack['run'], dataDir: string, model: string, lines: readonly string[] | string): void {
  const file = join(dataDir, `rows-${model}.jsonl`);
  writeFileSync(file, typeof lines === 'string' ? lines : lines.join('\n'));
  run(['insert-row', '--data', dataDir, '--tenant', 'demo', '--model', model, '--jsonl', file]);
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
