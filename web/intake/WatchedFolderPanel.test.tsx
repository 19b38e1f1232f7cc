import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeProvider, browserBridge, fileBaseName, type DesktopBridge, type ReadWatchedFile, type WatchedFile } from '../desktop';
import type { SessionWatch } from '../session/sessionWatch';
import { FILE_NOT_FOUND, FOLDER_REFUSED_TEXT, VANISHED_NOTE } from './watchedFolder';
import { WatchedFolderPanel } from './WatchedFolderPanel';

const data = vi.hoisted(() => ({
  loadIntakeListings: vi.fn(),
  uploadWatchedFile: vi.fn(),
}));
vi.mock('./watchedFolderData', async (original) => ({ ...(await original<object>()), ...data }));
// this DOM's binary objects cannot be hashed: a file's text stands in for its content hash
const textOf = (blob: Blob) =>
  new Promise<string>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.readAsText(blob);
  });
vi.mock('./watchedFolder', async (original) => ({
  ...(await original<object>()),
  blobSha256Hex: async (blob: Blob) => `hash of ${await textOf(blob)}`,
}));
const picker = vi.hoisted(() => ({ pickWatchedFolder: vi.fn() }));
vi.mock('../desktop/folderPicker', async (original) => ({ ...(await original<object>()), ...picker }));

afterEach(() => vi.clearAllMocks());
// a loaded machine may take a while to settle, read and render
const SLOW = { timeout: 30_000 };

const TARGETS = [
  { workOrderId: 'wo-1', requestId: 'r-1', requestLabel: 'REQ-2026-0101', requestSubtitle: 'Pat Doe' },
  { workOrderId: 'wo-2', requestId: 'r-2', requestLabel: 'REQ-2026-0102' },
];

