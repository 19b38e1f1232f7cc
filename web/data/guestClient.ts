import { generateClient } from 'aws-amplify/data';
import type { DataClient } from './dataClient';
import { raiseOnErrors } from './dataClient';
import type { MagicLinkGuestArgs } from './models.generated';

// Portal visitors, requesters following a release link and the outside reviewer have no
// account: one client on the public API key serves them all.
let publicClient: DataClient | undefined;

/** The data client in API-key mode, created on first use and reused. */
export function publicDataClient(): DataClient {
  publicClient ??= generateClient({ authMode: 'apiKey' }) as unknown as DataClient;
  return publicClient;
}

const REQUEST_FAILED = 'request failed';

/** Calls magicLinkGuest; returned errors raise their first message, an answer that is not JSON text raises "request failed". */
export async function callMagicLinkGuest(args: MagicLinkGuestArgs): Promise<Record<string, unknown>> {
  const result = await publicDataClient().mutations.magicLinkGuest(args);
  raiseOnErrors(result, REQUEST_FAILED);
  const data: unknown = result.data;
  if (typeof data !== 'string') throw new Error(REQUEST_FAILED);
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    throw new Error(REQUEST_FAILED);
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new Error(REQUEST_FAILED);
  return parsed as Record<string, unknown>;
}
