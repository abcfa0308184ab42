// What the dialogs' browser tests share: a dialog by its name, and the arguments of every call
// the fake service received for a method.
import type { Opened } from "./support.ts";

export const inDialog = (p: Opened, name: string | RegExp) => p.page.getByRole("dialog", { name });

export const callArgs = (p: Opened, method: string) => p.fake<unknown[][]>(`f.named(${JSON.stringify(method)}).map((c) => c.args)`);
