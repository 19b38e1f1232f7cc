import { captureException } from '@sentry/core';

/**
 * The app's one error-capture hook. No reporter is configured, so the capture
 * call is a no-op that keeps everything on the page; wiring a client later
 * needs no change at the call sites.
 */
export function captureError(value: unknown): void {
  captureException(value);
}
