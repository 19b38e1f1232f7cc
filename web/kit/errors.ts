import { captureError } from './errorCapture';

/** A failure whose message is written for the user and is shown as it stands. */
export class UserFacingError extends Error {
  override readonly name = 'UserFacingError';
}

export const FALLBACK_ERROR_TEXT = 'Something went wrong — please try again or contact support.';

/**
 * The error types the service gives the refusals it writes for people (a bad value, a rule
 * of the request's lifecycle, a feature this installation does not offer): their messages
 * are shown as written. Internals, network failures and anything else keep the fixed texts.
 */
export const REFUSAL_ERROR_TYPES: ReadonlySet<string> = new Set(['BadRequestException', 'NotOffered', 'NotConfigured']);

/** One entry of a service answer's error list, as the data clients hand it over. */
export interface ServiceErrorEntry {
  readonly message?: string | null;
  readonly errorType?: string | null;
}

const isRefusal = (e: ServiceErrorEntry | undefined): boolean =>
  e !== undefined && typeof e.errorType === 'string' && REFUSAL_ERROR_TYPES.has(e.errorType) && (e.message ?? '') !== '';

/**
 * The error to raise for a service answer's error list: a refusal written for people
 * becomes a `UserFacingError` (every refusal's text, joined by "; ", when all are), anything
 * else a plain error with the first message, or `fallback` when it has none.
 */
export function serviceFailure(errors: readonly ServiceErrorEntry[], fallback: string, options: { joined?: boolean } = {}): Error {
  const messages = (options.joined === true ? errors : errors.slice(0, 1)).map((e) => e.message ?? '');
  const text = messages.filter((m) => m !== '').join('; ');
  if (errors.length > 0 && (options.joined === true ? errors : errors.slice(0, 1)).every(isRefusal)) return new UserFacingError(text);
  return new Error(text === '' ? fallback : text);
}

interface ErrorClass {
  readonly name: string;
  readonly matches: (lowerMessage: string) => boolean;
  readonly text: string;
}

const anyOf =
  (...phrases: string[]) =>
  (m: string): boolean =>
    phrases.some((p) => m.includes(p));

// "load failed" is WebKit's fetch failure; the uploader's "upload failed: HTTP 403" holds
// the same words but is an answer from the server, so that form is left to the later classes.
const webkitLoadFailed = (m: string): boolean => m.replace(/upload failed: http \d+/g, '').includes('load failed');

/** A clock write counted on a calendar the agency has changed since: the page reads the new one, so Save works again. */
export const CALENDAR_CHANGED_TEXT =
  "The agency's calendar changed since this page was opened. The dates now follow it: press Save again to record your entry.";

export const CONFLICT_ERROR_TEXT = 'This was changed by someone else while you were working. Refresh the page and try again.';

/** The heading of a conflict: another user's change came first, so nothing of this one was lost to a fault. */
export const CONFLICT_TITLE = 'Changed by someone else';

/** The heading a failure's banner takes: a conflict says so, anything else keeps the screen's own. */
export function errorTitleFor<T>(text: string, title: T): T | string {
  return text === CONFLICT_ERROR_TEXT ? CONFLICT_TITLE : title;
}

/** Checked in order; the first class with a matching phrase wins. */
export const ERROR_CLASSES: readonly ErrorClass[] = [
  {
    name: 'network',
    matches: (m) => anyOf('failed to fetch', 'networkerror', 'network error', 'err_internet_disconnected', 'err_network')(m) || webkitLoadFailed(m),
    text: "Can't reach the server. Check your internet connection and try again.",
  },
  {
    name: 'timeout',
    matches: anyOf('timeout', 'timed out'),
    text: 'The request took too long. Please try again in a moment.',
  },
  {
    name: 'permission',
    matches: anyOf('not authorized', 'unauthorized', 'access denied', 'forbidden'),
    text: "You don't have permission to do that. If you think this is a mistake, contact your administrator.",
  },
  {
    name: 'session',
    matches: anyOf('token has expired', 'token expired', 'no current user', 'not authenticated', 'unauthenticated'),
    text: 'Your session has expired. Please sign in again.',
  },
  {
    name: 'code',
    matches: anyOf('codemismatch', 'code mismatch', 'invalid code', 'enablesoftwaretokenmfa'),
    text: "That code didn't match. Enter the current 6-digit code from your authenticator app.",
  },
  {
    // the page worked the clock out on a calendar an administrator has since changed
    name: 'calendar',
    matches: anyOf('clock state does not match the recorded events'),
    text: CALENDAR_CHANGED_TEXT,
  },
  {
    name: 'conflict',
    matches: anyOf('conditionalcheckfailed', 'version mismatch', 'version conflict', 'write conflict'),
    text: CONFLICT_ERROR_TEXT,
  },
  {
    name: 'not found',
    matches: anyOf('not found', 'does not exist', 'no such'),
    text: "We couldn't find that item. It may have been removed — refresh and try again.",
  },
  {
    name: 'busy',
    matches: anyOf('throttl', 'too many requests', 'rate exceeded', 'limit exceeded'),
    text: 'The system is busy right now. Please wait a moment and try again.',
  },
  {
    name: 'unavailable',
    matches: (m) => anyOf('service unavailable', 'internalfailure', 'internal server error')(m) || /\b50[234]\b/.test(m),
    text: 'The service is temporarily unavailable. Please try again in a few minutes.',
  },
];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** The message carried by any thrown value (errors, GraphQL results, texts). */
export function errorMessageOf(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  if (isRecord(value)) {
    const errors = value['errors'];
    if (Array.isArray(errors) && errors.length > 0) {
      const first: unknown = errors[0];
      if (isRecord(first) && typeof first['message'] === 'string') return first['message'];
    }
    if (typeof value['message'] === 'string') return value['message'];
  }
  return String(value);
}

/** One of the nine fixed texts for a lower-cased message, or undefined. */
export function classifyErrorMessage(lowerMessage: string): string | undefined {
  return ERROR_CLASSES.find((c) => c.matches(lowerMessage))?.text;
}

/** The text a screen shows for a failure. Never throws, never returns ''. */
export function friendlyError(value: unknown): string {
  const userFacing = value instanceof UserFacingError;
  try {
    if (!userFacing) captureError(value);
  } catch {
    // a broken capture hook must not hide the failure from the user
  }
  try {
    console.error('[friendlyError]', value);
  } catch {
    // console may be unavailable in odd embeddings
  }
  try {
    if (userFacing && value.message !== '') return value.message;
    // a service answer handed over as it came: its refusal is shown as the service wrote it
    if (isRecord(value) && Array.isArray(value['errors'])) {
      const first = (value['errors'] as unknown[])[0];
      if (isRecord(first) && isRefusal(first as ServiceErrorEntry)) return String(first['message']);
    }
    return classifyErrorMessage(errorMessageOf(value).toLowerCase()) ?? FALLBACK_ERROR_TEXT;
  } catch {
    // e.g. an object without a prototype, whose text conversion throws
    return FALLBACK_ERROR_TEXT;
  }
}
