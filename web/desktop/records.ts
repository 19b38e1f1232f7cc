/** Records exchanged with the shell; JSON keys exactly as the shell reads and writes them. */

export type GlanceLight = 'ok' | 'warn' | 'over';

/** Totals of the deadline roll-up: non-negative whole numbers. */
export interface LightCounts {
  ok: number;
  warn: number;
  over: number;
}

/** One glance line in the tray menu; `requestId` becomes the deep link. */
export interface NextDeadline {
  requestId: string;
  label: string;
  dueDate: string;
  light: GlanceLight;
}

export interface GlanceSnapshot {
  counts: LightCounts;
  next: NextDeadline[];
}

/** Answer of `shell_read_watched_file`: standard padded Base64 and a guessed media type. */
export interface ReadWatchedFile {
  base64: string;
  contentType: string | null;
}

export interface DesktopToast {
  title: string;
  body: string;
  deepLink?: string | null;
}

export interface TrayState {
  count: number;
  tooltip?: string | null;
}

/** A file that appeared in the watched folder. */
export interface WatchedFile {
  path: string;
  name: string;
}
