// The Equaliser page's pure rules: the steps grid, the strip and notices' texts, the now-playing
// clock, and the analyser's marks, loudest band, level and decay.
import type { Step } from "../api.ts";

// The steps grid: 14 columns by 5 rows, lit from the left with the share of steps done or in warning.
export const gridCols = 14;
export const gridRows = 5;
export const greens = ["#00c853", "#00d65f", "#00e676", "#3cf27f", "#69ff8a"]; // from the bottom

// How high each of the 14 columns stands; 0 for an unlit column.
export function gridHeights(steps: readonly Step[]): number[] {
  const done = steps.filter((s) => s.state === "done" || s.state === "warning").length;
  const lit = steps.length ? Math.round((gridCols * done) / steps.length) : 0;
  return Array.from({ length: gridCols }, (_, c) =>
    c < lit ? Math.max(1, Math.round(gridRows * (0.45 + 0.55 * Math.abs(Math.sin(1.7 * c + 0.6))))) : 0,
  );
}

// The problem report's area for a failed step.
export const reportArea = (id: string): string => (id === "audio" || id === "keyboard" ? id : "other");

const problemTitles: Record<string, string> = {
  keyboard: "No keyboard found",
  map: "No map for this keyboard",
  audio: "Can't open the audio",
  mode: "The equaliser didn't start",
};

export const problemTitle = (s: Step): string => problemTitles[s.id] ?? s.label;

export const modeNames: Record<string, string> = { music: "Equaliser", cpu: "CPU cores", ambient: "Ambient", typing: "Typing" };

// The strip's line while the test music is not running.
export function stripLine(testError: string, plays: string): string {
  if (testError) return testError;
  if (plays === "music") return "The music on the bars. Run test goes through every column and row in 30 s, no music needed.";
  return `${modeNames[plays] ?? plays} has the keyboard. Play the equaliser to see the music on the bars again.`;
}

// The tag over the preview.
export function previewTag(v: { restarting: boolean; noKeyboard: boolean; unplugged: boolean; failed?: Step }): string {
  if (v.restarting) return "RECONNECTING…";
  if (v.noKeyboard || v.unplugged || v.failed) return "PREVIEW ONLY";
  return "";
}

// "Map: 14 × 5 keys, built-in", or nothing for a map without a source.
export function mapLine(l: { rows: number; cols: number; source: string } | undefined): string {
  return l?.source ? `Map: ${l.cols} × ${l.rows} keys, ${l.source}` : "";
}

// Minutes and two-digit seconds: 187 → "3:07".
export function clock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

// The position shown `since` seconds after the status arrived: moving while playing, never beyond
// the length when there is one.
export function shownPosition(t: { position?: number; length?: number; playing: boolean }, since: number): number {
  const p = (t.position ?? 0) + (t.playing ? Math.max(0, since) : 0);
  return t.length ? Math.min(p, t.length) : p;
}

export function playerLine(t: { player: string; playing: boolean }, others: readonly string[] = []): string {
  const parts = [t.player, t.playing ? "playing" : "paused"];
  if (others.length) parts.push(`also ${others.join(", ")}`);
  return parts.join(" · ");
}

// The analyser's frequency marks.
const markHz = [20, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 20000];

// A frequency as the marks write it: thousands with "k", one decimal below 10,000.
export function hzText(hz: number): string {
  if (hz < 1000) return String(Math.round(hz));
  const k = hz / 1000;
  return hz < 10000 ? `${Number(k.toFixed(1))}k` : `${Math.round(k)}k`;
}

// The marks within low..high, each at its place (0 to 1) on a logarithmic scale; the first gets " Hz".
export function marks(low: number, high: number): { text: string; at: number }[] {
  if (!(low > 0) || !(high > low)) return [];
  const span = Math.log(high / low);
  return markHz
    .filter((hz) => hz >= low && hz <= high)
    .map((hz, i) => ({ text: hzText(hz) + (i === 0 ? " Hz" : ""), at: Math.log(hz / low) / span }));
}

// "Loudest": the loudest band's middle frequency, or "—" when every band is below 0.05.
export function loudest(bands: readonly number[], low: number, high: number): string {
  if (!bands.length || !(low > 0) || !(high > 0)) return "—";
  let at = 0;
  for (let i = 1; i < bands.length; i++) if (bands[i] > bands[at]) at = i;
  if (bands[at] < 0.05) return "—";
  return `${hzText(low * Math.exp(((at + 0.5) / bands.length) * Math.log(high / low)))} Hz`;
}

// The mean of the bands and the width of its bar (1.5 × the mean, at most full).
export function level(bands: readonly number[]): { mean: number; bar: number } {
  const mean = bands.length ? bands.reduce((a, b) => a + b, 0) / bands.length : 0;
  return { mean, bar: Math.min(1, 1.5 * mean) };
}

export const halfLifeMs = 90;
export const flatBars = 24;

// A bar `dt` ms on: up at once to a higher level, else falling with a 90 ms half-life.
export function decay(shown: number, target: number, dt: number): number {
  if (target >= shown) return target;
  return Math.max(target, shown * Math.pow(0.5, dt / halfLifeMs));
}

// How a bar is drawn: at least 4% high, a quarter of full opacity at or below 0.005.
export const barLook = (v: number): { height: number; opacity: number } => ({
  height: Math.max(0.04, Math.min(1, v)),
  opacity: v <= 0.005 ? 0.25 : 1,
});

// The bar's style as written: the clip from the top, to a hundredth of a percent, and the opacity.
export function barStyle(v: number): { clip: string; opacity: string } {
  const look = barLook(v);
  return { clip: `inset(${((1 - look.height) * 100).toFixed(2)}% 0 0 0 round 3px)`, opacity: String(look.opacity) };
}

// A bar `dt` ms on, and whether it now rests: once it would be drawn just as its target is, it
// takes the target, so a falling bar ends in a finite time and the drawing loop can stop.
export function step(shown: number, target: number, dt: number): { v: number; resting: boolean } {
  const v = decay(shown, target, dt);
  if (v === target) return { v, resting: true };
  const a = barStyle(v);
  const b = barStyle(target);
  return a.clip === b.clip && a.opacity === b.opacity ? { v: target, resting: true } : { v, resting: false };
}

// The settings palettes' three colours, which the bars take while "Match the keyboard" is on.
const paletteTable: Record<string, { name: string; colours: string[] }> = {
  green: { name: "Green", colours: ["#00c853", "#00e676", "#69ff8a"] },
  meter: { name: "Meter", colours: ["#00ff00", "#ffff00", "#ff0000"] },
  ice: { name: "Ice", colours: ["#2060ff", "#42b6f0", "#ffffff"] },
  sunset: { name: "Sunset", colours: ["#ff6a00", "#ff2d6f", "#b44bff"] },
  synthwave: { name: "Synthwave", colours: ["#00e5ff", "#7a5cff", "#ff3df2"] },
  ember: { name: "Ember", colours: ["#ff2e00", "#ff8a00", "#ffd200"] },
};

// An unknown palette id takes green's colours but, having no name, is called "The theme".
export const paletteColours = (id: string): string[] => [...(paletteTable[id] ?? paletteTable.green).colours];

export const matchingHelp = (id: string): string =>
  `${paletteTable[id]?.name ?? "The theme"}'s colours; picking your own turns Match the keyboard off`;
