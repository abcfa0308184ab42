// What the Ambient, Focus, System and Typing pages compute: the mode names, number entries, times,
// the typing meter and target, the system readings and the ambient block's choices.
import type { CountdownStatus, FocusStatus, Sample, SettingsAmbient, TypingStatus } from "../wire.ts";

export type { CountdownStatus, FocusStatus, Sample, TypingStatus };
import type { Animation } from "./scenemaker.ts";
import type { InstalledItem, SceneInfo } from "./scenes.ts";

// A built-in scene as the service lists it (one record for the shell and the Ambient page).
export type { SceneInfo };

export const modeNames: Record<string, string> = { music: "Equaliser", cpu: "CPU cores", ambient: "Ambient", typing: "Typing" };
export const modeName = (plays: string): string => modeNames[plays] ?? plays;

// A typed number: rounded and held within its bounds; undefined when it can't be read.
export function boundedEntry(text: string, min: number, max: number): number | undefined {
  if (text.trim() === "") return undefined;
  const n = Number(text);
  if (!Number.isFinite(n)) return undefined;
  return Math.min(max, Math.max(min, Math.round(n)));
}

// Seconds as minutes and two-digit seconds; fractions round up.
export function clock(seconds: number): string {
  const s = Math.max(0, Math.ceil(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}



// The focus page's time and progress; durations arrive in seconds.
export function focusView(f: FocusStatus | undefined, workMinutes: number): { time: string; progress: number; state: string } {
  const runs = !!f?.phase;
  const time = clock(runs ? f!.remaining : workMinutes * 60);
  const progress = runs && f!.length > 0 ? Math.min(1, Math.max(0, 1 - f!.remaining / f!.length)) : 0;
  const state = f?.phase === "work" ? "Focusing" : f?.phase === "break" ? "On a break" : "Ready";
  return { time, progress, state };
}

export const targetMin = 20;
export const targetMax = 200;
export const targetStep = 10;
export const stepTarget = (target: number, dir: 1 | -1): number =>
  Math.min(targetMax, Math.max(targetMin, target + dir * targetStep));

// How full the typing meter is: now over target, at most 1.
export const meter = (now: number, target: number): number => (target > 0 ? Math.min(1, Math.max(0, now / target)) : 0);

export const thousands = (n: number): string => new Intl.NumberFormat("en-AU").format(Math.round(n));


export const meanLoad = (cores: number[]): number => (cores.length ? cores.reduce((a, b) => a + b, 0) / cores.length : 0);
export const percent = (share: number): string => `${Math.round(share * 100)}%`;
export const temperatureText = (t: number): string => (t > 0 ? `${Math.round(t)} °C` : "—");

// The System page's limit rows.
export const limitRows = [
  { key: "cpu", label: "CPU busy", help: "Average over every core, held for 10 seconds", unit: "%", max: 100, event: "cpu.high" },
  { key: "memory", label: "Memory nearly full", help: "Memory in use", unit: "%", max: 100, event: "memory.high" },
  { key: "temperature", label: "Running hot", help: "The hottest sensor", unit: "°C", max: 120, event: "temperature.high" },
] as const;
export const noTemperatureHelp = "This computer doesn't report a temperature";

export const typingLooks = [
  { id: "ripple", name: "Ripples", help: "A ring spreads from the key" },
  { id: "afterglow", name: "Afterglow", help: "The key lights, then fades" },
  { id: "heatmap", name: "Heatmap", help: "Keys warm the more you use them today" },
] as const;


export type AmbientBlock = SettingsAmbient;

const sameList = (a: string[] | undefined, b: string[] | undefined) => JSON.stringify(a ?? []) === JSON.stringify(b ?? []);

// What applying an installed scene item would make of the block.
export function applyItem(a: AmbientBlock, item: InstalledItem): AmbientBlock {
  const set = item.set ?? {};
  const out: AmbientBlock = { ...a, item: item.id };
  if (typeof set["ambient.scene"] === "string") out.scene = set["ambient.scene"];
  const colours = set["ambient.colours"];
  if (Array.isArray(colours)) out.colours = colours as string[];
  else delete out.colours;
  if (typeof set["ambient.brightness"] === "number") out.brightness = set["ambient.brightness"];
  if (typeof set["ambient.speed"] === "number") out.speed = set["ambient.speed"];
  return out;
}

// The installed scene item the block plays, if its recorded settings still match.
export function appliedItem(a: AmbientBlock, items: InstalledItem[]): InstalledItem | undefined {
  const item = items.find((i) => i.type === "ambient" && i.id === a.item);
  if (!item) return undefined;
  const b = applyItem(a, item);
  return b.scene === a.scene && sameList(b.colours, a.colours) && b.brightness === a.brightness && b.speed === a.speed
    ? item
    : undefined;
}

// The painted scene a reference names: "mine:" in the own scenes, "market:" in the market's.
export function paintedScene(a: AmbientBlock): Animation | undefined {
  if (a.scene.startsWith("mine:")) return a.mine?.find((m) => m.id === a.scene.slice(5));
  if (a.scene.startsWith("market:")) return a.market?.find((m) => m.id === a.scene.slice(7));
  return undefined;
}

// Choosing a built-in scene: custom colours stay only when it is the scene already chosen.
export function chooseScene(a: AmbientBlock, id: string): AmbientBlock {
  const out: AmbientBlock = { ...a, scene: id };
  delete out.item;
  if (a.scene !== id) delete out.colours;
  return out;
}

export function chooseMine(a: AmbientBlock, id: string): AmbientBlock {
  const out: AmbientBlock = { ...a, scene: `mine:${id}` };
  delete out.item;
  return out;
}

export const maxOwnScenes = 30;

// An own copy of a painted scene, chosen at once.
export function copyScene(a: AmbientBlock, scene: Animation, nowMs: number): AmbientBlock {
  const id = `${scene.id.slice(0, 40)}-${nowMs.toString(36).slice(-6)}`;
  const copy: Animation = { ...scene, frames: [...scene.frames], colours: [...scene.colours], id, name: `${scene.name.slice(0, 55)} copy`, from: scene.id };
  const out: AmbientBlock = { ...a, mine: [...(a.mine ?? []), copy], scene: `mine:${id}` };
  delete out.item;
  return out;
}

// The colours shown per role: the custom colour at that place, else the role's default.
export const roleColours = (info: SceneInfo | undefined, custom: string[] | undefined): string[] =>
  (info?.colours ?? []).map((c, i) => custom?.[i] ?? c.default);

export function setRoleColour(info: SceneInfo, custom: string[] | undefined, at: number, colour: string): string[] {
  const out = roleColours(info, custom);
  out[at] = colour;
  return out;
}

const ownTail = ". The alert rules and Focus still show on top.";

// The Ambient page's strip sentence.
export function ambientStrip(o: {
  plays: string;
  whenQuiet: boolean;
  a: AmbientBlock;
  item?: InstalledItem;
  scenes: SceneInfo[];
}): string {
  if (o.plays === "ambient") {
    const painted = paintedScene(o.a);
    const info = o.scenes.find((s) => s.id === o.a.scene);
    if (painted) return `${painted.name}: painted, ${painted.frames.length} frames at ${painted.fps} a second${ownTail}`;
    if (o.item) return `${o.item.name}, ${info?.name ?? o.a.scene} in its own colours: ${info?.about ?? ""}${ownTail}`;
    return `${info?.name ?? o.a.scene}: ${info?.about ?? ""}${ownTail}`;
  }
  if (o.plays === "music" && o.whenQuiet) return "It plays whenever the music stops.";
  return `Play it to loop a scene or clock in place of ${modeName(o.plays)}; no events, no sound.`;
}


// The six palettes' gradient colours, offered as presets by the gradient editors.
export const palettePresets = [
  { name: "Green", colours: ["#00c853", "#00e676", "#69ff8a"] },
  { name: "Meter", colours: ["#00ff00", "#ffff00", "#ff0000"] },
  { name: "Ice", colours: ["#2060ff", "#42b6f0", "#ffffff"] },
  { name: "Sunset", colours: ["#ff6a00", "#ff2d6f", "#b44bff"] },
  { name: "Synthwave", colours: ["#00e5ff", "#7a5cff", "#ff3df2"] },
  { name: "Ember", colours: ["#ff2e00", "#ff8a00", "#ffd200"] },
];
