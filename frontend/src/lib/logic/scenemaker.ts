// The scene maker's pure core: the canvas of a key map, frames as cells, reading and writing stored
// painted scenes, the scrolling-text fonts and frames, painting tools, frame moves and playback.
import type { Animation, SettingsAmbient } from "../wire.ts";
import type { Layout } from "../api.ts";

export const maxColours = 9;
export const maxFrames = 120;
export const maxTextLength = 24;
export const maxNameLength = 60;
export const minFPS = 1;
export const maxFPS = 20;

export const defaultName = "My scene";
export const defaultColours = ["#ff3b6b", "#7a1230", "#ffffff", "#00e5ff", "#ffd60a", "#22e06b", "#a855f7"];
export const defaultWords = "HELLO";

// A painted scene as the settings keep it.
export type { Animation };

// One value per cell, row by row: -1 off, else an index into the colours.
export type Frame = number[];

export interface Canvas {
  rows: number;
  cols: number;
  paintable: boolean[];
}

export function canvasOf(layout: Layout | undefined): Canvas {
  const rows = layout?.rows ?? 0;
  const cols = layout?.cols ?? 0;
  const paintable = Array.from({ length: rows * cols }, (_, i) => (layout?.leds?.[i] ?? -1) >= 0);
  return { rows, cols, paintable };
}

export const emptyFrame = (c: Canvas): Frame => new Array(c.rows * c.cols).fill(-1);

// A stored frame's text sampled onto this canvas.
export function readFrame(text: string, sceneRows: number, sceneCols: number, c: Canvas): Frame {
  const lines = text.split("\n");
  const out = emptyFrame(c);
  if (sceneRows <= 0 || sceneCols <= 0) return out;
  for (let r = 0; r < c.rows; r++) {
    const line = lines[Math.floor((r * sceneRows) / c.rows)] ?? "";
    for (let col = 0; col < c.cols; col++) {
      const ch = line[Math.floor((col * sceneCols) / c.cols)] ?? ".";
      const d = ch >= "1" && ch <= "9" ? Number(ch) - 1 : -1;
      out[r * c.cols + col] = d;
    }
  }
  return out;
}

export function writeFrame(f: Frame, c: Canvas): string {
  const lines: string[] = [];
  for (let r = 0; r < c.rows; r++) {
    let line = "";
    for (let col = 0; col < c.cols; col++) {
      const v = f[r * c.cols + col];
      line += v >= 0 ? String(v + 1) : ".";
    }
    lines.push(line);
  }
  return lines.join("\n");
}

const slug = (name: string): string => {
  const s = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return (s || "scene").slice(0, 40);
};

const base36 = "0123456789abcdefghijklmnopqrstuvwxyz";

// A new scene's id from its name: a slug, a dash and four random base-36 characters, drawn again
// until no scene in `taken` has it, so saving never replaces another scene.
export function newSceneID(name: string, taken: Iterable<string>, random: () => number = Math.random): string {
  const used = new Set(taken);
  for (;;) {
    let tail = "";
    for (let i = 0; i < 4; i++) tail += base36[Math.floor(random() * 36) % 36];
    const id = `${slug(name)}-${tail}`;
    if (!used.has(id)) return id;
  }
}

// The scene's name as saved: trimmed, or the default when blank.
export const builtName = (name: string): string => name.trim() || defaultName;

