// Rows that only the service writes, seeded through its test-only command until the
// operations that make them (routing) are served.
import { execFileSync } from 'node:child_process';
import { dataDir } from './harness';

export function insertRow(tenant: string, model: string, fields: Record<string, unknown>): { id: string } {
  const bin = process.env.LEDGROVE_SERVICE_BIN ?? '';
  const out = execFileSync(bin, ['insert-row', '--data', dataDir, '--tenant', tenant, '--model', model, '--json', JSON.stringify(fields)], {
    encoding: 'utf8',
  });
  return JSON.parse(out) as { id: string };
}
