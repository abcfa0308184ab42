// Typed wrappers of the service methods the page calls, and the records they carry as the service
// writes them. `methods` lists every name used here; a test holds it against the service's table.
import type { SceneInfo } from "./logic/scenes.ts";
import { call } from "./bridge.ts";

export type StepState = "pending" | "running" | "done" | "warning" | "failed";

export interface Step {
  id: string;
  label: string;
  state: StepState;
  detail?: string;
  fix?: string;
  command?: string;
  reconnecting?: boolean;
}

export interface Rule {
  id: string;
  name: string;
  event: string;
  [key: string]: unknown;
}

// The settings as the service writes them; pages edit whole values and hand them back.
export interface Settings {
  theme: string;
  palette: string;
  developer: boolean;
  welcomed: boolean;
  hide?: string[];
  plays: string;
  equaliser: { nowPlaying?: boolean; [key: string]: unknown };
  ambient: Record<string, unknown>;
  alerts?: Rule[];
  [key: string]: unknown;
}

export interface ShapeKey {
  x: number;
  y: number;
  w: number;
  h: number;
  row: number;
  col: number;
  led: number;
}

export interface Shape {
  name: string;
  width: number;
  height: number;
  rows: number;
  cols: number;
  leds: number;
  keys: ShapeKey[];
}

export interface Layout {
  name: string;
  source: string;
  rows: number;
  cols: number;
  leds: number[];
  shape?: Shape;
  off?: { led: number; row: number; col: number }[];
}

// One preview frame: rows × cols texts, "#rrggbb" lit, "" unlit, "-" no key.
export interface Preview {
  rows: number;
  cols: number;
  keys: string[];
  off?: Record<string, string>;
  bands?: number[];
  alerts?: string[];
}

export interface Rival {
  name: string;
  why: string;
}

export interface KeyboardInfo {
  name: string;
  via: "" | "usb" | "openrgb";
  leds: number;
  rate: number;
}

export interface Devices {
  keyboard: KeyboardInfo | null;
  map: string;
  audio: string;
  rate: number;
  steps: Step[];
  rivals: Rival[];
}

export interface Received {
  source: string;
  name: string;
  rules: string[];
  at: string;
  missed?: string;
}

export interface History {
  events: Received[];
  seen?: string;
}

export interface Track {
  player: string;
  title: string;
  artist?: string;
  playing: boolean;
}

export interface MediaStatus {
  supported: boolean;
  where: string;
  track: Track | null;
}

export interface TestStatus {
  running: boolean;
  elapsed: number;
  length: number;
  part: string;
}

export interface Imported {
  settings: Settings;
  notes: string[] | null;
  from: string;
}

export interface Release {
  version: string;
  [key: string]: unknown;
}

export interface MarketItem {
  id: string;
  name: string;
  type: string;
  settings?: Record<string, unknown>;
  [key: string]: unknown;
}

// Every service method the page calls.
export const methods = [
  "AmbientScenes",
  "Apply",
  "Devices",
  "ForgetCrash",
  "HasTray",
  "History",
  "ImportFile",
  "ImportText",
  "LastCrash",
  "Layout",
  "MarketInstalled",
  "Media",
  "OpenUpdate",
  "Paused",
  "SaveChanges",
  "Schema",
  "Services",
  "SetPaused",
  "Settings",
  "StartTest",
  "Steps",
  "Update",
  "Version",
] as const;

export type Method = (typeof methods)[number];

const c = <T>(m: Method, ...args: unknown[]) => call<T>(m, ...args);

export const api = {
  settings: () => c<Settings>("Settings"),
  schema: () => c<unknown[]>("Schema"),
  layout: () => c<Layout>("Layout"),
  paused: () => c<boolean>("Paused"),
  hasTray: () => c<boolean>("HasTray"),
  apply: (s: Settings) => c<void>("Apply", s),
  saveChanges: (base: Settings, next: Settings) => c<Settings>("SaveChanges", base, next),
  importText: (text: string) => c<Imported>("ImportText", text),
  importFile: () => c<Imported | null>("ImportFile"),
  steps: () => c<Step[]>("Steps"),
  devices: () => c<Devices>("Devices"),
  history: () => c<History>("History"),
  media: () => c<MediaStatus>("Media"),
  services: () => c<unknown[]>("Services"),
  setPaused: (off: boolean) => c<void>("SetPaused", off),
  startTest: () => c<void>("StartTest"),
  version: () => c<string>("Version"),
  ambientScenes: () => c<SceneInfo[] | null>("AmbientScenes"),
  marketInstalled: () => c<MarketItem[] | null>("MarketInstalled"),
  lastCrash: () => c<unknown | null>("LastCrash"),
  forgetCrash: () => c<void>("ForgetCrash"),
  update: () => c<Release | null>("Update"),
  openUpdate: () => c<void>("OpenUpdate"),
};
