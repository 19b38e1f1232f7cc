import { describe, expect, it, vi } from 'vitest';
import { allowedSections } from '../app/navigation';
import {
  capabilitiesFromRoles,
  claimsFromPayload,
  isOnlyAppealsOfficer,
  isOnlyDeptResponder,
  isOnlyReviewer,
  loadSessionClaims,
  splitClaimList,
  type Capabilities,
} from './claims';

const fetchAuthSession = vi.hoisted(() => vi.fn());
vi.mock('aws-amplify/auth', () => ({ fetchAuthSession }));

describe('splitClaimList', () => {
  it.each([
    ['rao,reviewer', ['rao', 'reviewer']],
    // the service joins without spaces; a space is kept and the entry then matches no role
    ['rao, reviewer', ['rao', ' reviewer']],
    ['rao,,reviewer', ['rao', '', 'reviewer']],
    ['rao,', ['rao', '']],
    [',', ['', '']],
    ['tenant-admin', ['tenant-admin']],
    ['', []],
    [undefined, []],
    [null, []],
    [42, []],
    [['rao'], []],
  ])('%j -> %j', (claim, expected) => {
    expect(splitClaimList(claim)).toEqual(expected);
  });
});

const flags = (...on: (keyof Capabilities)[]): Capabilities => ({
  canIntake: on.includes('canIntake'),
  canRoute: on.includes('canRoute'),
  canRespond: on.includes('canRespond'),
  canReview: on.includes('canReview'),
  canRelease: on.includes('canRelease'),
  canAdmin: on.includes('canAdmin'),
});

const UNGATED = ['Home', 'Appeals', 'Reports', 'Requests'];

describe('roles -> capabilities -> navigation sections', () => {
  it.each<[string[], Capabilities, string[]]>([
    [[], flags(), UNGATED],
    [['supervisor'], flags(), UNGATED],
    [['auditor'], flags(), UNGATED],
    [['appeals-officer'], flags(), UNGATED],
    [['intake-clerk'], flags('canIntake'), ['Home', 'Intake', 'Appeals', 'Reports', 'Requests']],
    [['reviewer'], flags('canReview', 'canRelease'), ['Home', 'Review', 'Release', 'Appeals', 'Reports', 'Requests']],
    [['dept-responder'], flags('canRespond'), ['Home', 'Respond', 'Appeals', 'Reports', 'Requests']],
    [
      ['rao'],
      flags('canIntake', 'canRoute', 'canRespond', 'canReview', 'canRelease'),
      ['Home', 'Intake', 'Route', 'Respond', 'Review', 'Release', 'Appeals', 'Reports', 'Requests'],
    ],
    [
      ['tenant-admin'],
      flags('canIntake', 'canRoute', 'canRelease', 'canAdmin'),
      ['Home', 'Intake', 'Route', 'Release', 'Appeals', 'Reports', 'Requests', 'Admin'],
    ],
    [
      ['dept-responder', 'reviewer'],
      flags('canRespond', 'canReview', 'canRelease'),
      ['Home', 'Respond', 'Review', 'Release', 'Appeals', 'Reports', 'Requests'],
    ],
    // comparison is exact: case, padding and unknown ids grant nothing
    [['RAO', ' rao', 'rao ', 'admin', ''], flags(), UNGATED],
  ])('%j', (roles, capabilities, sections) => {
    expect(capabilitiesFromRoles(roles)).toEqual(capabilities);
    expect(allowedSections(capabilities).map((s) => s.label)).toEqual(sections);
  });
});

describe('single-role tests', () => {
  it.each<[string[], boolean, boolean, boolean]>([
    [['dept-responder'], true, false, false],
    [['appeals-officer'], false, true, false],
    [['reviewer'], false, false, true],
    [['dept-responder', 'reviewer'], false, false, false],
    [['dept-responder', 'dept-responder'], false, false, false],
    [['dept-responder', ''], false, false, false],
    [[], false, false, false],
  ])('%j', (roles, responder, appeals, reviewer) => {
    const claims = { roles, deptScope: [] };
    expect([isOnlyDeptResponder(claims), isOnlyAppealsOfficer(claims), isOnlyReviewer(claims)]).toEqual([responder, appeals, reviewer]);
  });
});

describe('claims from the access token', () => {
  it('reads tenant, roles and department scope', () => {
    expect(claimsFromPayload({ 'custom:tenantId': 't-1', 'custom:roles': 'rao,reviewer', 'custom:deptScope': 'd1,d2' })).toEqual({
      tenantId: 't-1',
      roles: ['rao', 'reviewer'],
      deptScope: ['d1', 'd2'],
    });
  });

  it('treats missing or non-text claims as empty and leaves the tenant out', () => {
    const claims = claimsFromPayload({ 'custom:tenantId': 7, 'custom:roles': ['rao'] });
    expect(claims).toEqual({ roles: [], deptScope: [] });
    expect('tenantId' in claims).toBe(false);
  });

  it('uses an empty payload when the session has no tokens, and fails when the session cannot be read', async () => {
    fetchAuthSession.mockResolvedValueOnce({});
    await expect(loadSessionClaims()).resolves.toEqual({ roles: [], deptScope: [] });
    fetchAuthSession.mockResolvedValueOnce({ tokens: { accessToken: { payload: { 'custom:roles': 'auditor' } } } });
    await expect(loadSessionClaims()).resolves.toMatchObject({ roles: ['auditor'] });
    fetchAuthSession.mockRejectedValueOnce(new Error('No current user'));
    await expect(loadSessionClaims()).rejects.toThrow('No current user');
  });
});
