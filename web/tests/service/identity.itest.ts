// The identity client library and the front end's own configuration against the
// service's identity API: SRP sign-in, the claims the front end reads, the data client
// with those tokens, refresh, sign-out and the invited user's first sign-in.
import { execFileSync } from 'node:child_process';
import { confirmSignIn, fetchAuthSession, fetchMFAPreference, getCurrentUser, resetPassword, signIn, signOut } from 'aws-amplify/auth';
import { cognitoUserPoolsTokenProvider } from 'aws-amplify/auth/cognito';
import { generateClient } from 'aws-amplify/data';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { configureBackend } from '../../app/backend';
import { claimsFromPayload } from '../../session/claims';
import { bin, dataDir, outputs, serviceUrl } from './harness';

const PASSWORD = 'integration password 1';

function addUser(tenant: string, email: string, roles: string, password = PASSWORD, extra: string[] = []): void {
  execFileSync(bin, ['user', 'add', '--data', dataDir, '--tenant', tenant, '--email', email, '--roles', roles, ...extra], {
    env: { ...process.env, LEDGROVE_PASSWORD: password },
  });
}

// the token store, readable, so a test can keep a refresh token past sign-out
const stored = new Map<string, string>();
const refreshToken = () => [...stored].find(([k]) => k.endsWith('.refreshToken'))?.[1] ?? '';

async function identityCall(operation: string, body: object): Promise<{ status: number; json: Record<string, string> }> {
  const res = await fetch(outputs.auth.user_pool_endpoint, {
    method: 'POST',
    headers: { 'content-type': 'application/x-amz-json-1.1', 'x-amz-target': `AWSCognitoIdentityProviderService.${operation}` },
    body: JSON.stringify(body),
  });
  return { status: res.status, json: (await res.json()) as Record<string, string> };
}

async function graphqlAs(accessToken: string): Promise<number> {
  const res = await fetch(`${serviceUrl}/graphql`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: accessToken },
    body: JSON.stringify({ query: '{ listTenants { items { id } } }' }),
  });
  return res.status;
}

async function failure(p: Promise<unknown>): Promise<{ name: string; message: string }> {
  const e = (await p.then(
    () => undefined,
    (err: unknown) => err,
  )) as { name: string; message: string } | undefined;
  expect(e).toBeDefined();
  return { name: e!.name, message: e!.message };
}

beforeAll(() => {
  expect(configureBackend(outputs)).toBe(true);
  cognitoUserPoolsTokenProvider.setKeyValueStorage({
    setItem: async (k, v) => void stored.set(k, v),
    getItem: async (k) => stored.get(k) ?? null,
    removeItem: async (k) => void stored.delete(k),
    clear: async () => stored.clear(),
  });
  addUser('tenant-a', 'ana@agency-a.example', 'rao,reviewer');
  addUser('tenant-b', 'ben@agency-b.example', 'dept-responder');
  addUser('tenant-a', 'lock@agency-a.example', 'rao');
  addUser('tenant-a', 'invited@agency-a.example', 'intake-clerk', 'temporary password 1', ['--invite']);
});

afterEach(async () => {
  await signOut();
});