// The scrolling-text fonts by height: each glyph's rows top to bottom, "#" lit and "." dark.
const fonts: Record<3 | 4 | 5, Record<string, string>> = {
  5: {
    "A": ".#./#.#/###/#.#/#.#",
    "B": "##./#.#/##./#.#/##.",
    "C": ".##/#../#../#../.##",
    "D": "##./#.#/#.#/#.#/##.",
    "E": "###/#../##./#../###",
    "F": "###/#../##./#../#..",
    "G": ".##/#../#.#/#.#/.##",
    "H": "#.#/#.#/###/#.#/#.#",
    "I": "###/.#./.#./.#./###",
    "J": "..#/..#/..#/#.#/.#.",
    "K": "#.#/#.#/##./#.#/#.#",
    "L": "#../#../#../#../###",
    "M": "#.#/###/###/#.#/#.#",
    "N": "##./#.#/#.#/#.#/#.#",
    "O": ".#./#.#/#.#/#.#/.#.",
    "P": "##./#.#/##./#../#..",
    "Q": ".#./#.#/#.#/##./.##",
    "R": "##./#.#/##./#.#/#.#",
    "S": ".##/#../.#./..#/##.",
    "T": "###/.#./.#./.#./.#.",
    "U": "#.#/#.#/#.#/#.#/###",
    "V": "#.#/#.#/#.#/#.#/.#.",
    "W": "#.#/#.#/###/###/#.#",
    "X": "#.#/#.#/.#./#.#/#.#",
    "Y": "#.#/#.#/.#./.#./.#.",
    "Z": "###/..#/.#./#../###",
    "0": "###/#.#/#.#/#.#/###",
    "1": ".#./##./.#./.#./###",
    "2": "##./..#/.#./#../###",
    "3": "##./..#/.#./..#/##.",
    "4": "#.#/#.#/###/..#/..#",
    "5": "###/#../##./..#/##.",
    "6": ".##/#../###/#.#/###",
    "7": "###/..#/.#./.#./.#.",
    "8": "###/#.#/###/#.#/###",
    "9": "###/#.#/###/..#/##.",
    " ": ".../.../.../.../...",
    "!": ".#./.#./.#./.../.#.",
    "?": "##./..#/.#./.../.#.",
    "♥": ".../#.#/###/###/.#.",
  },
  4: {
    "A": ".#./#.#/###/#.#",
    "B": "##./###/#.#/##.",
    "C": "###/#../#../###",
    "D": "##./#.#/#.#/##.",
    "E": "###/##./#../###",
    "F": "###/#../##./#..",
    "G": "###/#../#.#/###",
    "H": "#.#/###/#.#/#.#",
    "I": "###/.#./.#./###",
    "J": "..#/..#/#.#/###",
    "K": "#.#/##./#.#/#.#",
    "L": "#../#../#../###",
    "M": "#...#/##.##/#.#.#/#...#",
    "N": "#..#/##.#/#.##/#..#",
    "O": "###/#.#/#.#/###",
    "P": "###/#.#/###/#..",
    "Q": "###/#.#/###/..#",
    "R": "##./#.#/##./#.#",
    "S": ".##/#../..#/##.",
    "T": "###/.#./.#./.#.",
    "U": "#.#/#.#/#.#/###",
    "V": "#.#/#.#/#.#/.#.",
    "W": "#...#/#.#.#/#.#.#/.#.#.",
    "X": "#..#/.##./.##./#..#",
    "Y": "#.#/#.#/.#./.#.",
    "Z": "###/..#/#../###",
    "0": "###/#.#/#.#/###",
    "1": ".#./##./.#./###",
    "2": "##./..#/.#./###",
    "3": "###/.##/..#/###",
    "4": "#.#/#.#/###/..#",
    "5": "###/##./..#/##.",
    "6": "#../###/#.#/###",
    "7": "###/..#/.#./.#.",
    "8": "###/###/#.#/###",
    "9": "###/#.#/###/..#",
    " ": "../../../..",
    "!": "#/#/./#",
    "?": "##./..#/.../.#.",
    "♥": "#.#/###/###/.#.",
  },
  3: {
    "A": ".#./###/#.#",
    "B": "#../###/###",
    "C": "###/#../###",
    "D": "..#/###/###",
    "E": "###/##./###",
    "F": "###/##./#..",
    "G": "##./#.#/###",
    "H": "#.#/###/#.#",
    "I": "###/.#./###",
    "J": "..#/#.#/###",
    "K": "#.#/##./#.#",
    "L": "#../#../###",
    "M": "#...#/##.##/#.#.#",
    "N": "#..#/##.#/#.##",
    "O": "###/#.#/###",
    "P": "###/###/#..",
    "Q": "###/###/..#",
    "R": "##./##./#.#",
    "S": ".##/.#./##.",
    "T": "###/.#./.#.",
    "U": "#.#/#.#/###",
    "V": "#.#/#.#/.#.",
    "W": "#.#.#/#.#.#/.#.#.",
    "X": "#.#/.#./#.#",
    "Y": "#.#/.#./.#.",
    "Z": "##./.#./.##",
    "0": "###/#.#/###",
    "1": "##./.#./###",
    "2": "##./.#./.##",
    "3": "###/.##/###",
    "4": "#.#/###/..#",
    "5": ".##/.#./##.",
    "6": "#../###/###",
    "7": "###/..#/..#",
    "8": "###/###/###",
    "9": "###/###/..#",
    " ": "../../..",
    "!": "#/#/.",
    "?": "###/..#/.#.",
    "♥": "#.#/###/.#.",
  },
};

