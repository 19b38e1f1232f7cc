// Starts one service on a fresh data directory for the whole run and tells the
// test workers where it is. Workers inherit NODE_EXTRA_CA_CERTS, so Node's fetch
// trusts the service's own CA and nothing else is relaxed.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

let child: ChildProcess | undefined;
let dataDir = '';

export function serviceBinary(): string {
  return process.env.LEDGROVE_SERVICE_BIN ?? new URL('../../../build/release/service/ledgrove-service', import.meta.url).pathname;
}

export async function setup(): Promise<void> {
  const bin = serviceBinary();
  dataDir = mkdtempSync(join(tmpdir(), 'ledgrove-itest-'));
  for (const [id, name] of [['tenant-a', 'Agency A'], ['tenant-b', 'Agency B']] as const)
    execFileSync(bin, ['add-tenant', '--data', dataDir, '--id', id, '--name', name]);
  // a stand-in front end, so the static serving is checked against known files
  const web = join(dataDir, 'web');
  mkdirSync(join(web, 'assets'), { recursive: true });
  writeFileSync(join(web, 'index.html'), '<!doctype html><title>Ledgrove Desktop</title>');
  writeFileSync(join(web, 'assets', 'app.js'), 'export const ok = true;');
  writeFileSync(join(dataDir, 'outside.txt'), 'not served');
  const args = ['serve', '--data', dataDir, '--port', '0', '--web', web, '--allow-origin', 'https://portal.example.test'];
  child = spawn(bin, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('service did not report ready')), 120_000);
    child!.once('exit', (code) => reject(new Error(`service exited with ${code}`)));
    createInterface({ input: child!.stdout! }).once('line', (line) => {
      clearTimeout(timer);
      const m = /^ready (https:\/\/\S+)$/.exec(line);
      if (m?.[1]) resolve(m[1]);
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
  const outputs = execFileSync(bin, ['outputs', '--data', dataDir, '--url', url], { encoding: 'utf8' });
  writeFileSync(join(dataDir, 'amplify_outputs.json'), outputs);
  process.env.NODE_EXTRA_CA_CERTS = join(dataDir, 'tls', 'ca.pem');
  process.env.LEDGROVE_TEST_DATA = dataDir;
  process.env.LEDGROVE_TEST_URL = url;
  process.env.LEDGROVE_SERVICE_BIN = bin;
  process.env.LEDGROVE_TEST_PID = String(child.pid);
}

export async function teardown(): Promise<void> {
  if (child && child.exitCode === null) {
    const exited = new Promise((r) => child!.once('exit', r));
    child.kill('SIGTERM');
    await exited;
  }
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
}
