// Typed wrappers of the service methods the page calls, and the records they carry as the service
// writes them. `methods` lists every name used here; a test holds it against the service's table.
import type { SceneInfo } from "./logic/scenes.ts";
import { call } from "./bridge.ts";
import type { Field } from "./logic/fields.ts";
import type { CountdownStatus, FocusStatus, Sample, TypingStatus } from "./logic/modes.ts";
import type { DevicesInfo } from "./logic/devices.ts";
import type { Changes, Installed, Item, MarketItem as OpenedItem, Summary } from "./logic/market.ts";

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
  off?: { led: number; row: number; col: number; thumb?: boolean }[];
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
  album?: string;
  art?: string; // the cover as a data address
  length?: number; // seconds
  position?: number; // seconds
}

export interface MediaStatus {
  supported: boolean;
  where: string;
  track: Track | null;
  others?: string[]; // other players with a track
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
  set?: Record<string, unknown>; // what the install wrote, by setting path
  [key: string]: unknown;
}

// Every service method the page calls.
export const methods = [
  "AmbientScenes",
  "Apply",
  "Devices",
  "Diagnostics",
  "FindLight",
  "FindStart",
  "FindStop",
  "ForgetCrash",
  "HasTray",
  "History",
  "IdeaForm",
  "ImportFile",
  "ImportText",
  "ItemText",
  "LastCrash",
  "Layout",
  "Level",
  "MarketInstalled",
  "Media",
  "Notices",
  "OpenEmail",
  "OpenIdeas",
  "OpenPublish",
  "OpenUpdate",
  "Paused",
  "Retry",
  "SaveChanges",
  "SaveItem",
  "SaveMap",
  "Schema",
  "SendIdea",
  "SendReport",
  "Services",
  "SetPaused",
  "Settings",
  "ShareItem",
  "SimilarIdeas",
  "StartTest",
  "Steps",
  "SupportAddress",
  "Update",
  "Version",
  "StopTest",
  "ForgetMap",
  "Defaults",
  "MediaControl",
  "Focus",
  "StartFocus",
  "StopFocus",
  "Countdown",
  "StartCountdown",
  "StopCountdown",
  "System",
  "Typing",
  "Recent",
  "TryRule",
  "ClearAlerts",
  "AddService",
  "RemoveService",
  "RequireSecret",
  "TestService",
  "SeenHistory",
  "ClearHistory",
  "CLIStatus",
  "InstallCLI",
  "RemoveCLI",
  "Agents",
  "SetUpAgent",
  "RemoveAgent",
  "OpenLink",
  // Marketplace, Devices and Settings pages
  "MarketInstall",
  "MarketItem",
  "MarketList",
  "MarketRemove",
  "MarketStopTry",
  "MarketTry",
  "MarketUpdatePlan",
] as const;

export type Method = (typeof methods)[number];

const c = <T>(m: Method, ...args: unknown[]) => call<T>(m, ...args);

export const api = {
  settings: () => c<Settings>("Settings"),
  schema: () => c<Field[]>("Schema"),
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
  stopTest: () => c<void>("StopTest"),
  retry: () => c<void>("Retry"),
  forgetMap: () => c<void>("ForgetMap"),
  defaults: () => c<Settings>("Defaults"),
  mediaControl: (action: "previous" | "playPause" | "next") => c<void>("MediaControl", action),
  focus: () => c<FocusStatus>("Focus"),
  startFocus: () => c<void>("StartFocus"),
  stopFocus: () => c<void>("StopFocus"),
  countdown: () => c<CountdownStatus>("Countdown"),
  startCountdown: (minutes: number, name: string) => c<void>("StartCountdown", minutes, name),
  stopCountdown: () => c<void>("StopCountdown"),
  system: () => c<Sample>("System"),
  typing: () => c<TypingStatus>("Typing"),
  recent: () => c<Received[] | null>("Recent"),
  tryRule: (rule: Rule) => c<unknown>("TryRule", rule),
  clearAlerts: () => c<void>("ClearAlerts"),
  addService: (kind: string) => c<unknown>("AddService", kind),
  removeService: (id: string) => c<void>("RemoveService", id),
  requireSecret: (id: string, on: boolean) => c<void>("RequireSecret", id, on),
  testService: (id: string) => c<void>("TestService", id),
  seenHistory: () => c<void>("SeenHistory"),
  clearHistory: () => c<void>("ClearHistory"),
  cliStatus: () => c<CLIStatus>("CLIStatus"),
  installCLI: () => c<CLIStatus>("InstallCLI"),
  removeCLI: () => c<CLIStatus>("RemoveCLI"),
  agents: () => c<unknown[] | null>("Agents"),
  setUpAgent: (id: string) => c<unknown[] | null>("SetUpAgent", id),
  removeAgent: (id: string) => c<unknown[] | null>("RemoveAgent", id),
  openLink: (link: string) => c<void>("OpenLink", link),
  // Marketplace, Devices and Settings pages
  marketList: (type: string, sort: string, words: string) =>
    c<{ items: Summary[] | null; offline: boolean }>("MarketList", type, sort, words),
  marketItem: (id: string) => c<OpenedItem>("MarketItem", id),
  marketInstalledRecords: () => c<Installed[] | null>("MarketInstalled"),
  marketInstall: (mi: OpenedItem) => c<Installed>("MarketInstall", mi),
  marketUpdatePlan: (mi: OpenedItem) => c<Changes>("MarketUpdatePlan", mi),
  marketRemove: (id: string) => c<void>("MarketRemove", id),
  marketTry: (it: Item) => c<void>("MarketTry", it),
  marketStopTry: () => c<void>("MarketStopTry"),
  devicesInfo: () => c<DevicesInfo>("Devices"),
  level: () => c<number>("Level"),
  diagnostics: () => c<{ text: string; removed: unknown; summary: unknown }>("Diagnostics"),
};

// The command-line link's state.
export interface CLIStatus {
  installed: boolean;
  packaged?: boolean;
  dir?: string;
  onPath: boolean;
  problem?: string;
}
