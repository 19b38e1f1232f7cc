// Shared by the integration tests: the outputs file, minted access tokens and
// data clients configured exactly as the front end configures them.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Amplify } from 'aws-amplify';
import { generateClient } from 'aws-amplify/data';

export const dataDir = process.env.LEDGROVE_TEST_DATA ?? '';
export const serviceUrl = process.env.LEDGROVE_TEST_URL ?? '';
export const bin = process.env.LEDGROVE_SERVICE_BIN ?? '';

export type Outputs = {
  data: Record<string, unknown> & { url: string; api_key: string };
  auth: Record<string, unknown> & { user_pool_endpoint: string; user_pool_client_id: string };
};
export const outputs: Outputs = JSON.parse(readFileSync(join(dataDir, 'amplify_outputs.json'), 'utf8'));

export function mintToken(tenant: string, sub: string, extra: string[] = []): string {
  return execFileSync(bin, ['mint-token', '--data', dataDir, '--tenant', tenant, '--sub', sub, ...extra], {
    encoding: 'utf8',
  }).trim();
}

function jwt(token: string) {
  const payload = JSON.parse(Buffer.from(token.split('.')[1] ?? '', 'base64url').toString('utf8'));
  return { payload, toString: () => token };
}

let signedIn = '';

// The identity service is not there yet: the token provider hands over a minted token.
export function configure(defaultToken: string): void {
  signedIn = defaultToken;
  Amplify.configure(outputs, {
    Auth: {
      tokenProvider: {
        getTokens: async () => ({ accessToken: jwt(signedIn) }),
      },
    },
  });
}

// A client that signs as another user through a custom Authorization header.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function clientAs(token?: string): any {
  return token ? generateClient({ headers: async () => ({ Authorization: token }) }) : generateClient();
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function publicClient(): any {
  return generateClient({ authMode: 'apiKey' });
}

export type Page<T> = { data: T[]; nextToken?: string | null; errors?: { message: string }[] };

export async function listAll<T>(page: (opts: { limit: number; nextToken?: string }) => Promise<Page<T>>): Promise<T[]> {
  const rows: T[] = [];
  let token: string | undefined;
  do {
    const res = await page({ limit: 500, ...(token ? { nextToken: token } : {}) });
    if (res.errors?.length) throw new Error(res.errors[0]?.message ?? 'list failed');
    rows.push(...res.data);
    token = res.nextToken ?? undefined;
  } while (token);
  return rows;
}

export function firstMessage(res: { errors?: { message?: string }[] }): string {
  return res.errors?.[0]?.message ?? '';
}
