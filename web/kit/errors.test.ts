import { beforeEach, describe, expect, it, vi } from 'vitest';

const captureException = vi.hoisted(() => vi.fn());
vi.mock('@sentry/core', () => ({ captureException }));

import { FALLBACK_ERROR_TEXT, UserFacingError, classifyErrorMessage, errorMessageOf, friendlyError, serviceFailure } from './errors';

const NETWORK = "Can't reach the server. Check your internet connection and try again.";
const TIMEOUT = 'The request took too long. Please try again in a moment.';
const PERMISSION = "You don't have permission to do that. If you think this is a mistake, contact your administrator.";
const SESSION = 'Your session has expired. Please sign in again.';
const CODE = "That code didn't match. Enter the current 6-digit code from your authenticator app.";
const CONFLICT = 'This was changed by someone else while you were working. Refresh the page and try again.';
const NOT_FOUND = "We couldn't find that item. It may have been removed — refresh and try again.";
const BUSY = 'The system is busy right now. Please wait a moment and try again.';
const UNAVAILABLE = 'The service is temporarily unavailable. Please try again in a few minutes.';
const CALENDAR = "The agency's calendar changed since this page was opened. The dates now follow it: press Save again to record your entry.";

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('friendlyError classification', () => {
  it.each<[string, unknown, string]>([
    ['a thrown text from fetch', 'Failed to fetch', NETWORK],
    ['WebKit fetch failure', new TypeError('Load failed'), NETWORK],
    ['WebKit failure with a context prefix', new Error('Preview: Load failed'), NETWORK],
    ['uploader lost the connection', new Error('upload failed: network error'), NETWORK],
    ['upload refused by storage', new Error('upload failed: HTTP 403'), FALLBACK_ERROR_TEXT],
    ['redacted copy refused', new Error('redacted-artifact upload failed: HTTP 400'), FALLBACK_ERROR_TEXT],
    ['upload answered 503', new Error('artifact upload failed: HTTP 503'), UNAVAILABLE],
    ['Chromium offline code', new Error('net::ERR_INTERNET_DISCONNECTED'), NETWORK],
    ['network beats timeout (first class wins)', new Error('Network error after request timed out'), NETWORK],
    ['timeout', new Error('Connection timeout'), TIMEOUT],
    ['permission beats not found', new Error('Not Authorized to access listRequests on type Query'), PERMISSION],
    ['expired token', new Error('Token has expired.'), SESSION],
    ['no user signed in', 'No current user', SESSION],
    ['identity service code mismatch', { name: 'CodeMismatchException', message: 'CodeMismatchException: Invalid code received' }, CODE],
    [
      'GraphQL errors list with a conditional check',
      { data: null, errors: [{ message: 'The conditional request failed (ConditionalCheckFailedException)' }] },
      CONFLICT,
    ],
    ['version conflict', new Error('Version mismatch on Request'), CONFLICT],
    ['not found', new Error('Record does not exist'), NOT_FOUND],
    ['throttled', new Error('ThrottlingException: Rate exceeded'), BUSY],
    ['status 503 at the end', new Error('Request failed with status code 503'), UNAVAILABLE],
    ['status 502 as a word', 'upstream said 502 bad gateway', UNAVAILABLE],
    ['internal server error', new Error('Internal Server Error'), UNAVAILABLE],
    ['5030 is not a status code', new Error('record 5030 rejected'), FALLBACK_ERROR_TEXT],
    ['an empty errors list falls back to message', { errors: [], message: 'no such file' }, NOT_FOUND],
    ['nothing', undefined, FALLBACK_ERROR_TEXT],
    ['a number', 42, FALLBACK_ERROR_TEXT],
    ['an object whose text conversion throws', Object.create(null) as unknown, FALLBACK_ERROR_TEXT],
  ])('%s', (_name, thrown, expected) => {
    expect(friendlyError(thrown)).toBe(expected);
  });

  it('checks classes in order when a message matches several', () => {
    // timeout before permission before session before not found before busy before unavailable
    expect(classifyErrorMessage('timed out: forbidden')).toBe(TIMEOUT);
    expect(classifyErrorMessage('unauthorized: token expired')).toBe(PERMISSION);
    expect(classifyErrorMessage('unauthenticated; item not found')).toBe(SESSION);
    expect(classifyErrorMessage('no such table; too many requests')).toBe(NOT_FOUND);
    expect(classifyErrorMessage('limit exceeded, 504')).toBe(BUSY);
    expect(classifyErrorMessage('all fine')).toBeUndefined();
  });
});

