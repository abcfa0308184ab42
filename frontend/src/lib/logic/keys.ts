// How the keyboard preview draws a key from a preview frame's text.
import type { Layout, Preview } from "../api.ts";

// Texts whose red, green and blue add up to less than this draw an unlit key.
const unlitBelow = 36;

export type KeyLook = { kind: "none" } | { kind: "unlit" } | { kind: "lit"; colour: string };

const none: KeyLook = { kind: "none" };
const unlit: KeyLook = { kind: "unlit" };

export function rgb(colour: string): [number, number, number] | undefined {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : undefined;
}

// A cell's look; a cell without an LED draws no key.
export function keyLook(text: string | undefined, hasLED = true): KeyLook {
  if (!hasLED || text === "-") return none;
  const c = text ? rgb(text) : undefined;
  if (!c || c[0] + c[1] + c[2] < unlitBelow) return unlit;
  return { kind: "lit", colour: text as string };
}

// The outline that shows on a marked key of this colour.
export function contrast(colour: string): "dark" | "light" {
  const c = rgb(colour);
  if (!c) return "light";
  return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2] > 170 ? "dark" : "light";
}

// Whether the frame fits the key shape, so keys sit at their shape positions.
export const fitsShape = (layout: Layout | undefined, frame: Preview | undefined): boolean =>
  !!layout?.shape && !!frame && layout.shape.rows === frame.rows && layout.shape.cols === frame.cols;

// The column before which a split board's grid leaves a gap, or -1.
export function splitColumn(layout: Layout | undefined, cols: number): number {
  const name = layout?.name.toLowerCase() ?? "";
  return name.includes("moonlander") || name.includes("voyager") ? Math.ceil(cols / 2) : -1;
}

// The frame's text for a shape key: its grid cell, or for an off-grid key its LED's colour.
export function shapeKeyText(frame: Preview, key: { row: number; col: number; led: number }): string | undefined {
  const off = frame.off?.[String(key.led)];
  if (off !== undefined) return off;
  return frame.keys[key.row * frame.cols + key.col];
}
