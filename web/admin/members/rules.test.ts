import { describe, expect, it } from 'vitest';
import type { AdminCoverage, AdminMember } from '../controller/sections';
import {
  coverageOverlaps,
  coverageProblem,
  inviteNotice,
  isSharedComputer,
  orderDevices,
  pastRules,
  personLabel,
  readInviteAnswer,
  scopeText,
  toggle,
  turnoverNotice,
  turnoverProblem,
} from './rules';

const rule = (id: string, userId: string, fromDate: string, toDate: string): AdminCoverage => ({ id, userId, designeeUserId: 'cover', fromDate, toDate });
const member = (over: Partial<AdminMember>): AdminMember => ({
  id: 'm1',
  userId: 'u1',
  email: 'pat@town.example',
  displayName: '',
  roles: ['rao'],
  deptScope: [],
  status: 'active',
  emailNotifications: true,
  morningDigest: false,
  ...over,
});

describe('coverage', () => {
  it('finds pairs of one person sharing a day, ordered by person then ids', () => {
    const rules = [
      rule('r2', 'ann', '2026-03-10', '2026-03-20'),
      rule('r1', 'ann', '2026-03-01', '2026-03-10'),
      rule('r3', 'bob', '2026-03-01', '2026-03-31'),
      rule('r4', 'ann', '2026-03-21', '2026-03-22'),
      rule('r0', 'abe', '2026-01-01', '2026-01-05'),
      rule('r9', 'abe', '2026-01-05', '2026-01-09'),
    ];
    expect(coverageOverlaps(rules).map((o) => [o.userId, o.a.id, o.b.id, o.overlapFrom, o.overlapTo])).toEqual([
      ['abe', 'r0', 'r9', '2026-01-05', '2026-01-05'],
      ['ann', 'r1', 'r2', '2026-03-10', '2026-03-10'],
    ]);
  });

  it('never pairs different people, and flags as past only rules that ended before today', () => {
    expect(coverageOverlaps([rule('a', 'ann', '2026-03-01', '2026-03-31'), rule('b', 'bob', '2026-03-01', '2026-03-31')])).toEqual([]);
    const rules = [rule('y', 'ann', '2026-03-01', '2026-03-09'), rule('t', 'ann', '2026-03-01', '2026-03-10')];
    expect(pastRules(rules, '2026-03-10').map((r) => r.id)).toEqual(['y']);
  });

  it.each([
    ['u1', 'u1', '2026-03-01', '2026-03-02', 'designee must be a different person'],
    ['u1', 'u2', '2026-03-02', '2026-03-01', 'coverage end precedes start'],
    ['u1', 'u2', '2026-03-01', '2026-03-01', undefined],
  ])('form check %s → %s %s..%s', (away, designee, from, to, expected) => {
    expect(coverageProblem(away, designee, from, to)).toBe(expected);
  });
});

describe('rows', () => {
  it('names people and departments, keeping what is no longer known as it is', () => {
    const members = [member({ userId: 'u1', displayName: 'Pat Doe' }), member({ userId: 'u2', email: 'lee@town.example' })];
    expect(personLabel('u1', members)).toBe('Pat Doe (pat@town.example)');
    expect(personLabel('u2', members)).toBe('lee@town.example');
    expect(personLabel('gone', members)).toBe('gone');
    const depts = [{ id: 'd1', name: 'Police', slug: 'police', intakeEmail: null }];
    expect(scopeText([], depts)).toBe('All departments');
    expect(scopeText(['d1', 'deleted-id'], depts)).toBe('Police, deleted-id');
  });

  it('tags a machine installation as shared only when more than one person used it', () => {
    expect(isSharedComputer({ installScope: 'machine', distinctUsersSeen: 1 })).toBe(false);
    expect(isSharedComputer({ installScope: 'machine', distinctUsersSeen: 2 })).toBe(true);
    expect(isSharedComputer({ installScope: 'user', distinctUsersSeen: 5 })).toBe(false);
    expect(isSharedComputer({ installScope: 'machine', distinctUsersSeen: null })).toBe(false);
  });

  it('orders devices signed in first, latest seen first, never seen last', () => {
    const d = (id: string, lastSeen: string | null, revoked = false) => ({ id, lastSeen, revoked });
    expect(orderDevices([d('old', '2026-01-01'), d('gone', '2026-12-01', true), d('never', null), d('new', '2026-06-01')]).map((x) => x.id)).toEqual([
      'new',
      'old',
      'never',
      'gone',
    ]);
  });

  it('toggles a value in a copy of the set', () => {
    const s = new Set(['rao']);
    expect([...toggle(s, 'reviewer')]).toEqual(['rao', 'reviewer']);
    expect([...toggle(s, 'rao')]).toEqual([]);
    expect([...s]).toEqual(['rao']);
  });
});

describe('invitation and turnover', () => {
  it.each([
    [
      { alreadyMember: true, canResend: true, status: 'invited', emailSent: false },
      'a@x.example already has a pending invitation — use "Resend invite" in the table below to re-send the temporary password.',
    ],
    [{ alreadyMember: true, canResend: false, emailSent: false }, 'a@x.example is already a member (active). No new invitation sent.'],
    [
      { alreadyMember: false, canResend: false, emailSent: false },
      'a@x.example already had an account — membership added; they sign in with their existing password.',
    ],
    [{}, 'Invited a@x.example — we e-mailed them a temporary password (valid 7 days). They appear as "invited" until first sign-in.'],
  ])('answer %j reads as its notice', (answer, notice) => {
    expect(inviteNotice('a@x.example', readInviteAnswer(JSON.stringify(answer)))).toBe(notice);
  });

  it('checks the hand-off in order', () => {
    const leaver = member({ userId: 'leaver', email: 'Old.Rao@town.example' });
    expect(turnoverProblem(undefined, 'new@town.example', 'me')).toBe('choose the outgoing RAO');
    expect(turnoverProblem(leaver, '  ', 'me')).toBe("enter the successor's email");
    expect(turnoverProblem(leaver, 'new@town.example', 'leaver')).toBe('you cannot run turnover on your own membership — have another tenant admin do it');
    expect(turnoverProblem(leaver, ' old.rao@TOWN.example ', 'me')).toBe('the successor must be a different person than the outgoing RAO');
    expect(turnoverProblem(leaver, 'new@town.example', 'me')).toBeUndefined();
    // the auditor is never made the records officer; another member is
    const members = [
      member({ userId: 'aud', email: 'audit@town.example', roles: ['auditor'] }),
      member({ userId: 'rev', email: 'rev@town.example', roles: ['reviewer'] }),
    ];
    expect(turnoverProblem(leaver, ' Audit@town.example', 'me', members)).toMatch(
      /^Audit@town\.example is an auditor, and an auditor is never given records work\./,
    );
    expect(turnoverProblem(leaver, 'rev@town.example', 'me', members)).toBeUndefined();
  });

  it('says what happened to the successor and counts the items', () => {
    const sent = readInviteAnswer({ alreadyMember: false, canResend: false, status: 'invited', emailSent: true });
    expect(turnoverNotice('old@t.example', 'new@t.example', sent, 1)).toBe(
      'RAO turnover complete: deactivated old@t.example; invited new@t.example as Records Access Officer (we e-mailed them a temporary password). The successor sees the 1 open item below on their dashboard at first sign-in.',
    );
    expect(turnoverNotice('old@t.example', 'new@t.example', readInviteAnswer({ alreadyMember: true, emailSent: false }), 3)).toContain(
      'new@t.example is already a member (active) — no new invitation sent. The successor sees the 3 open items below',
    );
  });
});
