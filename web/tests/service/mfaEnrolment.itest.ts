// Second-factor enrolment through the identity client library, as the enrolment screen
// drives it: a tenant that requires a factor gets tokens that reach only its own row
// until one is set; then sign-in asks for the code, refuses a wrong one with the
// client's mismatch error, and takes a right one once only.
import { execFileSync } from 'node:child_process';
import { confirmSignIn, fetchAuthSession, fetchMFAPreference, setUpTOTP, signIn, signOut, updateMFAPreference, verifyTOTPSetup } from 'aws-amplify/auth';
import { cognitoUserPoolsTokenProvider } from 'aws-amplify/auth/cognito';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { configureBackend } from '../../app/backend';
import { isCodeMismatch } from '../../session/mfa';
import { bin, dataDir, mintToken, outputs, serviceUrl } from './harness';
import { totpCode, wrongCode } from './mfaCodes';

const PASSWORD = 'integration password 2';
const LOGIN = 'pat@mfa-town.example';

async function graphql(accessToken: string, query: string): Promise<{ data?: Record<string, unknown>; errors?: { message: string }[] }> {
  const res = await fetch(`${serviceUrl}/graphql`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: accessToken },
    body: JSON.stringify({ query }),
  });
  return (await res.json()) as { data?: Record<string, unknown>; errors?: { message: string }[] };
}

const accessToken = async (forceRefresh = false) => (await fetchAuthSession({ forceRefresh })).tokens!.accessToken;

async function failure(p: Promise<unknown>): Promise<{ name: string; message: string }> {
  const e = (await p.then(
    () => undefined,
    (err: unknown) => err,
  )) as { name: string; message: string } | undefined;
  expect(e).toBeDefined();
  return e!;
}

beforeAll(async () => {
  expect(configureBackend(outputs)).toBe(true);
  const stored = new Map<string, string>();
  cognitoUserPoolsTokenProvider.setKeyValueStorage({
    setItem: async (k, v) => void stored.set(k, v),
    getItem: async (k) => stored.get(k) ?? null,
    removeItem: async (k) => void stored.delete(k),
    clear: async () => stored.clear(),
  });
  execFileSync(bin, ['tenant', 'add', '--data', dataDir, '--slug', 'mfa-town', '--name', 'Town of MFA']);
  execFileSync(bin, ['user', 'add', '--data', dataDir, '--tenant', 'mfa-town', '--email', LOGIN, '--roles', 'rao'], {
    env: { ...process.env, LEDGROVE_PASSWORD: PASSWORD },
  });
  const admin = mintToken('mfa-town', 'admin-of-mfa-town', ['--roles', 'tenant-admin']);
  const set = await graphql(admin, 'mutation { updateTenant(input: { id: "mfa-town", requireMfa: true }) { id requireMfa } }');
  expect(set.errors).toBeUndefined();
});

afterAll(async () => {
  await signOut();
});

describe('second-factor enrolment against the identity service', () => {
  it('keeps the data service shut until enrolment, then asks for the code at every sign-in', async () => {
    expect((await signIn({ username: LOGIN, password: PASSWORD })).isSignedIn).toBe(true);
    const pending = await accessToken();
    expect(pending.payload['custom:mfaPending']).toBe('true');
    const tenant = await graphql(pending.toString(), '{ listTenants { items { id requireMfa } } }');
    expect(tenant.data?.['listTenants']).toEqual({ items: [{ id: 'mfa-town', requireMfa: true }] });
    for (const query of ['{ listRequests { items { id } } }', '{ listActiveAnnouncements }'])
      expect((await graphql(pending.toString(), query)).errors?.[0]?.message).toMatch(/^Not Authorized/);
    expect((await fetchMFAPreference()).enabled ?? []).toEqual([]);

    const setup = await setUpTOTP();
    expect(setup.sharedSecret).toMatch(/^[A-Z2-7]{32}$/);
    expect(setup.getSetupUri('Ledgrove', LOGIN).searchParams.get('secret')).toBe(setup.sharedSecret);
    const mismatch = await failure(verifyTOTPSetup({ code: wrongCode(setup.sharedSecret) }));
    expect(isCodeMismatch(mismatch)).toBe(true);
    await verifyTOTPSetup({ code: totpCode(setup.sharedSecret) });
    await updateMFAPreference({ totp: 'PREFERRED' });
    expect(await fetchMFAPreference()).toEqual({ preferred: 'TOTP', enabled: ['TOTP'] });

    const full = await accessToken(true);
    expect(full.payload['custom:mfaPending']).toBeUndefined();
    expect((await graphql(full.toString(), '{ listRequests { items { id } } }')).errors).toBeUndefined();
    await signOut();

    const asked = await signIn({ username: LOGIN, password: PASSWORD });
    expect(asked.nextStep.signInStep).toBe('CONFIRM_SIGN_IN_WITH_TOTP_CODE');
    const wrong = await failure(confirmSignIn({ challengeResponse: wrongCode(setup.sharedSecret) }));
    expect({ name: wrong.name, message: wrong.message }).toEqual({
      name: 'CodeMismatchException',
      message: 'Invalid code or auth state for the user.',
    });
    // the enrolment used this step's code: the next step's is still within the window
    const next = totpCode(setup.sharedSecret, 1);
    expect(await confirmSignIn({ challengeResponse: next })).toEqual({ isSignedIn: true, nextStep: { signInStep: 'DONE' } });
    expect((await accessToken()).payload['custom:mfaPending']).toBeUndefined();
    await signOut();

    expect((await signIn({ username: LOGIN, password: PASSWORD })).nextStep.signInStep).toBe('CONFIRM_SIGN_IN_WITH_TOTP_CODE');
    expect((await failure(confirmSignIn({ challengeResponse: next }))).name).toBe('CodeMismatchException');
  });
});
