import { describe, expect, it } from 'vitest';
import { readGuestAppealRecord } from './guestAppeal';

describe('the guest appeal record as read', () => {
  it('keeps ids as text, other fields only when text, and releasable only when exactly true', () => {
    const record = readGuestAppealRecord({
      appeal: { id: 'a1', requestId: 7, contested: 'fees', appellant: null, basisText: ['x'] },
      request: { id: 'r1', displayId: 'REQ-2026-0101', sourceText: 12 },
      files: [
        { id: 'f1', name: 'a.pdf', state: 'withheld', exemptions: ['87(2)(b)', 3], releasable: 'true' },
        { name: 'b.pdf', releasable: true },
        'not a file',
      ],
    });
    expect(record).toEqual({
      appeal: { id: 'a1', requestId: '', contested: 'fees' },
      request: { id: 'r1', displayId: 'REQ-2026-0101' },
      files: [
        { id: 'f1', name: 'a.pdf', state: 'withheld', exemptions: ['87(2)(b)'], releasable: false },
        { id: '', name: 'b.pdf', exemptions: [], releasable: true },
      ],
    });
  });

  it('reads a missing appeal as an empty one, no request as none and missing files as none', () => {
    expect(readGuestAppealRecord({ request: 'gone' })).toEqual({ appeal: { id: '', requestId: '' }, files: [] });
  });
});
