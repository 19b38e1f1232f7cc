import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_BRANDING } from './branding';

const client = vi.hoisted(() => ({
  queries: { getPublicPortalConfig: vi.fn(), getPublicLibrary: vi.fn(), getPublicRequestStatus: vi.fn() },
  mutations: { getPublicReleaseDownload: vi.fn(), submitPublicRequest: vi.fn(), getReleaseReview: vi.fn() },
}));
vi.mock('../data/guestClient', () => ({ publicDataClient: () => client }));

const { EMPTY_PORTAL_CONFIG, fetchPublicRelease, loadPortalConfig, loadPublicLibrary, submitPortalRequest } = await import('./portalClient');

beforeEach(() => vi.resetAllMocks());

describe('loadPortalConfig', () => {
  it.each([
    ['an error list', () => Promise.resolve({ data: { tenantResolved: true }, errors: [{ message: 'x' }] })],
    ['no result', () => Promise.resolve({ data: null })],
    ['a thrown failure', () => Promise.reject(new Error('offline'))],
  ])('gives the empty configuration for %s', async (_name, answer) => {
    client.queries.getPublicPortalConfig.mockImplementation(answer);
    expect(await loadPortalConfig('town')).toEqual(EMPTY_PORTAL_CONFIG);
  });

  it('reads branding and fields, and takes only exact true as a flag', async () => {
    client.queries.getPublicPortalConfig.mockResolvedValue({
      data: {
        branding: JSON.stringify({ v: 1, agencyName: 'Town of Ledge', brandColor: '#ABC' }),
        intakeFields: '[]',
        requesterStatusPageEnabled: 'true',
        libraryPublishingEnabled: true,
        tenantResolved: true,
      },
    });
    const config = await loadPortalConfig(undefined);
    expect(client.queries.getPublicPortalConfig).toHaveBeenCalledWith({});
    expect(config).toMatchObject({ requesterStatusPageEnabled: false, libraryPublishingEnabled: true, tenantResolved: true });
    expect(config.branding).toEqual({ ...DEFAULT_BRANDING, agencyName: 'Town of Ledge', brandColor: '#aabbcc' });
  });
});

describe('listings and failures', () => {
  it('keeps only files with an id and an address, and only exact true flags', async () => {
    client.mutations.getPublicReleaseDownload.mockResolvedValue({
      data: JSON.stringify({
        ready: 'true',
        correcting: 1,
        files: [{ fileId: 'f1', name: 'a.pdf' }, { fileId: 'f2', url: 'https://x/2', external: 'yes' }, 'junk', { url: 'https://x/3' }],
      }),
    });
    expect(await fetchPublicRelease('town', 'REQ-2026-0101', 'a@b.co')).toEqual({
      ready: false,
      files: [{ fileId: 'f2', name: '', contentType: null, url: 'https://x/2', external: false }],
      expiresIn: null,
      correcting: false,
    });
    expect(client.mutations.getPublicReleaseDownload).toHaveBeenCalledWith({ slug: 'town', displayId: 'REQ-2026-0101', requesterEmail: 'a@b.co' });
  });

  it.each([
    ['', 'download failed'],
    ['not json', 'download failed'],
    [null, 'download failed'],
  ])('a release answer of %j fails with %j', async (data, message) => {
    client.mutations.getPublicReleaseDownload.mockResolvedValue({ data });
    await expect(fetchPublicRelease('town', 'R', 'e')).rejects.toThrow(message);
  });

  it('drops library entries without a reference', async () => {
    client.queries.getPublicLibrary.mockResolvedValue({
      data: JSON.stringify({ entries: [{ displayId: '' }, { displayId: 'REQ-2026-0102', files: [] }], expiresIn: 300 }),
    });
    expect(await loadPublicLibrary('')).toEqual({
      entries: [{ releaseId: '', displayId: 'REQ-2026-0102', releasedAt: null, releasedOn: null, files: [] }],
      expiresIn: 300,
      nextToken: null,
    });
    expect(client.queries.getPublicLibrary).toHaveBeenCalledWith({});
  });

  it('follows the library through every page', async () => {
    const entry = (releaseId: string) => ({ releaseId, displayId: 'REQ-2026-0102', files: [] });
    client.queries.getPublicLibrary.mockReset();
    client.queries.getPublicLibrary
      .mockResolvedValueOnce({ data: JSON.stringify({ entries: [entry('r1'), entry('r2')], expiresIn: 300, nextToken: '2' }) })
      .mockResolvedValueOnce({ data: JSON.stringify({ entries: [entry('r3')], expiresIn: 300, nextToken: null }) });
    const listing = await loadPublicLibrary('town');
    expect(listing.entries.map((e) => e.releaseId)).toEqual(['r1', 'r2', 'r3']);
    expect(client.queries.getPublicLibrary.mock.calls).toEqual([[{ slug: 'town' }], [{ slug: 'town', nextToken: '2' }]]);
    client.queries.getPublicLibrary.mockResolvedValueOnce({ errors: [{ message: 'down' }] });
    await expect(loadPublicLibrary('town')).rejects.toThrow();
  });

  it('sends only the given fields and fails without a reference', async () => {
    client.mutations.submitPublicRequest.mockResolvedValue({ data: { displayId: null } });
    await expect(submitPortalRequest({ slug: '', requesterName: 'A', requesterEmail: '', sourceText: 'B', captchaToken: 't' })).rejects.toThrow(
      'submission failed',
    );
    expect(client.mutations.submitPublicRequest).toHaveBeenCalledWith({ requesterName: 'A', sourceText: 'B', captchaToken: 't' });
    client.mutations.submitPublicRequest.mockResolvedValue({ errors: [{ message: 'captcha refused' }] });
    await expect(submitPortalRequest({ requesterName: 'A', sourceText: 'B', captchaToken: 't' })).rejects.toThrow('captcha refused');
  });
});