// The characters of `words` the fonts know, upper-cased, at most 24.
export const fontText = (words: string): string =>
  [...words.toUpperCase()].filter((ch) => ch in fonts[5]).slice(0, maxTextLength).join("");

export interface Band {
  top: number;
  height: number;
}

function isFullRow(c: Canvas, r: number): boolean {
  let first = -1;
  let last = -1;
  for (let col = 0; col < c.cols; col++) {
    if (!c.paintable[r * c.cols + col]) continue;
    if (first < 0) first = col;
    last = col;
  }
  if (first < 0 || first > 1 || last < c.cols - 2) return false;
  for (let col = first; col <= last; col++) if (!c.paintable[r * c.cols + col]) return false;
  return true;
}

// The longest run of consecutive full rows (the first on a tie).
export function fullRowBand(c: Canvas): Band {
  let best: Band = { top: 0, height: 0 };
  let run = 0;
  for (let r = 0; r < c.rows; r++) {
    run = isFullRow(c, r) ? run + 1 : 0;
    if (run > best.height) best = { top: r - run + 1, height: run };
  }
  return best;
}

// The text's rows of "#" and ".", glyphs side by side with one dark column between them.
export function textRows(words: string, height: 3 | 4 | 5): string[] {
  const rows: string[] = new Array(height).fill("");
  [...fontText(words)].forEach((ch, i) => {
    const glyph = fonts[height][ch].split("/");
    for (let y = 0; y < height; y++) rows[y] += (i > 0 ? "." : "") + glyph[y];
  });
  return rows;
}

// The frames of words entering at the right edge and scrolling left one column per frame.
export function textFrames(words: string, keepToRows: boolean, c: Canvas): Frame[] {
  const band = fullRowBand(c);
  const h = keepToRows ? Math.min(5, band.height) : 5;
  const height = h === 3 || h === 4 ? h : 5;
  const rows = textRows(words, height);
  const width = rows[0].length;
  const top = keepToRows ? band.top + Math.floor((band.height - h) / 2) : Math.max(0, Math.floor((c.rows - h) / 2));
  const count = Math.max(1, Math.min(width + 1 + c.cols, maxFrames));
  const frames: Frame[] = [];
  for (let e = 0; e < count; e++) {
    const f = emptyFrame(c);
    for (let r = 0; r < c.rows; r++) {
      const y = r - top;
      if (y < 0 || y >= h) continue;
      for (let col = 0; col < c.cols; col++) {
        const x = col - c.cols + e;
        if (x >= 0 && rows[y]?.[x] === "#") f[r * c.cols + col] = 0;
      }
    }
    frames.push(f);
  }
  return frames;
}

// The note beside "Keep to full rows".
export const fullRowsNote = (band: Band): string =>
  band.height < 5 ? `This keyboard has ${band.height} full rows, so the text is smaller` : "No letter is cut off by a missing key";

// Three frames in which every paintable cell has colour 0, 1 and 2.
export const fadeFrames = (c: Canvas): Frame[] => [0, 1, 2].map((v) => c.paintable.map((p) => (p ? v : -1)));
export const fadeColours = ["#a855f7", "#00e5ff", "#22e06b"];
export const textColour = "#ffd60a";

export type Tool = "paint" | "fill" | "pick";
export type Action = "paint" | "clear" | "fill" | "pick";