describe('sign-in through the client library', () => {
  it('signs in with SRP, carries the claims and opens the data service', async () => {
    const result = await signIn({ username: 'Ana@Agency-A.example', password: PASSWORD });
    expect(result).toEqual({ isSignedIn: true, nextStep: { signInStep: 'DONE' } });
    const session = await fetchAuthSession();
    expect(claimsFromPayload(session.tokens!.accessToken.payload)).toEqual({ tenantId: 'tenant-a', roles: ['rao', 'reviewer'], deptScope: [] });
    expect(session.tokens!.idToken!.payload['email']).toBe('ana@agency-a.example');
    const user = await getCurrentUser();
    expect(user.signInDetails?.loginId).toBe('Ana@Agency-A.example');
    expect(user.userId).toBe(session.tokens!.accessToken.payload.sub);
    expect((await fetchMFAPreference()).enabled ?? []).toEqual([]);
    const tenants = await generateClient().graphql({ query: '{ listTenants { items { id name } } }' });
    expect((tenants as { data: { listTenants: { items: { id: string }[] } } }).data.listTenants.items.map((t) => t.id)).toEqual(['tenant-a']);
  });

  it('gives a wrong password and an unknown user the same refusal', async () => {
    const wrong = await failure(signIn({ username: 'ana@agency-a.example', password: 'not the password' }));
    const unknown = await failure(signIn({ username: 'nobody@agency-a.example', password: PASSWORD }));
    expect(wrong).toEqual({ name: 'NotAuthorizedException', message: 'Incorrect username or password.' });
    expect(unknown).toEqual(wrong);
  });

  it('refreshes tokens with the same claims', async () => {
    await signIn({ username: 'ben@agency-b.example', password: PASSWORD });
    const before = (await fetchAuthSession()).tokens!.accessToken;
    const after = (await fetchAuthSession({ forceRefresh: true })).tokens!.accessToken;
    expect(after.payload.jti).not.toBe(before.payload.jti);
    expect(after.payload.origin_jti).toBe(before.payload.origin_jti);
    expect(claimsFromPayload(after.payload)).toEqual({ tenantId: 'tenant-b', roles: ['dept-responder'], deptScope: [] });
    expect(await graphqlAs(after.toString())).toBe(200);
  });

  it.each([
    ['on this device', false],
    ['everywhere', true],
  ])('after sign-out %s the old refresh and access tokens are refused', async (_where, global) => {
    await signIn({ username: 'ana@agency-a.example', password: PASSWORD });
    const access = (await fetchAuthSession()).tokens!.accessToken.toString();
    const refresh = refreshToken();
    expect(refresh).not.toBe('');
    expect(await graphqlAs(access)).toBe(200);
    await signOut({ global });
    const again = await identityCall('GetTokensFromRefreshToken', { ClientId: outputs.auth.user_pool_client_id, RefreshToken: refresh });
    expect(again.status).toBe(400);
    expect(again.json).toEqual({ __type: 'NotAuthorizedException', message: 'Refresh Token has been revoked' });
    expect(await graphqlAs(access)).toBe(401);
  });

  it('leads an invited user through the new-password step', async () => {
    const first = await signIn({ username: 'invited@agency-a.example', password: 'temporary password 1' });
    expect(first.nextStep.signInStep).toBe('CONFIRM_SIGN_IN_WITH_NEW_PASSWORD_REQUIRED');
    const short = await failure(confirmSignIn({ challengeResponse: 'short' }));
    expect(short.name).toBe('InvalidPasswordException');
    const done = await confirmSignIn({ challengeResponse: 'my own new password' });
    expect(done.isSignedIn).toBe(true);
    expect(claimsFromPayload((await fetchAuthSession()).tokens!.accessToken.payload).roles).toEqual(['intake-clerk']);
    await signOut();
    expect(await failure(signIn({ username: 'invited@agency-a.example', password: 'temporary password 1' }))).toMatchObject({ name: 'NotAuthorizedException' });
    expect((await signIn({ username: 'invited@agency-a.example', password: 'my own new password' })).isSignedIn).toBe(true);
  });

  it('refuses password resets with the administrator text', async () => {
    const refused = await failure(resetPassword({ username: 'ana@agency-a.example' }));
    expect(refused.message).toBe("Password resets are done by your agency's administrator.");
  });

  it('locks a login after five failures, whatever the next password', async () => {
    for (let i = 0; i < 5; i += 1) await failure(signIn({ username: 'lock@agency-a.example', password: `wrong password ${i}` }));
    const locked = await failure(signIn({ username: 'lock@agency-a.example', password: PASSWORD }));
    expect(locked).toEqual({ name: 'NotAuthorizedException', message: 'Password attempts exceeded. Try again in 15 minutes.' });
  });
});
