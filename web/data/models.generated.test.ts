import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { MODEL_NAMES, REQUEST_STATUS_VALUES, WORK_ORDER_STATUS_VALUES } from './models.generated';

const generator = fileURLToPath(new URL('../../service/model/generate-ts.mjs', import.meta.url));

describe('generated model types', () => {
  it('match the model declaration the service reads', () => {
    // exits non-zero with a message when the declaration changed after the last generation
    expect(() => execFileSync(process.execPath, [generator, '--check'], { stdio: 'pipe' })).not.toThrow();
  });

  it('carry the stored spellings of the value sets', () => {
    expect(REQUEST_STATUS_VALUES).toEqual(['intake', 'routed', 'assembling', 'responded', 'closed', 'withdrawn', 'deflected']);
    expect(WORK_ORDER_STATUS_VALUES).toContain('in_progress');
    expect(MODEL_NAMES).toHaveLength(20);
  });
});