// What a press does: the right button, or painting a cell that already has the colour, clears it.
export function pressAction(tool: Tool, value: number, current: number, rightButton: boolean): Action {
  if (rightButton || (tool === "paint" && value === current)) return "clear";
  return tool;
}

export interface Stroke {
  frame: Frame;
  colour: number; // the current colour afterwards
  tool: Tool; // the tool afterwards
}

// One press (or a drag step) at cell i; cells without an LED ignore it.
export function act(c: Canvas, f: Frame, i: number, action: Action, colour: number, tool: Tool): Stroke {
  if (!c.paintable[i]) return { frame: f, colour, tool };
  const out = [...f];
  switch (action) {
    case "clear":
      out[i] = -1;
      break;
    case "paint":
      out[i] = colour;
      break;
    case "fill": {
      const was = f[i];
      for (let j = 0; j < out.length; j++) if (c.paintable[j] && f[j] === was) out[j] = colour;
      break;
    }
    case "pick":
      return { frame: f, colour: f[i] >= 0 ? f[i] : colour, tool: f[i] >= 0 ? "paint" : tool };
  }
  return { frame: out, colour, tool };
}

export type Direction = "left" | "right" | "up" | "down";

// Left and right wrap around; up and down drop the row that leaves and bring in an empty one.
export function shift(f: Frame, c: Canvas, d: Direction): Frame {
  const out: Frame = new Array(f.length).fill(-1);
  for (let r = 0; r < c.rows; r++) {
    for (let col = 0; col < c.cols; col++) {
      const v = f[r * c.cols + col];
      if (d === "left" || d === "right") {
        const to = (col + (d === "left" ? -1 : 1) + c.cols) % c.cols;
        out[r * c.cols + to] = v;
      } else {
        const to = r + (d === "up" ? -1 : 1);
        if (to >= 0 && to < c.rows) out[to * c.cols + col] = v;
      }
    }
  }
  return out;
}

// Frame indices in play order; back and forth adds the way back without repeating either end.
export function playOrder(frames: number, bounce: boolean): number[] {
  const order = Array.from({ length: frames }, (_, i) => i);
  if (bounce && frames > 2) for (let i = frames - 2; i >= 1; i--) order.push(i);
  return order;
}

export interface Shown {
  frame: number; // index of the frame shown
  next: number;
  mix: number; // 0 to 1 toward the next frame
}

export function shownAt(seconds: number, fps: number, frames: number, bounce: boolean): Shown {
  const order = playOrder(Math.max(1, frames), bounce);
  const pos = Math.max(0, seconds * fps);
  const at = Math.floor(pos) % order.length;
  return { frame: order[at], next: order[(at + 1) % order.length], mix: pos - Math.floor(pos) };
}

const channels = (hex: string): number[] => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) || 0);
const hex2 = (n: number) => Math.round(n).toString(16).padStart(2, "0");

// Colour of a cell value; off is black.
export const cellColour = (v: number, colours: string[]): string => (v >= 0 && colours[v] ? colours[v] : "#000000");

export function mixColours(a: string, b: string, t: number): string {
  const x = channels(a);
  const y = channels(b);
  return "#" + x.map((v, i) => hex2(v + (y[i] - v) * t)).join("");
}

// The colours shown during playback: fading mixes each differing cell toward the next frame.
export function playedColours(frames: Frame[], colours: string[], s: Shown, smooth: boolean): string[] {
  const f = frames[s.frame] ?? [];
  const n = frames[s.next] ?? f;
  return f.map((v, i) => {
    const here = cellColour(v, colours);
    if (!smooth || v === n[i]) return here;
    return mixColours(here, cellColour(n[i], colours), s.mix);
  });
}

// The previous frame's value under each off cell, for the faint guide; -1 where none shows.
export function ghostCells(frames: Frame[], at: number): Frame | undefined {
  if (frames.length < 2) return undefined;
  const prev = frames[(at - 1 + frames.length) % frames.length];
  return frames[at].map((v, i) => (v < 0 ? prev[i] : -1));
}

