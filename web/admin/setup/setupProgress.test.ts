import { describe, expect, it } from 'vitest';
import { countSetupProgress, markStepDone, markStepNotDone, openingStep, parseSetupProgress, serializeSetupProgress, stepLooksComplete } from './setupProgress';

describe('set-up progress', () => {
  it.each([
    ['a plain list', JSON.stringify(['departments', 'users']), ['departments', 'users'], undefined],
    ['a record', { completedSteps: ['custody'], dismissedAt: '2026-12-01T10:00:00Z' }, ['custody'], '2026-12-01T10:00:00Z'],
    ['unknown id, repeat and blank', { completedSteps: ['x-old', ' users ', 'users', '', 3] }, ['x-old', 'users'], undefined],
    ['text that is not JSON', '{nope', [], undefined],
    ['a blank dismissal', { completedSteps: [], dismissedAt: '  ' }, [], undefined],
    ['nothing stored', null, [], undefined],
  ])('reads %s', (_name, stored, steps, dismissedAt) => {
    const progress = parseSetupProgress(stored);
    expect(progress.completedSteps).toEqual(steps);
    expect(progress.dismissedAt).toBe(dismissedAt);
  });

  it('writes a list as a record and keeps unknown ids and the dismissal', () => {
    expect(serializeSetupProgress(parseSetupProgress(['departments', 'legacy']))).toEqual({
      v: 1,
      completedSteps: ['departments', 'legacy'],
    });
    const kept = serializeSetupProgress(markStepDone(parseSetupProgress({ completedSteps: [], dismissedAt: 'd' }), 'test'));
    expect(kept).toEqual({ v: 1, completedSteps: ['test'], dismissedAt: 'd' });
  });

  it('counts only the eight steps and opens on the first open one', () => {
    const progress = parseSetupProgress(['legacy', 'departments', 'users']);
    expect(countSetupProgress(progress)).toEqual({ done: 2, total: 8, fraction: 0.25 });
    expect(openingStep(progress)).toBe('records');
    const all = parseSetupProgress(['departments', 'users', 'records', 'custody', 'reminders', 'portal', 'test', 'first-request']);
    expect(openingStep(all)).toBe('first-request');
    expect(countSetupProgress(all).fraction).toBe(1);
  });

  it('marks and unmarks without repeats', () => {
    const once = markStepDone(parseSetupProgress([]), 'users');
    expect(markStepDone(once, 'users').completedSteps).toEqual(['users']);
    expect(markStepNotDone(once, 'users').completedSteps).toEqual([]);
    expect(markStepNotDone(once, 'portal')).toBe(once);
  });

  it('prompts from what exists, never for the steps only a person can judge', () => {
    const facts = { departments: 1, members: 1, inventory: 0, custodyMode: 'short', portalSlug: '' };
    expect(stepLooksComplete('departments', facts)).toBe(true);
    expect(stepLooksComplete('users', facts)).toBe(false);
    expect(stepLooksComplete('records', facts)).toBe(false);
    expect(stepLooksComplete('custody', facts)).toBe(true);
    expect(stepLooksComplete('portal', facts)).toBe(false);
    expect(stepLooksComplete('reminders', { ...facts, members: 5 })).toBe(false);
  });
});
