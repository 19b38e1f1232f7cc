import { describe, expect, it } from 'vitest';
import { isCodeMismatch, mustEnrolMfa, normaliseTotpCode, userHasMfa } from './mfa';
import { createEnrolmentCheck } from './twoFactorGate';

describe('mustEnrolMfa', () => {
  it.each<[unknown, boolean, boolean]>([
    [true, false, true],
    [true, true, false],
    [false, false, false],
    [undefined, false, false],
    [null, false, false],
    ['true', false, false],
    [1, false, false],
  ])('tenant requires %j, user has a factor %s -> %s', (requires, has, expected) => {
    expect(mustEnrolMfa(requires, has)).toBe(expected);
  });
});

describe('the workspace gate', () => {
  it.each<[string, boolean | null, string[] | undefined, boolean]>([
    ['required and no factor', true, [], true],
    ['required and no enabled list', true, undefined, true],
    ['required and TOTP enabled', true, ['TOTP'], false],
    ['not required', false, [], false],
    ['the tenant leaves it unset', null, [], false],
  ])('%s', async (_name, requireMfa, enabled, expected) => {
    const check = createEnrolmentCheck(
      () => Promise.resolve({ requireMfa }),
      () => Promise.resolve(enabled === undefined ? {} : { enabled: enabled as ('TOTP' | 'SMS')[] }),
    );
    expect(await check()).toBe(expected);
  });

  it('a failed read of either side fails the check, which the workspace treats as no enrolment', async () => {
    const tenantFails = createEnrolmentCheck(
      () => Promise.reject(new Error('list failed')),
      () => Promise.resolve({}),
    );
    const preferenceFails = createEnrolmentCheck(
      () => Promise.resolve({ requireMfa: true }),
      () => Promise.reject(new Error('GetUser')),
    );
    await expect(tenantFails()).rejects.toThrow();
    await expect(preferenceFails()).rejects.toThrow();
  });

  it('no preference object means no factor', () => {
    expect(userHasMfa(undefined)).toBe(false);
  });
});

describe('code checks', () => {
  it.each<[string, string | undefined]>([
    ['123456', '123456'],
    ['  123456 ', '123456'],
    ['12345', undefined],
    ['12345a', undefined],
    ['1234567', undefined],
    ['123 456', undefined],
  ])('%j -> %s', (input, code) => {
    expect(normaliseTotpCode(input)).toBe(code);
  });

  it.each<[string, unknown, boolean]>([
    ['the mismatch exception by name', Object.assign(new Error('Code mismatch and fail enable Software Token MFA'), { name: 'CodeMismatchException' }), true],
    ['the enable failure by name only', Object.assign(new Error('x'), { name: 'EnableSoftwareTokenMFAException' }), true],
    ['a message about an invalid code', new Error('Invalid code received for user'), true],
    ['an incorrect code', { message: 'Incorrect code' }, true],
    ['a network failure', new Error('Failed to fetch'), false],
    ['an object that cannot be read', Object.create(null), false],
  ])('%s', (_name, failure, expected) => {
    expect(isCodeMismatch(failure)).toBe(expected);
  });
});
