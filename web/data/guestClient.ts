import { generateClient } from 'aws-amplify/data';
import type { DataClient } from './dataClient';
import { raiseOnErrors } from './dataClient';
import type { MagicLinkGuestArgs } from './models.generated';

// The outside reviewer has no account: the public API key, and only magicLinkGuest.
let guestClient: DataClient | undefined;

/** The data client in API-key mode for the outside reviewer's link, created on first use. */
export function guestDataClient(): DataClient {
  guestClient ??= generateClient({ authMode: 'apiKey' }) as unknown as DataClient;
  return guestClient;
}

const REQUEST_FAILED = 'request failed';

/** Calls magicLinkGuest; returned errors raise their first message, an answer that is not JSON text raises "request failed". */
export async function callMagicLinkGuest(args: MagicLinkGuestArgs): Promise<Record<string, unknown>> {
  const result = await guestDataClient().mutations.magicLinkGuest(args);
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