// A scene being made: frames as cells of this canvas, whose size it takes when built.
export type Draft = Omit<Animation, "rows" | "cols" | "frames"> & { frames: Frame[] };

// A draft of a stored scene on this canvas, or of a new one.
export function draftOf(scene: Animation | undefined, c: Canvas, id: () => string): Draft {
  if (!scene)
    return { id: id(), name: defaultName, colours: [...defaultColours], fps: 6, smooth: true, bounce: false, frames: [emptyFrame(c)] };
  const frames = (scene.frames.length ? scene.frames : [""]).map((t) => readFrame(t, scene.rows, scene.cols, c));
  return {
    id: scene.id,
    name: scene.name,
    colours: [...scene.colours],
    fps: scene.fps,
    smooth: scene.smooth,
    bounce: scene.bounce,
    frames,
    ...(scene.from ? { from: scene.from } : {}),
  };
}

// The scene to store; `only` keeps a single frame (the live view while not playing).
export function buildScene(d: Draft, c: Canvas, only?: number): Animation {
  const frames = only === undefined ? d.frames : [d.frames[only]];
  return {
    id: d.id,
    name: builtName(d.name),
    colours: [...d.colours],
    fps: d.fps,
    smooth: d.smooth,
    bounce: d.bounce,
    rows: c.rows,
    cols: c.cols,
    frames: frames.map((f) => writeFrame(f, c)),
    ...(d.from ? { from: d.from } : {}),
  };
}

// The own scenes with `scene` in place of any with its id, or appended.
export const withScene = (mine: Animation[], scene: Animation): Animation[] => [...mine.filter((m) => m.id !== scene.id), scene];

// The hint under the canvas.
export const toolHint = (tool: Tool): string =>
  tool === "fill"
    ? "Click a key to fill every key of its colour."
    : tool === "pick"
      ? "Click a key to take its colour."
      : "Click or drag over keys to paint. Click a painted key again, or right-click it, to clear it.";

// The frame shown after starting with text: the one numbered like the column count, or the last.
export const textStartFrame = (frames: number, cols: number): number => Math.max(0, Math.min(cols, frames) - 1);

// The name a start gives, unless the user typed one.
export const textName = (words: string): string => (words.trim() ? `${words.trim()} scrolling` : defaultName);

// What the maker reads and changes of the ambient settings block; the rest passes unchanged.
type AmbientScenes = Pick<SettingsAmbient, "scene"> & Partial<Pick<SettingsAmbient, "mine" | "market">>;

interface SettingsLike {
  plays: string;
  ambient: AmbientScenes;
}

// The settings the live view plays: this scene, as an own scene, on the keyboard.
export function liveSettings<S extends SettingsLike>(s: S, scene: Animation): S {
  const a = s.ambient;
  return { ...s, plays: "ambient", ambient: { ...a, scene: `mine:${scene.id}`, mine: withScene(a.mine ?? [], scene) } };
}

// The settings after saving: the scene last among the own scenes, chosen and playing.
export const savedSettings = <S extends SettingsLike>(s: S, scene: Animation): S => liveSettings(s, scene);

// The settings after deleting an own scene; the rain takes over when it was the one chosen.
export function deletedSettings<S extends SettingsLike>(s: S, id: string): S {
  const a = s.ambient;
  const mine = (a.mine ?? []).filter((m) => m.id !== id);
  return { ...s, ambient: { ...a, mine, scene: a.scene === `mine:${id}` ? "rain" : a.scene } };
}

// Every scene id the settings hold, own and market, so a new id never repeats one.
export const takenIDs = (ambient: Partial<Pick<SettingsAmbient, "mine" | "market">>): string[] =>
  [...(ambient.mine ?? []), ...(ambient.market ?? [])].map((m) => m.id);

// The size of a thumbnail's cell: at least one pixel, the whole fitting 76 × 30 where it can.
export const thumbCell = (c: Canvas, width = 76, height = 30): number =>
  Math.max(1, Math.floor(Math.min(width / Math.max(1, c.cols), height / Math.max(1, c.rows))));
