import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FileAccessUrl } from './fileRender';

const replies = vi.hoisted(() => ({ preview: undefined as unknown, download: undefined as unknown }));
vi.mock('./fileRender', async (original) => ({
  ...(await original<typeof import('./fileRender')>()),
  requestFileRender: (_id: string, kind: 'preview' | 'download') => {
    const reply = replies[kind];
    return reply instanceof Error ? Promise.reject(reply) : Promise.resolve(reply);
  },
}));
const { FilePreviewDialog } = await import('./FilePreviewDialog');

const stamped: FileAccessUrl = { url: 'https://127.0.0.1:1/objects/p', contentType: 'image/png', watermarked: true, expiresIn: 300 };
const warned = (url = ''): FileAccessUrl => ({
  url,
  contentType: 'application/octet-stream',
  watermarked: false,
  expiresIn: 0,
  warning: 'preview-unavailable',
});

afterEach(() => vi.restoreAllMocks());

describe('FilePreviewDialog', () => {
  it('frames the stamped copy and opens a download without opener', async () => {
    replies.preview = stamped;
    replies.download = { ...stamped, url: 'https://127.0.0.1:1/objects/d' };
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    render(<FilePreviewDialog fileId="f" fileName="plan.pdf" onClose={() => undefined} />);
    expect(screen.getByText('Opening preview…')).toBeTruthy();
    expect((await screen.findByTitle('preview of plan.pdf')).getAttribute('src')).toBe(stamped.url);
    await userEvent.click(screen.getByRole('button', { name: 'Download review copy' }));
    expect(open).toHaveBeenCalledWith('https://127.0.0.1:1/objects/d', '_blank', 'noopener,noreferrer');
  });

  it.each<[string, FileAccessUrl, string]>([
    ['a type not ready', warned(), "This file type isn't ready to download yet. Please try again shortly."],
    ['nothing at all', { ...warned(), warning: 'other' }, "There's nothing to download for this file."],
  ])('says why a download has no address: %s', async (_name, download, text) => {
    replies.preview = warned();
    replies.download = download;
    render(<FilePreviewDialog fileId="f" fileName="notes.txt" onClose={() => undefined} />);
    expect(await screen.findByText('No preview for this file')).toBeTruthy();
    expect(screen.queryByText(/try again shortly/)).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Download review copy' }));
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it('shows the original with a note when the address comes with a warning, and failures in friendly words', async () => {
    replies.preview = warned('https://127.0.0.1:1/objects/o');
    const { unmount } = render(<FilePreviewDialog fileId="f" fileName="a.docx" onClose={() => undefined} />);
    expect(await screen.findByText('Showing the original file')).toBeTruthy();
    expect(screen.getByTitle('preview of a.docx')).toBeTruthy();
    unmount();
    replies.preview = new Error('Network error');
    render(<FilePreviewDialog fileId="f" fileName="a.docx" onClose={() => undefined} />);
    expect(await screen.findByText('Something went wrong')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Download review copy' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
