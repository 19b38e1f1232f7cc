import { describe, expect, it } from 'vitest';
import { BUILT_IN_EXEMPTIONS, tenantExemptionOptions } from '../release/letters/exemptionCatalogue';
import type { Exemption } from '../data/models.generated';
import { offerableExemptions } from './reviewData';

const tenantRow = (id: string, label: string | null, citation: string | null, active = true) =>
  ({ id, label, citation, active }) as Exemption;

describe('offerableExemptions', () => {
  it('offers every built-in row, then the agency rows that have a label and a citation, each id once', () => {
    const catalogue = [
      ...BUILT_IN_EXEMPTIONS,
      ...tenantExemptionOptions([
        tenantRow('t1', 'Draft memo', 'Local Law 4'),
        tenantRow('t2', null, 'Local Law 5'),
        tenantRow('t3', 'No citation', ''),
        tenantRow('t4', 'Retired', 'Local Law 6', false),
        tenantRow(BUILT_IN_EXEMPTIONS[0]!.id, 'Shadow of a built-in', 'Local Law 7'),
      ]),
    ];
    const offered = offerableExemptions(catalogue);
    expect(offered.map((o) => o.id)).toEqual([...BUILT_IN_EXEMPTIONS.map((o) => o.id), 't1']);
    expect(offered[0]).toBe(BUILT_IN_EXEMPTIONS[0]);
    expect(offered.at(-1)).toMatchObject({ label: 'Draft memo', citation: 'Local Law 4', source: 'tenant-authored' });
  });
});
