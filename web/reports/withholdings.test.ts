import { describe, expect, it } from 'vitest';
import { BUILT_IN_EXEMPTIONS, exemptionReasonLabel, exemptionsById, tenantExemptionOptions } from '../letters/exemptionCatalogue';
import { exemptionParagraph } from '../letters/letterPack';
import { reasonsWithheld, type WithholdingAppeal, type WithholdingFile, type WithholdingLetter, type WithholdingRelease } from './withholdings';

const B = '87-2-b-privacy';
const G = '87-2-g-deliberative';
const cites = (...refs: string[]) => `Dear Pat,\n\n${refs.map((r) => exemptionParagraph(r)?.body ?? '').join('\n\n')}\n\nSincerely,`;
const letter = (requestId: string, sentAt: string, ...refs: string[]): WithholdingLetter => ({
  requestId,
  deliveryState: 'sent',
  sentAt,
  body: cites(...refs),
});
const sentRelease = (requestId: string, sentAt: string): WithholdingRelease => ({ requestId, status: 'sent', sentAt });

interface Case {
  files?: WithholdingFile[];
  letters?: WithholdingLetter[];
  appeals?: WithholdingAppeal[];
  releases?: WithholdingRelease[];
}

describe('reasonsWithheld', () => {
  it.each<[string, Case, [string, number][]]>([
    [
      'a withheld file and the partial release citing it for the same request are one',
      { files: [{ requestId: 'r1', state: 'withheld', exemptions: [B] }], letters: [letter('r1', '2026-03-02T15:00:00Z', 'exemption-87-2-b')] },
      [[B, 1]],
    ],
    [
      'two files of one request under one reason count once; another request counts again',
      {
        files: [
          { requestId: 'r1', state: 'withheld', exemptions: [B, B] },
          { requestId: 'r1', state: 'withheld', exemptions: [B, G] },
          { requestId: 'r2', state: 'withheld', exemptions: [G, ''] },
          { requestId: 'r3', state: 'cleared', exemptions: [B] },
        ],
      },
      [
        [G, 2],
        [B, 1],
      ],
    ],
    [
      'a denial reversed on appeal, its records then sent, counts nothing',
      {
        letters: [letter('r1', '2026-03-02T15:00:00Z', 'exemption-87-2-g', 'exemption-87-2-b')],
        appeals: [{ requestId: 'r1', status: 'determined', determinationKind: 'reversed', determinedAt: '2026-03-20' }],
        releases: [{ requestId: 'r1', status: 'sent', sentAt: '2026-03-01T10:00:00Z' }, sentRelease('r1', '2026-03-25T10:00:00Z')],
      },
      [],
    ],
    [
      'a reversal whose records have not gone out leaves the denial standing',
      {
        letters: [letter('r1', '2026-03-02T15:00:00Z', 'exemption-87-2-g')],
        appeals: [{ requestId: 'r1', status: 'determined', determinationKind: 'reversed', determinedAt: '2026-03-20' }],
        releases: [
          { requestId: 'r1', status: 'assembled' },
          { requestId: 'r1', status: 'sent', sentAt: '2026-03-25T10:00:00Z', revokedAt: '2026-03-26T10:00:00Z' },
        ],
      },
      [[G, 1]],
    ],
    [
      'after a reversal, a file still withheld and a later letter count',
      {
        files: [{ requestId: 'r1', state: 'withheld', exemptions: [B] }],
        letters: [letter('r1', '2026-03-02T15:00:00Z', 'exemption-87-2-g'), letter('r1', '2026-04-01T15:00:00Z', 'exemption-87-2-b')],
        appeals: [{ requestId: 'r1', status: 'determined', determinationKind: 'reversed', determinedAt: '2026-03-20' }],
        releases: [sentRelease('r1', '2026-03-25T10:00:00Z')],
      },
      [[B, 1]],
    ],
    [
      'a partial decision keeps the letter’s reasons; a reversal on another request does not touch it',
      {
        letters: [letter('r1', '2026-03-02T15:00:00Z', 'exemption-87-2-g')],
        appeals: [
          { requestId: 'r1', status: 'determined', determinationKind: 'partial', determinedAt: '2026-03-20' },
          { requestId: 'r2', status: 'determined', determinationKind: 'reversed', determinedAt: '2026-03-20' },
        ],
        releases: [sentRelease('r1', '2026-03-25T10:00:00Z'), sentRelease('r2', '2026-03-25T10:00:00Z')],
      },
      [[G, 1]],
    ],
    [
      'no-records, grant and undelivered letters cite nothing',
      {
        letters: [
          { requestId: 'r1', deliveryState: 'sent', sentAt: '2026-03-02T15:00:00Z', body: 'This agency does not possess and has not located any record.' },
          { requestId: 'r2', deliveryState: 'sent', sentAt: '2026-03-02T15:00:00Z', body: 'Your request has been granted in full.' },
          { ...letter('r3', '2026-03-02T15:00:00Z', 'exemption-87-2-b'), deliveryState: 'failed' },
        ],
      },
      [],
    ],
  ])('%s', (_name, c, expected) => {
    expect(reasonsWithheld(c.files ?? [], c.letters, c.appeals, c.releases).map((r) => [r.exemption, r.count])).toEqual(expected);
  });
});

it('names a reason in its words from the exemption catalogue', () => {
  const byId = exemptionsById([...BUILT_IN_EXEMPTIONS, ...tenantExemptionOptions([{ id: 'local-1', label: 'Local ordinance', citation: '' }])]);
  expect(exemptionReasonLabel(B, byId)).toBe('Unwarranted invasion of personal privacy — POL §87(2)(b); §89(2)');
  expect(exemptionReasonLabel('local-1', byId)).toBe('Local ordinance');
  expect(exemptionReasonLabel('gone', byId)).toBe('gone');
});
