import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PageRaster } from '../redaction/pageRaster';
import type { BuiltCopy, OpenedForRedaction } from './inAppRedaction';

const PAGE: PageRaster = { width: 2, height: 1, rgba: new Uint8Array(8), displayWidth: 200, displayHeight: 100, dpi: 72 };
const fakes = vi.hoisted(() => ({
  opened: undefined as unknown,
  saves: [] as unknown[],
  saveResults: [] as (Error | string)[],
}));

vi.mock('./inAppRedaction', async (original) => ({
  ...(await original<typeof import('./inAppRedaction')>()),
  openForRedaction: () => (fakes.opened instanceof Error ? Promise.reject(fakes.opened) : Promise.resolve(fakes.opened)),
  buildRedactedCopy: async (): Promise<BuiltCopy> => ({
    bytes: new Uint8Array([1]),
    contentHash: 'a'.repeat(64),
    size: 1,
    contentType: 'image/png',
    name: 'x (redacted).png',
    disposition: { v: 1, method: 'email-body-rebuild-png', textLayerRemoved: true, bodySourceType: 'text/plain', redactedPixels: 2, redactions: [] },
  }),
}));
vi.mock('./saveRedactedArtifact', () => ({
  saveRedactedArtifact: (registration: unknown) => {
    fakes.saves.push(registration);
    const next = fakes.saveResults.shift() ?? 'copy-1';
    return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
  },
}));
const { EmailRedactionDialog, ImageRedactionDialog, OfficeRedactionDialog, PdfRedactionDialog } = await import('./RedactionDialogs');

const opened = (over: Partial<OpenedForRedaction>): OpenedForRedaction => ({ kind: 'email', pages: [PAGE], truncated: false, empty: false, ...over });
const props = (onSaved = () => undefined) => ({ fileId: 'f1', fileName: 'memo.docx', exemptionOptions: [], onClose: () => undefined, onSaved });
const saveButton = () => screen.getByRole('button', { name: 'Save blacked-out copy' }) as HTMLButtonElement;

afterEach(() => {
  fakes.saves.length = 0;
  fakes.saveResults.length = 0;
});

describe('in-app black-out dialogs', () => {
  it('keeps the boxes and stays open when a save fails, and reports the save that works', async () => {
    fakes.opened = opened({});
    fakes.saveResults.push(new Error('redacted-artifact upload failed: HTTP 503'));
    const onSaved = vi.fn();
    render(<EmailRedactionDialog {...props(onSaved)} />);
    expect(screen.getByText('Opening the file…')).toBeTruthy();
    await screen.findByText('Page 1 of 1');
    expect(saveButton().disabled).toBe(true);
    await userEvent.click(screen.getByRole('button', { name: 'Add a box on page 1' }));
    expect(screen.getByText('1 area blacked out')).toBeTruthy();
    await userEvent.click(saveButton());
    expect(await screen.findByText('Something went wrong')).toBeTruthy();
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.getByText('1 area blacked out')).toBeTruthy();
    await userEvent.click(saveButton());
    await vi.waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(fakes.saves[1]).toMatchObject({ originalId: 'f1', name: 'x (redacted).png', contentType: 'image/png', size: 1 });
  });

  it.each([
    // a document the height cap would cut is refused whole, never saved cut
    [
      'a document too long to show whole',
      opened({ kind: 'office', officeKind: 'docx', pages: [], truncated: true }),
      'This document is too long to black out here',
      false,
    ],
    ['an empty document', opened({ kind: 'office', officeKind: 'unknown', pages: [], empty: true }), "This document can't be shown here", false],
  ])('refuses %s', async (_name, result, title, editor) => {
    fakes.opened = result;
    render(<OfficeRedactionDialog {...props()} />);
    expect(await screen.findByText(title)).toBeTruthy();
    expect(screen.queryByRole('group', { name: 'Redaction boxes' }) !== null).toBe(editor);
    expect(saveButton().disabled).toBe(true);
  });

  it('shows the hidden-info panel for every picture but only for PDFs where something was found', async () => {
    const none = { kind: 'pdf' as const, fields: [], hasGps: false, hasHidden: false };
    fakes.opened = opened({ kind: 'pdf', surface: none, decisions: {} });
    const { unmount } = render(<PdfRedactionDialog {...props()} />);
    await screen.findByText('Page 1 of 1');
    expect(screen.queryByText(/No hidden info was found/)).toBeNull();
    unmount();
    fakes.opened = opened({ kind: 'image', surface: { ...none, kind: 'image' }, decisions: {} });
    render(<ImageRedactionDialog {...props()} />);
    expect(await screen.findByText(/No hidden info was found/)).toBeTruthy();
    expect(screen.getByRole('dialog', { name: 'Black out picture: memo.docx' })).toBeTruthy();
  });

  it('says a picture that cannot be read here is one to black out in another program, and offers to', async () => {
    const { UnreadablePictureError } = await import('./inAppRedaction');
    fakes.opened = new UnreadablePictureError('this TIFF picture is damaged: its pages cannot be read');
    const { BlackOutDialog } = await import('./BlackOutDialog');
    render(
      <BlackOutDialog
        kind="image"
        file={{ id: 'f1', name: 'scan.tif', contentType: 'image/tiff' }}
        exemptionOptions={[]}
        onClose={() => undefined}
        onSaved={() => undefined}
      />,
    );
    expect(await screen.findByText("This picture can't be read here")).toBeTruthy();
    expect(screen.queryByText('Something went wrong')).toBeNull();
    expect(saveButton().disabled).toBe(true);
    await userEvent.click(screen.getByRole('button', { name: 'Black out in another program' }));
    expect(screen.getByRole('dialog', { name: 'Black out in another program: scan.tif' })).toBeTruthy();
  });

  it('shows a failure to open in friendly words', async () => {
    fakes.opened = new Error('failed to fetch redaction source: HTTP 403');
    render(<PdfRedactionDialog {...props()} />);
    expect(await screen.findByText('Something went wrong')).toBeTruthy();
    expect(screen.queryByText('Opening the file…')).toBeNull();
    expect(saveButton().disabled).toBe(true);
  });
});
