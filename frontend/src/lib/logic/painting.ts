// Painting a rule's keys: brushes, key groups, the gradient, the undo history and the other rules
// that light the same event.
import { rgb } from "./keys.ts";
import { isHeld, ruleTitle, type AlertRule, type Grid } from "./vocab.ts";

export type Keys = Record<string, string>;
export type Brush = "key" | "row" | "erase";

// Where an LED sits: its grid cell, or for an off-grid key its nearest cell.
export function cellOf(g: Grid, led: number): { row: number; col: number; thumb: boolean } | undefined {
  const i = g.leds.indexOf(led);
  if (i >= 0) return { row: Math.floor(i / g.cols), col: i % g.cols, thumb: false };
  const o = g.off?.find((k) => k.led === led);
  return o && { row: o.row, col: o.col, thumb: !!o.thumb };
}

const without = (keys: Keys, leds: readonly number[]): Keys => {
  const out = { ...keys };
  for (const l of leds) delete out[String(l)];
  return out;
};

const withColour = (keys: Keys, leds: readonly number[], colour: string): Keys => {
  const out = { ...keys };
  for (const l of leds) out[String(l)] = colour;
  return out;
};

// A click: the Key brush paints, or clears a key that already has the colour; Row paints the key's
// row; Erase clears.
export function click(keys: Keys, g: Grid, led: number, colour: string, brush: Brush): Keys {
  if (brush === "erase") return without(keys, [led]);
  if (brush === "row") {
    const c = cellOf(g, led);
    if (!c) return withColour(keys, [led], colour);
    return withColour(keys, g.leds.slice(c.row * g.cols, (c.row + 1) * g.cols).filter((l) => l >= 0), colour);
  }
  return keys[String(led)] === colour ? without(keys, [led]) : withColour(keys, [led], colour);
}

// A key the pointer drags over: painted, or cleared with the Erase brush.
export const dragOver = (keys: Keys, g: Grid, led: number, colour: string, brush: Brush): Keys =>
  brush === "key" ? withColour(keys, [led], colour) : click(keys, g, led, colour, brush);

export const group = (keys: Keys, leds: readonly number[], colour: string, erase: boolean): Keys =>
  erase ? without(keys, leds) : withColour(keys, leds, colour);

export type Direction = "columns" | "rows";

function mix(from: string, to: string, t: number): string {
  const a = rgb(from) ?? [0, 0, 0];
  const b = rgb(to) ?? [0, 0, 0];
  return "#" + a.map((v, i) => Math.round(v + (b[i] - v) * t).toString(16).padStart(2, "0")).join("");
}

// Each painted key takes a colour between `from` and `to` by its column or row; an off-grid key
// takes its nearest cell's, a thumb key one row lower.
export function gradient(keys: Keys, g: Grid, from: string, to: string, dir: Direction): Keys {
  const pos = new Map<string, number>();
  for (const led of Object.keys(keys)) {
    const c = cellOf(g, Number(led));
    if (c) pos.set(led, dir === "columns" ? c.col : c.row + (c.thumb ? 1 : 0));
  }
  const all = [...pos.values()];
  const lo = Math.min(...all);
  const hi = Math.max(...all);
  const out = { ...keys };
  for (const [led, p] of pos) out[led] = hi === lo ? mix(from, to, 0) : mix(from, to, (p - lo) / (hi - lo));
  return out;
}

// ----- undo

export const undoLimit = 100;

export interface Undo {
  past: Keys[];
  future: Keys[];
}

export const freshUndo = (): Undo => ({ past: [], future: [] });

// Remembers the keys as they were before a change.
export const remember = (u: Undo, before: Keys): Undo => ({ past: [...u.past, before].slice(-undoLimit), future: [] });

export function undo(u: Undo, now: Keys): { undo: Undo; keys: Keys } | undefined {
  const keys = u.past.at(-1);
  return keys && { undo: { past: u.past.slice(0, -1), future: [now, ...u.future] }, keys };
}

export function redo(u: Undo, now: Keys): { undo: Undo; keys: Keys } | undefined {
  const [keys, ...rest] = u.future;
  return keys && { undo: { past: [...u.past, now].slice(-undoLimit), future: rest }, keys };
}

// The undo keys: Ctrl or Cmd with Z undoes; with Shift and Z, or with Y, redoes; never in a text field.
export function undoKey(e: { key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; typing: boolean }): "undo" | "redo" | null {
  if (e.typing || !(e.ctrlKey || e.metaKey)) return null;
  const k = e.key.toLowerCase();
  if (k === "z") return e.shiftKey ? "redo" : "undo";
  return k === "y" ? "redo" : null;
}

// ----- other rules on the same event

export interface Other {
  rule: AlertRule;
  higher: boolean;
}

// The other rules (on, with keys) on the rule's source and event, in list order; a new rule goes
// first, so every other rule is below it.
export function sameEvent(rules: readonly AlertRule[], r: AlertRule): Other[] {
  const self = rules.findIndex((x) => x.id === r.id);
  const event = r.event.trim().toLowerCase();
  if (!event) return [];
  return rules.flatMap((x, i) =>
    x.id !== r.id && x.on && Object.keys(x.keys).length && x.source === r.source && x.event.toLowerCase() === event
      ? [{ rule: x, higher: self >= 0 && i < self }]
      : [],
  );
}

export function alsoLitText(others: readonly Other[]): string {
  if (!others.length) return "";
  const named = (o: Other) => `${ruleTitle(o.rule)} (${o.higher ? "higher, so it wins those keys" : "lower, so this rule wins them"})`;
  if (others.length <= 2) return `Also lit on this event by ${others.map(named).join(", ")}.`;
  const [a, b] = others;
  return (
    `Also lit on this event by ${ruleTitle(a.rule)}, ${ruleTitle(b.rule)} and ${others.length - 2} more. ` +
    "The higher rule wins each key; hover a dashed key to see which rules light it."
  );
}

// LED to the names of the other rules that light it.
export function markedKeys(others: readonly Other[]): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const o of others) for (const led of Object.keys(o.rule.keys)) out.set(led, [...(out.get(led) ?? []), ruleTitle(o.rule)]);
  return out;
}

// ----- the rule's own changes

export function problem(r: AlertRule): string {
  if (!r.event.trim()) return "Choose the event this rule waits for.";
  if (!Object.keys(r.keys).length) return "Paint at least one key.";
  return "";
}

// How long a test of a rule that isn't held runs, or null for a held one.
export function testMs(r: AlertRule, durationMs: number | null): number | null {
  return isHeld(r) || durationMs === null ? null : durationMs + 200;
}
