import type { DesktopToast, GlanceSnapshot, ReadWatchedFile, TrayState, WatchedFile } from './records';

export type Unsubscribe = () => void;
export type ShellArgs = Readonly<Record<string, unknown>>;

/** The page's one way to reach the shell; in a plain browser every call is a harmless no-op. */
export interface DesktopBridge {
  readonly isDesktop: boolean;
  notify(toast: DesktopToast): Promise<void>;
  setTrayState(state: TrayState): Promise<void>;
  showGlance(snapshot: GlanceSnapshot): Promise<void>;
  onDeepLink(listener: (path: string) => void): Unsubscribe;
  setWatchedFolder(path: string): Promise<void>;
  clearWatchedFolder(): Promise<void>;
  getWatchedFolder(): Promise<string | null>;
  readWatchedFile(path: string): Promise<ReadWatchedFile>;
  /** The file's size in bytes, under the same checks as a read, without reading it. */
  watchedFileSize(path: string): Promise<number>;
  onWatchedFile(listener: (file: WatchedFile) => void): Unsubscribe;
}

export const DESKTOP_ONLY_TEXT = 'watched files are desktop-only';
export const UNREADABLE_FILE_TEXT = 'watched file answer has no base64 text';
export const NO_SIZE_TEXT = 'watched file answer has no size';

const FRAME_GLOBAL = '__FRAME_INTERNALS__';

// The frame modules stay out of the main chunk: a browser visitor never downloads them.
const loadCore = () => import('./frame/core');
const loadEvent = () => import('./frame/event');

/** True inside the shell's window, where the internals object exists before any script runs. */
export function isDesktopShell(): boolean {
  return FRAME_GLOBAL in globalThis;
}

/** Resolves with the command's result; rejects with the shell's rejection value as given (a plain text). */
export async function invokeShell(command: string, args?: ShellArgs): Promise<unknown> {
  const { invoke } = await loadCore();
  return invoke(command, args);
}

/** For calls whose failure the page can do nothing about: always resolves, with nothing. */
export async function invokeShellQuiet(command: string, args?: ShellArgs): Promise<void> {
  try {
    await invokeShell(command, args);
  } catch {
    // a missing tray or toast must never break the page that asked for it
  }
}

/** The last segment of a Windows or POSIX path, ignoring trailing separators. */
export function fileBaseName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return cut < 0 ? trimmed : trimmed.slice(cut + 1);
}

export function browserBridge(): DesktopBridge {
  const nothing = async (): Promise<void> => undefined;
  return {
    isDesktop: false,
    notify: nothing,
    setTrayState: nothing,
    showGlance: nothing,
    onDeepLink: () => () => undefined,
    setWatchedFolder: nothing,
    clearWatchedFolder: nothing,
    getWatchedFolder: async () => null,
    readWatchedFile: async () => {
      throw new Error(DESKTOP_ONLY_TEXT);
    },
    watchedFileSize: async () => {
      throw new Error(DESKTOP_ONLY_TEXT);
    },
    onWatchedFile: () => () => undefined,
  };
}

/**
 * Registers asynchronously but hands back the end function at once, so a component can
 * subscribe in an effect and clean up before registration has finished.
 */
function subscribe(event: string, onText: (text: string) => void): Unsubscribe {
  let ended = false;
  let remove: (() => void) | undefined;

  void (async () => {
    try {
      const { listen } = await loadEvent();
      const unlisten = await listen(event, ({ payload }) => {
        // ended while its registration was on its way: turned down, so the shell keeps it for the next listener
        if (ended) return false;
        if (typeof payload === 'string' && payload !== '') onText(payload);
        return true;
      });
      if (ended) unlisten();
      else remove = unlisten;
    } catch {
      // without a registration the listener simply never fires
    }
  })();

  return () => {
    if (ended) return;
    ended = true;
    remove?.();
    remove = undefined;
  };
}

function toReadWatchedFile(answer: unknown): ReadWatchedFile {
  const raw = typeof answer === 'object' && answer !== null ? (answer as { base64?: unknown; contentType?: unknown }) : {};
  if (typeof raw.base64 !== 'string') throw UNREADABLE_FILE_TEXT;
  return { base64: raw.base64, contentType: typeof raw.contentType === 'string' ? raw.contentType : null };
}

export function createDesktopBridge(): DesktopBridge {
  return {
    ...browserBridge(),
    isDesktop: true,
    notify: (toast) => invokeShellQuiet('shell_notify', { title: toast.title, body: toast.body, deepLink: toast.deepLink ?? null }),
    setTrayState: (state) => {
      // a non-number goes through untouched so the shell rejects it (and the quiet call swallows that)
      const count: unknown = state.count;
      return invokeShellQuiet('shell_set_tray', {
        count: typeof count === 'number' ? Math.max(0, Math.floor(count)) : count,
        tooltip: state.tooltip ?? null,
      });
    },
    showGlance: async (snapshot) => {
      let snapshotJson: string | undefined;
      try {
        snapshotJson = JSON.stringify(snapshot);
      } catch {
        return; // a snapshot that cannot be written cannot be shown either
      }
      await invokeShellQuiet('shell_show_glance', { snapshotJson });
    },
    onDeepLink: (listener) => subscribe('shell://deep-link', listener),
    setWatchedFolder: async (path) => {
      await invokeShell('shell_set_watched_folder', { path });
    },
    clearWatchedFolder: () => invokeShellQuiet('shell_clear_watched_folder'),
    getWatchedFolder: async () => {
      try {
        const saved = await invokeShell('shell_watched_folder');
        return typeof saved === 'string' ? saved : null;
      } catch {
        return null;
      }
    },
    readWatchedFile: async (path) => toReadWatchedFile(await invokeShell('shell_read_watched_file', { path })),
    watchedFileSize: async (path) => {
      const size = await invokeShell('shell_watched_file_size', { path });
      if (typeof size !== 'number') throw NO_SIZE_TEXT;
      return size;
    },
    onWatchedFile: (listener) => subscribe('shell://watched-file', (path) => listener({ path, name: fileBaseName(path) })),
  };
}

/** Called once at boot, before the first render. */
export function createBridge(): DesktopBridge {
  return isDesktopShell() ? createDesktopBridge() : browserBridge();
}
