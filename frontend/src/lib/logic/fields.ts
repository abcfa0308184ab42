// The settings form as the service describes it: which fields show, what each control shows and
// what it sends back, and the colour presets that the gradient editor offers.

import type * as w from "../wire.ts";

export type { Field } from "../wire.ts";
type Field = w.Field;
export type FieldOption = w.SettingsOption;

// A colour preset; the gradient editor marks those that came from the market.
export type Preset = w.Preset & { market?: boolean };

// The block with the field the schema names `key` set to v: the schema's keys are the block's own,
// which the types cannot see through a key held as text.
export function withField<T extends object>(block: T, key: string, v: unknown): T {
  return { ...block, [key]: v } as T;
}

// The value of the field the schema names `key` in a block.
export const fieldValue = (block: Record<string, unknown>, key: string): unknown => block[key];

// Whether a `when` setting lets its field show: true, or a non-empty text or list.
export function truthy(v: unknown): boolean {
  if (Array.isArray(v)) return v.length > 0;
  if (typeof v === "string") return v !== "";
  return v === true || (typeof v === "number" && v !== 0);
}

export const fieldShown = (f: Field, values: Record<string, unknown>): boolean => !f.when || truthy(values[f.when]);

// The groups in the order they first occur.
export const groups = (fields: readonly Field[]): string[] => [...new Set(fields.map((f) => f.group))];

// A slider's value beside it: whole when the step is whole, else one decimal.
export function rangeText(v: number, step = 1): string {
  return Number.isInteger(step) ? String(Math.round(v)) : v.toFixed(1);
}

// A number box left with `entry`: what it shows afterwards and the number to send, if any. An empty
// or unreadable entry puts the old value back; otherwise the number is held within min and max and
// sent only when it differs from the old one.
export function numberEntry(entry: string, old: number, min: number, max: number): { shown: number; send?: number } {
  const t = entry.trim();
  const n = t === "" ? NaN : Number(t);
  if (!Number.isFinite(n)) return { shown: old };
  const held = Math.min(max, Math.max(min, n));
  return held === old ? { shown: old } : { shown: held, send: held };
}

// A text box's placeholder: the first address of the form 1.2.3.4:port in the help.
export function addressIn(help = ""): string {
  return /\d+\.\d+\.\d+\.\d+:\d+/.exec(help)?.[0] ?? "";
}

export const keysText = (n: number): string => (n === 0 ? "None" : `${n} ${n === 1 ? "key" : "keys"}`);

export const sameColours = (a: readonly string[], b: readonly string[]): boolean =>
  a.length === b.length && a.every((c, i) => c.toLowerCase() === b[i].toLowerCase());

// The field's own presets followed by the market looks that match none of them by name or by
// colours; market ones carry their mark.
export function withMarket(own: readonly Preset[], market: readonly Preset[]): Preset[] {
  const extra = market.filter((m) => !own.some((p) => p.name === m.name || sameColours(p.colours, m.colours)));
  return [...own, ...extra.map((m) => ({ ...m, market: true }))];
}

// Where a separator goes: before the first market preset that follows a built-in one, else -1.
export function separatorAt(presets: readonly Preset[]): number {
  return presets.findIndex((p, i) => p.market && i > 0 && !presets[i - 1].market);
}

export const maxColours = 6;

// "#rrggbb" in lower case, as a colour picker gives it; other texts unchanged.
export const hex = (c: string): string => (/^#[0-9a-f]{6}$/i.test(c) ? c.toLowerCase() : c);

// Ascending LED list with `led` added, or taken out when it was there.
export function toggleKey(list: readonly number[], led: number): number[] {
  return list.includes(led) ? list.filter((l) => l !== led) : [...list, led].sort((a, b) => a - b);
}
