import { invokeShell } from './bridge';

export const PICK_FOLDER_TITLE = 'Choose the folder to watch for new files';

/** The dialog service's folder picker; the chosen path, or undefined when cancelled or failed. */
export async function pickWatchedFolder(): Promise<string | undefined> {
  try {
    const chosen = await invokeShell('dialog:open', { directory: true, multiple: false, title: PICK_FOLDER_TITLE });
    if (typeof chosen === 'string') return chosen;
    if (Array.isArray(chosen) && typeof chosen[0] === 'string') return chosen[0];
    return undefined;
  } catch {
    return undefined;
  }
}