/** The shell's side: a folder of files by path, and the watched-file events. */
function fakeShell(saved: string | null = '/scans') {
  const files = new Map<string, string>();
  const listeners = new Set<(file: WatchedFile) => void>();
  const bridge: DesktopBridge = {
    ...browserBridge(),
    isDesktop: true,
    getWatchedFolder: vi.fn(async () => saved),
    setWatchedFolder: vi.fn(async () => undefined),
    clearWatchedFolder: vi.fn(async () => undefined),
    readWatchedFile: vi.fn(async (path: string): Promise<ReadWatchedFile> => {
      const text = files.get(path);
      if (text === undefined) throw FILE_NOT_FOUND;
      return { base64: btoa(text), contentType: 'application/pdf' };
    }),
    watchedFileSize: vi.fn(async (path: string): Promise<number> => {
      const text = files.get(path);
      if (text === undefined) throw FILE_NOT_FOUND;
      return text.length;
    }),
    onWatchedFile: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  /** Reports paths as one batch of the watcher, as a folder of files copied at once gives. */
  const report = (...paths: string[]) => act(() => paths.forEach((path) => listeners.forEach((l) => l({ path, name: fileBaseName(path) }))));
  return { bridge, files, report, listeners };
}

/** Signed in from the start unless told otherwise, until the test signs out. */
function fakeSession(initially = true) {
  const listeners = new Set<(signedIn: boolean) => void>();
  let now = initially;
  const session: SessionWatch = {
    signedIn: async () => now,
    listen: (onChange) => {
      listeners.add(onChange);
      return () => listeners.delete(onChange);
    },
  };
  const change = (signedIn: boolean) =>
    act(() => {
      now = signedIn;
      listeners.forEach((l) => l(signedIn));
    });
  return { session, signOut: () => change(false), signIn: () => change(true) };
}

async function renderPanel(bridge: DesktopBridge, backendConfigured = true, settleMs = 5, session = fakeSession().session) {
  data.loadIntakeListings.mockResolvedValue({ targets: TARGETS, knownHashes: new Set() });
  const view = render(
    <BridgeProvider bridge={bridge}>
      <WatchedFolderPanel backendConfigured={backendConfigured} settleMs={settleMs} session={session} />
    </BridgeProvider>,
  );
  await act(async () => undefined);
  return view;
}

const items = () => screen.getAllByRole('listitem').map((li) => li.textContent);

describe('WatchedFolderPanel', { timeout: 120_000 }, () => {
  it('renders nothing outside the desktop shell', async () => {
    const { container } = await renderPanel(browserBridge());
    expect(container.innerHTML).toBe('');
  });

  it('offers a file written under a temporary name once, under its final name', async () => {
    const shell = fakeShell();
    // long enough that the rename below always lands while the first name is settling
    await renderPanel(shell.bridge, true, 300);
    shell.files.set('/scans/~scan.tmp', '%PDF-1.7 one');
    await shell.report('/scans/~scan.tmp');
    // the scanner renames its file before the size has settled
    shell.files.delete('/scans/~scan.tmp');
    shell.files.set('/scans/Scan 001.pdf', '%PDF-1.7 one');
    await shell.report('/scans/Scan 001.pdf');
    await shell.report('/scans/Scan 001.pdf');
    await screen.findByRole('combobox', { name: 'Attach Scan 001.pdf to request' }, SLOW);
    await vi.waitFor(() => expect(items()).toHaveLength(1), SLOW);
    expect(screen.getByRole('button', { name: /Watched folder\s*1/ })).toBeTruthy();
  });

  it('uploads the chosen files one at a time, and marks a failure with its reason', async () => {
    const shell = fakeShell();
    await renderPanel(shell.bridge);
    for (const name of ['a.pdf', 'b.pdf', 'c.pdf', 'gone.pdf']) {
      shell.files.set(`/scans/${name}`, `%PDF ${name}`);
      await shell.report(`/scans/${name}`);
    }
    const user = userEvent.setup();
    const upload = screen.getByRole<HTMLButtonElement>('button', { name: 'Upload selected' });
    await screen.findByRole('combobox', { name: 'Attach gone.pdf to request' }, SLOW);
    expect(upload.disabled).toBe(true);
    const pick = (name: string, label: string) => user.selectOptions(screen.getByRole('combobox', { name: `Attach ${name} to request` }), label);
    await pick('a.pdf', 'REQ-2026-0101 — Pat Doe');
    expect(upload.disabled).toBe(false);
    await pick('a.pdf', 'Choose a request…');
    expect(upload.disabled).toBe(true);
    await pick('a.pdf', 'REQ-2026-0101 — Pat Doe');
    await pick('b.pdf', 'REQ-2026-0102');
    await pick('gone.pdf', 'REQ-2026-0102');

    let inFlight = 0;
    let most = 0;
    data.uploadWatchedFile.mockImplementation(async (_target: unknown, file: { name: string }) => {
      most = Math.max(most, ++inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight--;
      if (file.name === 'b.pdf') throw new Error('upload failed: HTTP 403');
      return { fileNodeId: 'f-1' };
    });
    shell.files.delete('/scans/gone.pdf');
    await user.click(upload);
    await vi.waitFor(() => expect(data.uploadWatchedFile).toHaveBeenCalledTimes(2), SLOW);
    await vi.waitFor(() => expect(screen.getAllByText('Failed')).toHaveLength(2), SLOW);

    expect(most).toBe(1);
    const [first, second] = data.uploadWatchedFile.mock.calls;
    expect(first![0]).toEqual(TARGETS[0]);
    expect(first![1]).toMatchObject({ name: 'a.pdf', size: '%PDF a.pdf'.length, contentType: 'application/pdf' });
    expect(second![0]).toEqual(TARGETS[1]);
    expect(screen.getAllByText('Failed')[0]!.getAttribute('title')).toBe('upload failed: HTTP 403');
    expect(screen.getByText('Uploaded')).toBeTruthy();
    // the file that vanished since it was offered says so; the one without a target waits
    expect(items()).toEqual(['a.pdfUploaded', 'b.pdfFailed', expect.stringMatching(/^c\.pdfChoose a request…/), 'gone.pdfFailed']);
    expect(screen.getAllByText('Failed')[1]!.getAttribute('title')).toBe(VANISHED_NOTE);

    await user.click(screen.getByRole('button', { name: 'Clear finished' }));
    expect(items()).toHaveLength(1);
  });

  it('a batch dropped at once is one listing round, and every file is classified from it', async () => {
    const shell = fakeShell();
    await renderPanel(shell.bridge);
    for (let i = 0; i < 20; i++) shell.files.set(`/scans/${i}.pdf`, `%PDF ${i}`);
    await shell.report(...Array.from({ length: 20 }, (_, i) => `/scans/${i}.pdf`));
    await vi.waitFor(() => expect(screen.queryByText('Checking…')).toBeNull(), SLOW);
    expect(data.loadIntakeListings).toHaveBeenCalledTimes(1);
    expect(screen.getAllByRole('combobox')).toHaveLength(20);
  });

  it('a sign-out empties the list and its targets and hides the panel; a file still settling then is dropped', async () => {
    const shell = fakeShell();
    const { session, signOut, signIn } = fakeSession();
    await renderPanel(shell.bridge, true, 200, session);
    shell.files.set('/scans/a.pdf', '%PDF a');
    await shell.report('/scans/a.pdf');
    await screen.findByRole('combobox', { name: 'Attach a.pdf to request' }, SLOW);
    shell.files.set('/scans/b.pdf', '%PDF b');
    await shell.report('/scans/b.pdf');
    await signOut();
    expect(screen.queryByRole('button', { name: /Watched folder/ })).toBeNull();
    // the next account starts with no targets: nothing of the last one's listing shows
    data.loadIntakeListings.mockResolvedValue({});
    await signIn();
    expect(screen.queryAllByRole('listitem')).toHaveLength(0);
    expect(screen.getByText('No new files yet.')).toBeTruthy();
    shell.files.set('/scans/c.pdf', '%PDF c');
    await shell.report('/scans/c.pdf');
    const picker = await screen.findByRole('combobox', { name: 'Attach c.pdf to request' }, SLOW);
    expect(
      within(picker)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Choose a request…']);
    expect(items()).toHaveLength(1);
  });

  it("a shell refusal of the read at upload fails the item with the shell's reason", async () => {
    const shell = fakeShell();
    await renderPanel(shell.bridge);
    shell.files.set('/scans/a.pdf', '%PDF');
    await shell.report('/scans/a.pdf');
    const user = userEvent.setup();
    await user.selectOptions(await screen.findByRole('combobox', { name: 'Attach a.pdf to request' }, SLOW), 'REQ-2026-0102');
    vi.mocked(shell.bridge.readWatchedFile).mockRejectedValueOnce('file is outside the watched folder');
    await user.click(screen.getByRole('button', { name: 'Upload selected' }));
    expect((await screen.findByText('Failed', {}, SLOW)).getAttribute('title')).toBe('file is outside the watched folder');
    expect(data.uploadWatchedFile).not.toHaveBeenCalled();
  });

  it('files that arrived signed out are checked again at sign-in, and one the shell refuses is never offered', async () => {
    const shell = fakeShell();
    const { session, signIn } = fakeSession(false);
    await renderPanel(shell.bridge, true, 5, session);
    expect(screen.queryByRole('button', { name: /Watched folder/ })).toBeNull();
    // signed out the listings answer nothing
    data.loadIntakeListings.mockResolvedValue({});
    shell.files.set('/scans/kept.pdf', '%PDF already kept');
    shell.files.set('/scans/new.pdf', '%PDF new');
    shell.files.set('/scans/link.pdf', '%PDF elsewhere');
    shell.files.set('/scans/huge.pdf', '%PDF huge');
    vi.mocked(shell.bridge.watchedFileSize).mockImplementation(async (path) => {
      if (path === '/scans/link.pdf') throw 'file is outside the watched folder';
      return shell.files.get(path)!.length;
    });
    vi.mocked(shell.bridge.readWatchedFile).mockImplementation(async (path) => {
      if (path === '/scans/huge.pdf') throw 'file is too large to read (over 100 MiB)';
      return { base64: btoa(shell.files.get(path)!), contentType: 'application/pdf' };
    });
    await shell.report('/scans/kept.pdf', '/scans/new.pdf', '/scans/link.pdf', '/scans/huge.pdf');
    await vi.waitFor(() => expect(shell.bridge.readWatchedFile).toHaveBeenCalledTimes(3), SLOW);

    data.loadIntakeListings.mockResolvedValue({ targets: TARGETS, knownHashes: new Set(['hash of %pdf already kept']) });
    await signIn();
    await vi.waitFor(() => expect(screen.getByText('Already uploaded — skipped')).toBeTruthy(), SLOW);
    expect(items()).toEqual([
      'kept.pdfAlready uploaded — skipped',
      expect.stringMatching(/^new\.pdfChoose a request…REQ-2026-0101 — Pat DoeREQ-2026-0102/),
      'link.pdfNot offered — file is outside the watched folder',
      'huge.pdfNot offered — file is too large to read (over 100 MiB)',
    ]);
    // only the new file waits for the user
    expect(screen.getByRole('button', { name: /Watched folder\s*1/ })).toBeTruthy();
  });

  it('chooses, refuses, and stops watching a folder', async () => {
    const shell = fakeShell(null);
    await renderPanel(shell.bridge, false);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Watched folder' }));
    const panel = screen.getByRole('region', { name: 'Watched folder auto-ingest' });
    expect(panel.textContent).toContain('Choose a folder (for example a network “scans” share).');

    picker.pickWatchedFolder.mockResolvedValueOnce('/home/clerk/notes.txt');
    vi.mocked(shell.bridge.setWatchedFolder).mockRejectedValueOnce('watched path is not a directory');
    await user.click(within(panel).getByRole('button', { name: 'Choose folder' }));
    expect((await screen.findByRole('alert', {}, SLOW)).textContent).toContain(FOLDER_REFUSED_TEXT);

    picker.pickWatchedFolder.mockResolvedValueOnce('/scans');
    await user.click(within(panel).getByRole('button', { name: 'Choose folder' }));
    expect(await within(panel).findByText('/scans', {}, SLOW)).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(within(panel).getByText('No new files yet.')).toBeTruthy();
    // without a backend nothing is listed, so nothing listens either
    expect(shell.listeners.size).toBe(0);

    await user.click(within(panel).getByRole('button', { name: 'Stop watching' }));
    expect(shell.bridge.clearWatchedFolder).toHaveBeenCalled();
    expect(within(panel).getByRole('button', { name: 'Choose folder' })).toBeTruthy();
    await user.click(within(panel).getByRole('button', { name: 'Close watched folder panel' }));
    expect(screen.queryByRole('region')).toBeNull();
  });
});
