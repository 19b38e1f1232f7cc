import { describe, expect, it } from 'vitest';
import { fetchRedactionSource, type SourceDeps } from './redactionSource';

const bytes = new TextEncoder().encode('%PDF-1.4');
const deps = (answer: Awaited<ReturnType<SourceDeps['call']>>, status = 200): SourceDeps => ({
  call: async () => answer,
  fetch: async () => new Response(status === 200 ? bytes : 'denied', { status }),
});

describe('fetchRedactionSource', () => {
  it('reads the address with its defaults and fetches the bytes', async () => {
    const got = await fetchRedactionSource('f1', deps({ data: JSON.stringify({ url: 'https://svc.test/o/1' }) }));
    expect(got.source).toEqual({ url: 'https://svc.test/o/1', contentType: 'application/pdf', watermarked: false, expiresIn: 0 });
    expect(Array.from(got.bytes)).toEqual(Array.from(bytes));
  });

  it.each([
    [{ errors: [{ message: 'file is infected — quarantined' }] }, 200, 'file is infected — quarantined'],
    [{ errors: [{}] }, 200, 'redaction source failed'],
    [{ data: null }, 200, 'no redaction-source URL returned'],
    [{ data: JSON.stringify({ contentType: 'image/png' }) }, 200, 'redaction-source response missing url'],
    [{ data: JSON.stringify({ url: 'https://svc.test/o/1' }) }, 403, 'failed to fetch redaction source: HTTP 403'],
  ])('%j with HTTP %d fails with "%s"', async (answer, status, message) => {
    await expect(fetchRedactionSource('f1', deps(answer, status))).rejects.toThrow(message);
  });
});
