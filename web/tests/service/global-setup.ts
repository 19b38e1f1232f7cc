// Starts one stand-in on a fresh data directory for the whole run and tells the test
// workers where it is. Workers inherit NODE_EXTRA_CA_CERTS, so Node's fetch trusts the
// service's own CA and nothing else is relaxed.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serviceBin, startStandIn, type StandIn } from '../support/standIn.mjs';

let standIn: StandIn | undefined;
let dataDir = '';

export async function setup(): Promise<void> {
  dataDir = mkdtempSync(join(tmpdir(), 'ledgrove-itest-'));
  // a stand-in front end, so the static serving is checked against known files
  const web = join(dataDir, 'web');
  standIn = await startStandIn({
    dataDir,
    seed: (run) => {
      for (const [id, name] of [
        ['tenant-a', 'Agency A'],
        ['tenant-b', 'Agency B'],
      ] as const)
        run(['add-tenant', '--data', dataDir, '--id', id, '--name', name]);
      mkdirSync(join(web, 'assets'), { recursive: true });
      writeFileSync(join(web, 'index.html'), '<!doctype html><title>Ledgrove Desktop</title>');
      writeFileSync(join(web, 'assets', 'app.js'), 'export const ok = true;');
      writeFileSync(join(dataDir, 'outside.txt'), 'not served');
    },
    serveArgs: ['--web', web, '--allow-origin', 'https://portal.example.test'],
  });
  const { url, run } = standIn;
  writeFileSync(join(dataDir, 'amplify_outputs.json'), run(['outputs', '--data', dataDir, '--url', url]));
  process.env.NODE_EXTRA_CA_CERTS = join(dataDir, 'tls', 'ca.pem');
  process.env.LEDGROVE_TEST_DATA = dataDir;
  process.env.LEDGROVE_TEST_URL = url;
  process.env.LEDGROVE_SERVICE_BIN = serviceBin;
  process.env.LEDGROVE_TEST_PID = String(standIn.process.pid);
}

export async function teardown(): Promise<void> {
  await standIn?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
}
