// Browser storage is a convenience, never a dependency: private windows, full quotas and
// locked-down embeddings throw, and every caller treats that as "nothing stored".

/** Every key this front end stores begins with the product prefix. */
export type StorageKey = `ledgrove.${string}`;

export type StorageArea = 'local' | 'session';

function areaOf(area: StorageArea): Storage {
  return area === 'local' ? window.localStorage : window.sessionStorage;
}

/** The stored text, or null when absent or when storage cannot be read. */
export function readStored(key: StorageKey, area: StorageArea = 'local'): string | null {
  try {
    return areaOf(area).getItem(key);
  } catch {
    return null;
  }
}

/** Writes the text; a storage that refuses is ignored. */
export function writeStored(key: StorageKey, value: string, area: StorageArea = 'local'): void {
  try {
    areaOf(area).setItem(key, value);
  } catch {
    // nothing to do: the value simply does not persist
  }
}

export function removeStored(key: StorageKey, area: StorageArea = 'local'): void {
  try {
    areaOf(area).removeItem(key);
  } catch {
    // nothing to do: a key that cannot be removed cannot be read either
  }
}

/** A stored JSON list of texts; anything else in the list is skipped, a bad value reads as empty. */
export function readStoredTextList(key: StorageKey, area: StorageArea = 'local'): string[] {
  const raw = readStored(key, area);
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter((entry): entry is string => typeof entry === 'string') : [];
  } catch {
    return [];
  }
}
