// One Chromium for the whole run, and the one TLS folder every service of the run starts
// with, so that Chromium trusts that service key alone. Each file still starts its own
// service and takes a context of its own in this Chromium (see chromium.ts).
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { BrowserServer } from 'playwright-core';
import { startSharedChromium } from './chromium';
import { serviceBin, startStandIn } from '../support/standIn.mjs';
import { SHARED_TLS, spkiHash } from './serviceStack';

let browser: BrowserServer | undefined;
let dataDir = '';

export async function setup(): Promise<void> {
  // without a service binary each file reports that itself
  if (!existsSync(serviceBin)) return;
  // the service makes its TLS folder on its first start; that start is all it is for
  dataDir = mkdtempSync(join(tmpdir(), 'ledgrove-browser-tls-'));
  await (await startStandIn({ dataDir })).stop();
  const tls = join(dataDir, 'tls');
  process.env[SHARED_TLS] = tls;
  browser = await startSharedChromium([`--ignore-certificate-errors-spki-list=${spkiHash(join(tls, 'server.pem'))}`]);
}

export async function teardown(): Promise<void> {
  await browser?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
}
