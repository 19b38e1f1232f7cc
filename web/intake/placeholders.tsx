/** Seam: the watched-folder intake panel mounts here on the desktop once it exists. */
export function WatchedFolderPanel(_props: { backendConfigured: boolean }) {
  return null;
}
