import { invoke } from './core';

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
}

function isTextList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

/** Shows the native picker; resolves with the chosen path(s), or null when the user cancels. */
export async function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export async function open(options?: OpenDialogOptions): Promise<string | null>;
export async function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  // a frozen copy: the caller's object stays theirs, and nothing can change what was sent
  const chosen = await invoke('dialog:open', Object.freeze({ ...options }));
  if (typeof chosen === 'string') return chosen;
  if (options.multiple === true && isTextList(chosen)) return chosen;
  return null;
}
