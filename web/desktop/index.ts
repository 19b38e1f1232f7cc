// Only the bridge is re-exported: the frame modules must stay behind dynamic imports.
export {
  DESKTOP_ONLY_TEXT,
  browserBridge,
  createBridge,
  createDesktopBridge,
  fileBaseName,
  invokeShell,
  invokeShellQuiet,
  isDesktopShell,
  type DesktopBridge,
  type ShellArgs,
  type Unsubscribe,
} from './bridge';
export { BridgeContext, BridgeProvider, useBridge, type BridgeProviderProps } from './BridgeContext';
export type { DesktopToast, GlanceLight, GlanceSnapshot, LightCounts, NextDeadline, ReadWatchedFile, TrayState, WatchedFile } from './records';
export { PICK_FOLDER_TITLE, pickWatchedFolder } from './folderPicker';
