// The one way the browser, data-client and window tests start the service stand-in: a
// `serve` on a loopback port with a data folder of its own, seeded before it starts and
// removed when it stops. Plain JavaScript, so the shell's WebDriver tests use it too.
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const repoRoot = join(fileURLToPath(new URL('.', import.meta.url)), '../../..');
export const serviceBin = process.env.LEDGROVE_SERVICE_BIN ?? join(repoRoot, 'build/release/service/ledgrove-service');

/** The password of every seeded demo user. */
export const DEMO_PASSWORD = 'browser demo password';

/** Runs an operator command of the service binary; answers its standard output. */
export function runService(args, env = {}) {
  return execFileSync(serviceBin, args, { encoding: 'utf8', env: { ...process.env, ...env } });
}

/** Stores one row of `model` for `tenant` in the data folder; answers its id. */
export function insertRow(dataDir, tenant, model, fields) {
  return JSON.parse(runService(['insert-row', '--data', dataDir, '--tenant', tenant, '--model', model, '--json', JSON.stringify(fields)])).id;
}

/**
 * Many rows of one model in one run of the command, one JSON object a line in a file of the
 * data folder. A run per row blocks the caller's event loop for as long as they all take;
 * on a busy machine that outlasts the service's idle keep-alive. Answers how many it stored.
 */
export function insertRows(dataDir, tenant, model, rows) {
  const file = join(dataDir, `rows-${tenant}-${model}.jsonl`);
  writeFileSync(file, rows.map((r) => JSON.stringify(r)).join('\n'));
  return Number(runService(['insert-row', '--data', dataDir, '--tenant', tenant, '--model', model, '--jsonl', file]).trim());
}

/**
 * Starts `ledgrove-service serve` with `args`; `url` settles once it reports ready. `wrapper`
 * is a command the service runs under (its arguments before the service's, as `prlimit`
 * takes them) that execs it, so the process is the service's; `env` is added to this one's;
 * `quiet` drops what it says on standard error.
 */
export function serve(args, { wrapper = [], env = {}, quiet = false } = {}) {
  const [command, ...before] = [...wrapper, serviceBin];
  const started = spawn(command, [...before, 'serve', ...args], {
    stdio: ['ignore', 'pipe', quiet ? 'ignore' : 'inherit'],
    env: { ...process.env, ...env },
  });
  const url = new Promise((resolve, reject) => {
    // a hang guard only: a busy machine starts it in seconds
    const timer = setTimeout(() => reject(new Error('service did not report ready')), 120_000);
    timer.unref();
    started.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited with ${code}`));
    });
    createInterface({ input: started.stdout }).once('line', (line) => {
      clearTimeout(timer);
      const m = /^ready (https:\/\/\S+)$/.exec(line);
      if (m?.[1]) resolve(m[1]);
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
  return { process: started, url };
}

/** Ends a started service and waits for it to be gone. */
export async function stopService(service) {
  if (service && service.exitCode === null) {
    const exited = new Promise((r) => service.once('exit', r));
    service.kill('SIGTERM');
    await exited;
  }
}

/**
 * Starts a stand-in: its data folder (a fresh one under the system's temporary folder unless
 * `dataDir` is given) gets the TLS folder `tls` when one is named, the demo agency when `demo`
 * says so, then what `seed` runs, before `serve` starts with `serveArgs` (and `wrapper`, `env`
 * and `quiet` as `serve` takes them). `stop` ends it and removes a folder it made.
 */
export async function startStandIn(options = {}) {
  if (!existsSync(serviceBin)) {
    throw new Error(`no ledgrove-service at ${serviceBin}: build it first (make shell does) or set LEDGROVE_SERVICE_BIN`);
  }
  const own = options.dataDir === undefined;
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), `ledgrove-${options.name ?? 'stand-in'}-`));
  mkdirSync(dataDir, { recursive: true });
  let service;
  const stop = async () => {
    await stopService(service);
    if (own) rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    if (options.tls) cpSync(options.tls, join(dataDir, 'tls'), { recursive: true });
    if (options.demo) {
      const samples = options.demo === true || options.demo.sampleRequests !== false;
      runService(['seed-demo', '--data', dataDir, ...(samples ? [] : ['--no-sample-requests'])], {
        LEDGROVE_DEMO_PASSWORD: options.demo.password ?? DEMO_PASSWORD,
      });
    }
    await options.seed?.(runService, dataDir);
    const started = serve(['--data', dataDir, '--port', String(options.port ?? 0), ...(options.serveArgs ?? [])], options);
    service = started.process;
    const url = await started.url;
    const mintToken = (tenant, sub, roles) =>
      runService(['mint-token', '--data', dataDir, '--tenant', tenant, '--sub', sub, '--roles', roles.join(',')]).trim();
    return { url, dataDir, process: service, run: runService, mintToken, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

/** Runs `body` against a stand-in started with `options`, stopped after whatever `body` did. */
export async function withDemoStack(options, body) {
  const stack = await startStandIn(options);
  try {
    return await body(stack);
  } finally {
    await stack.stop();
  }
}
