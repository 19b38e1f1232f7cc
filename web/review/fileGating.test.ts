import { describe, expect, it } from 'vitest';
import {
  COPY_STANDS_REASON,
  fileAffordances,
  fileReviewActions,
  parsePreviewTypes,
  previewableTypeSet,
  serializePreviewTypes,
  validatePreviewTypes,
  type FileFacts,
} from './fileGating';
import { requestFileRender } from './fileRender';

const builtIn = previewableTypeSet();
const PENDING = 'virus scan pending — not yet cleared';
const INFECTED = 'file is infected — quarantined';
const base: FileFacts = { state: 'internal_pending_review', scanState: 'clean', size: 10, contentType: 'application/pdf' };
const reason = (a: { enabled: boolean; reason?: string }) => (a.enabled ? 'ok' : a.reason);

describe('fileReviewActions', () => {
  it.each<[string, FileFacts, [string?, string?, string?, string?]]>([
    // [preview, clear, redact, rescan]
    ['a clean pending PDF', base, ['ok', 'ok', 'ok', 'ok']],
    ['an infected empty file', { ...base, scanState: 'infected', size: 0 }, ['no stored bytes to open', 'no stored bytes to open', INFECTED, 'ok']],
    ['a pending scan', { ...base, scanState: 'pending' }, [PENDING, PENDING, PENDING, 'a scan is already in progress']],
    [
      'a failed scan',
      { ...base, scanState: 'error' },
      [
        'virus scan failed — quarantined until re-scanned',
        'virus scan failed — quarantined until re-scanned',
        'virus scan failed — quarantined until re-scanned',
        'ok',
      ],
    ],
    [
      'a locked original under hold',
      { ...base, legalHold: true, pairedRedactedId: 'r1' },
      ['ok', 'ok', 'under legal hold — destructive changes are frozen', 'ok'],
    ],
    [
      'a locked original',
      { ...base, state: 'locked_internal', pairedRedactedId: 'r1' },
      ['ok', 'ok', 'already redacted — this is the locked original; black out its redacted copy instead', 'ok'],
    ],
    // reopened by an appeal: blacked out again, never cleared while its copy stands (the card says so)
    ['a reopened original', { ...base, pairedRedactedId: 'r1' }, ['ok', 'ok', 'ok', 'ok']],
    ['a withheld file', { ...base, state: 'withheld' }, ['ok', 'ok', 'file is withheld — not in the redaction workflow', 'ok']],
    [
      'a discarded file',
      { ...base, state: 'discarded' },
      ['file was discarded — no content to open', 'file was discarded — no content to open', 'no content to redact', 'ok'],
    ],
    [
      'an unsupported type is cleared anyway',
      { ...base, contentType: 'image/tiff' },
      ["this file type can't be previewed here — download it to open it", 'ok', 'ok', 'ok'],
    ],
    ['capitals and a parameter', { ...base, contentType: 'Application/PDF; charset=binary' }, ['ok', 'ok', 'ok', 'ok']],
    ['no content type', { ...base, contentType: '' }, ['ok', 'ok', 'ok', 'ok']],
    ['an expanded container', { ...base, containerState: 'exploded' }, ['ok', 'ok', 'ok', 'ok']],
    ['not a container', { ...base, containerState: 'not_a_container' }, ['ok', 'ok', 'ok', 'ok']],
    [
      'a container still unpacking',
      { ...base, containerState: 'exploding' },
      ['container not yet expanded — preview its extracted items instead', 'ok', 'container not yet expanded — redact its extracted items instead', 'ok'],
    ],
    // one the service refused to unpack never will be: it is blacked out whole, in another program
    [
      'a failed container',
      { ...base, containerState: 'failed', contentType: 'application/zip' },
      ["this file type can't be previewed here — download it to open it", 'ok', 'ok', 'ok'],
    ],
    ['an unsupported container', { ...base, containerState: 'unsupported_format' }, ['ok', 'ok', 'ok', 'ok']],
    ['unknown states pass', { ...base, state: undefined, scanState: 'skipped' }, ['ok', 'ok', 'ok', 'ok']],
  ])('%s', (_name, file, expected) => {
    const a = fileReviewActions(file, builtIn);
    expect([reason(a.preview), reason(a.clear), reason(a.redact), reason(a.rescan)]).toEqual(expected);
  });

  it('refuses clearing an original whose blacked-out copy stands', () => {
    expect(reason(fileReviewActions({ ...base, pairedRedactedId: 'r1' }, builtIn, true).clear)).toBe(COPY_STANDS_REASON);
    expect(reason(fileReviewActions({ ...base, size: 0 }, builtIn, true).clear)).toBe('no stored bytes to open');
  });

  it('opens a pending file and skips the type test without a set', () => {
    expect(fileAffordances({ ...base, scanState: 'pending' }).canOpen).toBe(true);
    expect(fileAffordances({ ...base, contentType: 'image/tiff' }).canPreview).toBe(true);
  });

  it("previews the tenant's added types, a wildcard subtype standing for all of its type", () => {
    expect(fileAffordances({ ...base, contentType: 'image/tiff' }, previewableTypeSet(['image/tiff'])).canPreview).toBe(true);
    expect(fileAffordances({ ...base, contentType: 'image/tiff' }, previewableTypeSet(['image/*'])).canPreview).toBe(true);
    expect(fileAffordances({ ...base, contentType: 'video/mp4' }, previewableTypeSet(['image/*'])).canPreview).toBe(false);
    expect(fileAffordances({ ...base, contentType: 'image/x-icon' }, previewableTypeSet(['image/x-*'])).canPreview).toBe(true);
  });
});

