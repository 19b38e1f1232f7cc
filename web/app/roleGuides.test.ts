import { describe, expect, it } from 'vitest';
import { PAGE_TIPS, ROLE_GUIDES, roleGuideKey } from './roleGuides';

describe('roleGuideKey', () => {
  it.each<[string[], string | undefined]>([
    [['dept-responder'], 'responder'],
    [['appeals-officer'], 'appeals-officer'],
    [['tenant-admin', 'dept-responder'], 'admin'],
    [['intake-clerk', 'reviewer'], 'rao'],
    [['rao'], 'rao'],
    [['reviewer', 'appeals-officer'], 'reviewer'],
    [['appeals-officer', 'supervisor'], 'appeals-officer'],
    [['dept-responder', 'auditor'], 'responder'],
    [['auditor'], 'supervisor'],
    [['supervisor'], 'supervisor'],
    [['dept-responder', 'dept-responder'], 'responder'],
    [['operator'], undefined],
    [[], undefined],
  ])('%j -> %s', (roles, key) => {
    expect(roleGuideKey({ roles, deptScope: [] })).toBe(key);
  });

  it('gives no guide without claims', () => {
    expect(roleGuideKey(undefined)).toBeUndefined();
  });
});

describe('guide texts', () => {
  it('every guide is keyed by its own role', () => {
    for (const [key, guide] of Object.entries(ROLE_GUIDES)) expect(guide.role).toBe(key);
  });

  it('the Home tip sends people to the user menu, where notification settings are', () => {
    const tip = PAGE_TIPS['home']?.find((t) => t.title === 'How you are alerted');
    expect(tip?.body).toContain('in the user menu');
    expect(tip?.body).not.toContain('footer');
  });

  it('promises no screen the desk lacks', () => {
    const bodies = Object.values(PAGE_TIPS).flatMap((tips) => tips.map((t) => t.body));
    expect(bodies.filter((b) => /recent activity|activity feed|explode/i.test(b))).toEqual([]);
  });
});
