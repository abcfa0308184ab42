// Find keys: the keyboard shapes the user clicks on, where each lit LED is placed, and the key map
// grid that the placements make.

export interface ShapeKey {
  label: string;
  row: number;
  col: number;
  width: number;
}

export interface KeyShape {
  id: "standard" | "split";
  name: string;
  cols: number;
  rows: number;
  keys: ShapeKey[]; // row by row, left to right; gaps are not keys
}

const gap = "_";

// One row of a shape: blank-separated tokens, each a label with an optional width after its last
// colon ("Bksp:2"); a lone ":" or a leading colon is a label, and "_" is a gap, not a key.
export function parseRow(text: string, row: number): ShapeKey[] {
  const keys: ShapeKey[] = [];
  let col = 0;
  for (const token of text.split(/\s+/).filter(Boolean)) {
    let label = token;
    let width = 1;
    const at = token.lastIndexOf(":");
    if (token.length > 1 && at > 0 && /^[1-9]\d*$/.test(token.slice(at + 1))) {
      label = token.slice(0, at);
      width = Number(token.slice(at + 1));
    }
    if (label !== gap) keys.push({ label, row, col, width });
    col += width;
  }
  return keys;
}

function shape(id: KeyShape["id"], name: string, cols: number, rows: string[], labelled = true): KeyShape {
  const keys = rows.flatMap((r, i) => parseRow(r, i)).map((k) => (labelled ? k : { ...k, label: "" }));
  return { id, name, cols, rows: rows.length, keys };
}

export const standard = shape("standard", "Standard keyboard (full-size, TKL, 75%, 65%, 60%)", 22, [
  "Esc _ F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 _ PrtSc ScrLk Pause _:4",
  "` 1 2 3 4 5 6 7 8 9 0 - = Bksp:2 Ins Home PgUp Num / * -",
  "Tab Q W E R T Y U I O P [ ] \\:2 Del End PgDn 7 8 9 +",
  "Caps A S D F G H J K L ; ' # Enter:2 _:3 4 5 6 _",
  "Shift \\ Z X C V B N M , . / Shift:3 _ ↑ _ 1 2 3 Ent",
  "Ctrl Win Alt Space:7 AltGr Fn Menu Ctrl:2 ← ↓ → 0:2 . _",
]);

const half = "k k k k k k k";
export const split = shape(
  "split",
  "Split keyboard (Moonlander, Voyager)",
  15,
  [...Array(5).fill(`${half} _ ${half}`), "_:4 k k k _ k k k _:4"],
  false,
);

export const shapes = [standard, split];

// The shape a search starts on: the split one for a Moonlander or Voyager whose LEDs have no names.
export function startShape(keyboard: string, names: readonly string[] | undefined): KeyShape {
  return !names?.length && /moonlander|voyager/i.test(keyboard) ? split : standard;
}

// Where the walk is: the LED lit now (count when every LED has been passed) and, per key of the
// shape, the LED placed on it or null.
export interface Walk {
  led: number;
  count: number;
  placed: (number | null)[];
}

export const startWalk = (s: KeyShape, count: number): Walk => ({ led: 0, count, placed: s.keys.map(() => null) });

export const done = (w: Walk): boolean => w.led >= w.count;

// What FindLight is called with for the walk's LED: -1 lights nothing.
export const lightFor = (w: Walk): number => (done(w) ? -1 : w.led);

export const placedCount = (w: Walk): number => w.placed.filter((p) => p !== null).length;

const without = (placed: (number | null)[], led: number) => placed.map((p) => (p === led ? null : p));

// The lit LED goes to the key (taking it off any other key, replacing what the key held), and the
// walk moves to the next LED.
export function place(w: Walk, key: number): Walk {
  if (done(w) || key < 0 || key >= w.placed.length) return w;
  const placed = without(w.placed, w.led);
  placed[key] = w.led;
  return { ...w, led: w.led + 1, placed };
}

export const skip = (w: Walk): Walk => (done(w) ? w : { ...w, led: w.led + 1 });

// Back to the previous LED, whose placement is removed.
export function back(w: Walk): Walk {
  if (w.led === 0) return w;
  const led = Math.min(w.led, w.count) - 1;
  return { ...w, led, placed: without(w.placed, led) };
}

// The key map: the shape's rows by its columns, -1 where no LED was placed, a wide key's LED in
// every column it covers.
export function mapGrid(s: KeyShape, w: Walk): number[][] {
  const grid = Array.from({ length: s.rows }, () => Array<number>(s.cols).fill(-1));
  s.keys.forEach((k, i) => {
    const led = w.placed[i];
    if (led === null || led === undefined) return;
    for (let c = k.col; c < k.col + k.width && c < s.cols; c++) grid[k.row][c] = led;
  });
  return grid;
}

export function prompt(w: Walk, names?: readonly string[]): string {
  if (done(w)) return `All ${w.count} LEDs done: ${placedCount(w)} placed. Save the map, or go back to fix one.`;
  const name = names?.[w.led];
  return `LED ${w.led + 1} of ${w.count} is lit on your keyboard${name ? ` (${name})` : ""}.`;
}
