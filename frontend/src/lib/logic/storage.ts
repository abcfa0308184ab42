// The page's presentation choices in the web view's local storage; the service never reads them.
// Every read and write survives a storage that fails: a failed read counts as absent.

export const storageKeys = [
  "theme",
  "palette",
  "sidebar-folded",
  "equaliser-all",
  "devices-details",
  "rule-tools",
  "report-reply-to",
  "report-draft",
  "report-area",
] as const;

export type StorageKey = (typeof storageKeys)[number];

// The storage itself may be missing or refuse to be touched (a locked-down web view).
function store(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readStored(key: StorageKey): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: StorageKey, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // a full or refused storage only loses the choice
  }
}

export const readFlag = (key: StorageKey): boolean => readStored(key) === "1";
export const writeFlag = (key: StorageKey, on: boolean): void => writeStored(key, on ? "1" : "0");
