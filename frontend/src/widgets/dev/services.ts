// Calls on the web-hook services from the Connections views; each answer refreshes the shell's list.
import { api } from "../../lib/api.ts";
import type { ServiceStatus } from "../../lib/wire.ts";
import type { Shell } from "../../lib/shell.svelte.ts";

export const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export const servicesOf = (shell: Shell): ServiceStatus[] => shell.services ?? [];

// Runs a call; on success the service list is asked again, on failure the message goes to `failed`.
export async function serviceCall(shell: Shell, call: () => Promise<unknown>, failed: (m: string) => void): Promise<boolean> {
  try {
    await call();
  } catch (e) {
    failed(message(e));
    return false;
  }
  api.services().then(
    (v) => (shell.services = v ?? []),
    () => {},
  );
  return true;
}