describe('errorMessageOf', () => {
  it.each<[unknown, string]>([
    [null, ''],
    ['plain', 'plain'],
    [new Error('boom'), 'boom'],
    [{ errors: [{ message: 'first' }, { message: 'second' }] }, 'first'],
    [{ errors: [{ code: 7 }], message: 'outer' }, 'outer'],
    [{ message: 'shaped like an error' }, 'shaped like an error'],
    [17, '17'],
  ])('%o -> %s', (value, expected) => {
    expect(errorMessageOf(value)).toBe(expected);
  });
});

describe('friendlyError and the capture hook', () => {
  it('shows a user-facing message as written, logs it, and does not capture it', () => {
    const err = new UserFacingError('name must contain letters or digits');
    expect(friendlyError(err)).toBe('name must contain letters or digits');
    expect(captureException).not.toHaveBeenCalled();
    expect(console.error).toHaveBeenCalledWith('[friendlyError]', err);
  });

  it('classifies a user-facing error with an empty message', () => {
    expect(friendlyError(new UserFacingError(''))).toBe(FALLBACK_ERROR_TEXT);
  });

  it('captures every other failure and still answers when capture throws', () => {
    const err = new Error('Failed to fetch');
    captureException.mockImplementationOnce(() => {
      throw new Error('hook broke');
    });
    expect(friendlyError(err)).toBe(NETWORK);
    expect(captureException).toHaveBeenCalledWith(err);
  });

  it('names itself UserFacingError', () => {
    const err = new UserFacingError('x');
    expect(err.name).toBe('UserFacingError');
    expect(err).toBeInstanceOf(Error);
  });
});

// The error lists exactly as the data clients hand them over from the service.
describe('service refusals written for people', () => {
  const entry = (errorType: string, message: string) => ({ errorType, message });
  it.each<[string, { errorType: string; message: string }[], string]>([
    [
      'a bad value on the new-request page',
      [entry('BadRequestException', 'Enter a valid email address, like name@example.org.')],
      'Enter a valid email address, like name@example.org.',
    ],
    [
      'the last administrator',
      [entry('BadRequestException', 'The agency must keep at least one administrator.')],
      'The agency must keep at least one administrator.',
    ],
    [
      'a feature this installation lacks',
      [entry('NotOffered', 'custom web addresses are not offered by this service')],
      'custom web addresses are not offered by this service',
    ],
    ['a stale write', [entry('DynamoDB:ConditionalCheckFailedException', 'ConditionalCheckFailed: Request r1 was changed')], CONFLICT],
    [
      'a clock on a changed calendar',
      [entry('ClockMismatch', 'clock state does not match the recorded events: deemedReceipt is 2025-03-04, not 2025-03-03')],
      CALENDAR,
    ],
    ['no right to it', [entry('Unauthorized', 'Not Authorized to access moveRequestStatus on type Mutation')], PERMISSION],
    ["another agency's row", [entry('NotFound', 'Request r9 not found')], NOT_FOUND],
    ['an internal failure keeps its details to the log', [entry('InternalFailure', 'internal server error while resolving listRequests')], UNAVAILABLE],
    ['an unknown type is not trusted', [entry('SomethingElse', 'SQLITE_BUSY: database is locked at model_store.cpp:42')], FALLBACK_ERROR_TEXT],
    ['a refusal without text', [entry('BadRequestException', '')], FALLBACK_ERROR_TEXT],
  ])('%s', (_name, errors, expected) => {
    expect(friendlyError(serviceFailure(errors, 'save failed'))).toBe(expected);
    // the same answer handed over unraised reads the same
    expect(friendlyError({ data: null, errors })).toBe(expected);
  });

  it('joins refusals only when every one of them is written for people', () => {
    const refusals = [entry('BadRequestException', 'subject may not contain a line break'), entry('BadRequestException', 'the letter has no text')];
    expect(friendlyError(serviceFailure(refusals, 'send failed', { joined: true }))).toBe('subject may not contain a line break; the letter has no text');
    const mixed = [refusals[0]!, entry('InternalFailure', 'internal server error while resolving sendLetter')];
    expect(serviceFailure(mixed, 'send failed', { joined: true })).not.toBeInstanceOf(UserFacingError);
    expect(serviceFailure([], 'send failed').message).toBe('send failed');
  });
});