describe('preview types', () => {
  it('parses, drops built-ins, repeats and non-text', () => {
    expect(parsePreviewTypes(JSON.stringify({ v: 1, types: ['image/tiff', 'IMAGE/TIFF ', 'application/pdf', 7] }))).toEqual(['image/tiff']);
    for (const bad of ['{', 5, null, { types: 'image/tiff' }]) expect(parsePreviewTypes(bad)).toEqual([]);
    expect(parsePreviewTypes(['image/heic'])).toEqual(['image/heic']);
    expect(serializePreviewTypes(['application/pdf', ' '])).toBeNull();
    expect(serializePreviewTypes([' Image/HEIC'])).toEqual({ v: 1, types: ['image/heic'] });
  });

  it.each([
    ['image/*', null],
    ['application/vnd.api+json', null],
    ['  ', null],
    ['tiff', '"tiff" doesn\'t look like a file type. Use a full content type such as "application/pdf" or "image/tiff".'],
    [' /tiff', '" /tiff" doesn\'t look like a file type. Use a full content type such as "application/pdf" or "image/tiff".'],
    ['image/x-*', null],
    ['*/*', '"*/*" doesn\'t look like a file type. Use a full content type such as "application/pdf" or "image/tiff".'],
  ])('validates %j', (entry, message) => {
    expect(validatePreviewTypes(['image/png', entry])).toBe(message);
  });
});

describe('requestFileRender', () => {
  const answer = (data: unknown, errors?: { message: string }[]) => () =>
    Promise.resolve({ data: data === undefined ? null : JSON.stringify(data), errors: errors ?? null });

  it('reads an address with its defaults, and a warning without one', async () => {
    await expect(requestFileRender('f', 'preview', answer({ url: 'https://x/1' }))).resolves.toEqual({
      url: 'https://x/1',
      contentType: 'application/pdf',
      watermarked: true,
      expiresIn: 0,
    });
    await expect(requestFileRender('f', 'preview', answer({ warning: 'preview-unavailable' }))).resolves.toEqual({
      url: '',
      contentType: 'application/octet-stream',
      watermarked: false,
      expiresIn: 0,
      warning: 'preview-unavailable',
    });
  });

  it('raises the fixed texts', async () => {
    await expect(requestFileRender('f', 'preview', answer(undefined, [{ message: '' }]))).rejects.toThrow('render failed');
    await expect(requestFileRender('f', 'preview', answer(undefined))).rejects.toThrow('no render URL returned');
    await expect(requestFileRender('f', 'preview', answer({ contentType: 'image/png' }))).rejects.toThrow('render response missing url');
  });
});
