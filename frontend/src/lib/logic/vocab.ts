// The words of alert rules that several pages share: named colours, effects and their lengths,
// sources, event catalogues, key groups, templates, and the sentence and timing texts of a rule.
import type { Off, SettingsRule } from "../wire.ts";
import type { Layout } from "../api.ts";

export type SourceId = "cli" | "github" | "forgejo" | "webhook" | "system";
export type EffectId = "flash" | "pulse" | "wave" | "fade" | "sparkle" | "ripple" | "hold" | "breathe" | "chase";

// A rule as the window edits it; the JSON keys are the settings file's.
export type AlertRule = SettingsRule;

export const namedColours = [
  { name: "Purple", colour: "#a855f7" },
  { name: "Red", colour: "#ff3b30" },
  { name: "Amber", colour: "#ffb000" },
  { name: "Green", colour: "#00e676" },
  { name: "Blue", colour: "#2f80ff" },
  { name: "Cyan", colour: "#00e5ff" },
  { name: "Pink", colour: "#ff3df2" },
  { name: "White", colour: "#f4f6f4" },
] as const;

export const colourOf = (name: string): string => namedColours.find((c) => c.name === name)?.colour ?? "#ffffff";
export const colourName = (colour: string): string | undefined =>
  namedColours.find((c) => c.colour === colour.toLowerCase())?.name;

// `ms` is the effect's own length; null for an effect that holds until cleared.
export const effects: readonly { id: EffectId; name: string; ms: number | null; help: string }[] = [
  { id: "flash", name: "Flash", ms: 900, help: "On and off three times, then back to what was there" },
  { id: "pulse", name: "Pulse", ms: 3000, help: "Fades up and down three times" },
  { id: "wave", name: "Wave", ms: 1500, help: "Sweeps left to right across the painted keys" },
  { id: "fade", name: "Fade", ms: 3000, help: "Lights up, then fades away" },
  { id: "sparkle", name: "Sparkle", ms: 3000, help: "The painted keys twinkle at random" },
  { id: "ripple", name: "Ripple", ms: 1500, help: "Rings spread over the whole board from each painted key" },
  { id: "hold", name: "Hold", ms: null, help: "Stays lit until it clears" },
  { id: "breathe", name: "Breathe", ms: null, help: "Glows up and down slowly until it clears, never dark" },
  { id: "chase", name: "Chase", ms: null, help: "A light runs along the painted keys until it clears, as for something running" },
];

export const effectOf = (id: string) => effects.find((e) => e.id === id);
export const effectName = (id: string): string => effectOf(id)?.name ?? id;
export const holdsByItself = (effect: string): boolean => effectOf(effect)?.ms === null;

export const sources: readonly { id: SourceId; label: string; phrase: string }[] = [
  { id: "cli", label: "This computer", phrase: " from this computer" },
  { id: "github", label: "GitHub", phrase: " from GitHub" },
  { id: "forgejo", label: "Codeberg", phrase: " from Codeberg" },
  { id: "webhook", label: "Any webhook", phrase: " from a webhook" },
  { id: "system", label: "System", phrase: "" },
];

export const sourceOf = (id: string) => sources.find((s) => s.id === id);
export const sourceLabel = (id: string): string => sourceOf(id)?.label ?? id;
// Sources reached through a web-hook service, which must be connected to fire.
export const isService = (id: string): boolean => id === "github" || id === "forgejo" || id === "webhook";

type Entry = readonly [event: string, name: string];

const forge: Entry[] = [
  ["pull_request.merged", "Pull request merged"],
  ["pull_request.opened", "Pull request opened"],
  ["pull_request.closed", "Pull request closed unmerged"],
  ["pull_request.review_requested", "Review requested"],
  ["review.approved", "Review approved"],
  ["review.changes_requested", "Changes requested"],
  ["ci.running", "Workflow running"],
  ["ci.passed", "Workflow passed"],
  ["ci.failed", "Workflow failed"],
  ["push", "Push"],
  ["release.published", "Release published"],
  ["issue.opened", "Issue opened"],
];

export const systemEvents = ["cpu.high", "memory.high", "temperature.high"] as const;

export const catalogues: Partial<Record<SourceId, readonly Entry[]>> = {
  github: forge,
  forgejo: forge.filter(([e]) => e !== "ci.running"),
  system: [
    ["cpu.high", "CPU busy"],
    ["cpu.normal", "CPU back to normal"],
    ["memory.high", "Memory nearly full"],
    ["memory.normal", "Memory back to normal"],
    ["temperature.high", "Running hot"],
    ["temperature.normal", "Cooled down"],
  ],
};

export const catalogue = (source: string): readonly Entry[] | undefined => catalogues[source as SourceId];

// An event's name as people read it: its catalogue name, else the event itself.
export const eventName = (source: string, event: string): string =>
  catalogue(source)?.find(([e]) => e === event)?.[1] ?? event;

const cliSuggestions = [
  "build.running",
  "build.passed",
  "build.failed",
  "test.failed",
  "deploy.done",
  "agent.working",
  "agent.waiting",
  "agent.done",
];
const webhookSuggestions = ["deploy.done", "deploy.failed", "backup.failed", "site.changed", "doorbell"];

// Names offered for a source without a catalogue; `recent` are webhook event names seen lately.
export function suggestions(source: string, recent: readonly string[] = []): string[] {
  if (source === "cli") return cliSuggestions;
  if (source === "webhook") return [...new Set([...recent, ...webhookSuggestions])];
  return [];
}

export const webhookEventPattern = /^[a-z0-9][a-z0-9._-]{0,63}$/;

// The event a rule takes when its source changes to `source`.
export function firstEvent(source: string, recentWebhook?: string): string {
  const cat = catalogue(source);
  if (cat) return cat[0][0];
  if (source === "webhook") return recentWebhook ?? "deploy.done";
  return "build.passed";
}

// ----- timing

export const isHeld = (r: Pick<AlertRule, "effect" | "until">): boolean => holdsByItself(r.effect) || !!r.until;

// Milliseconds the rule plays, or null for a rule held until cleared.
export function durationMs(r: Pick<AlertRule, "effect" | "until" | "seconds">): number | null {
  if (r.seconds) return r.seconds * 1000;
  if (isHeld(r)) return null;
  return effectOf(r.effect)?.ms ?? null;
}

export function secondsText(s: number): string {
  if (s >= 3600 && s % 3600 === 0) return `${s / 3600} h`;
  if (s >= 60 && s % 60 === 0) return `${s / 60} min`;
  return `${s} s`;
}

export const effectLengthText = (ms: number): string => `${ms / 1000} s`;

function lowerFirst(name: string): string {
  if (/^[A-Z]{2}/.test(name)) return name;
  return name.charAt(0).toLowerCase() + name.slice(1);
}

export const clearEvents = (r: Pick<AlertRule, "clearOn">): string[] => (r.clearOn ?? "").split(/\s+/).filter(Boolean);

export function untilText(r: AlertRule): string {
  if (!isHeld(r)) return r.seconds ? `for ${secondsText(r.seconds)}` : "";
  const parts = clearEvents(r).map((e) => lowerFirst(eventName(r.source, e)));
  if (r.seconds) parts.push(secondsText(r.seconds));
  return parts.length ? `until ${parts.join(" or ")}` : "until cleared";
}

// ----- keys and sentences

export function keySummary(keys: Record<string, string>): string {
  const colours = Object.values(keys);
  const n = colours.length;
  const count = n === 1 ? "1 key" : `${n} keys`;
  const distinct = new Set(colours.map((c) => c.toLowerCase()));
  if (distinct.size === 1) {
    const name = colourName([...distinct][0]);
    return name ? `${count} ${name.toLowerCase()}` : count;
  }
  return distinct.size > 1 ? `${count}, ${distinct.size} colours` : count;
}

export const keyCount = (n: number): string => (n === 1 ? "1 key" : `${n} keys`);

export function sentence(r: AlertRule): string {
  let s = `When ${eventName(r.source, r.event)}${sourceOf(r.source)?.phrase ?? ""}`;
  if (r.repo) s += ` in ${r.repo}`;
  if (r.branch) s += ` on ${r.branch}`;
  s += `, ${effectName(r.effect).toLowerCase()} ${keySummary(r.keys)}`;
  const until = untilText(r);
  return until ? `${s} ${until}` : s;
}

export const ruleTitle = (r: Pick<AlertRule, "name" | "event">): string => r.name || r.event;

// For each rule that can never show, the rule above it that hides it.
export function hiddenBy(rules: readonly AlertRule[]): Map<string, AlertRule> {
  const out = new Map<string, AlertRule>();
  rules.forEach((r, i) => {
    if (!r.on || !Object.keys(r.keys).length) return;
    const hider = rules.slice(0, i).find((e) => hides(e, r));
    if (hider) out.set(r.id, hider);
  });
  return out;
}

function hides(e: AlertRule, r: AlertRule): boolean {
  if (!e.on || (e.effect !== "hold" && e.effect !== "breathe")) return false;
  if (e.source !== r.source || e.event.toLowerCase() !== r.event.toLowerCase()) return false;
  if (e.repo && e.repo.toLowerCase() !== (r.repo ?? "").toLowerCase()) return false;
  if (e.branch && e.branch !== (r.branch ?? "")) return false;
  if (!Object.keys(r.keys).every((led) => led in e.keys)) return false;
  const rClears = clearEvents(r);
  if (!clearEvents(e).every((c) => rClears.includes(c))) return false;
  if (!e.seconds) return true;
  if (isHeld(r)) return !!r.seconds && r.seconds <= e.seconds;
  const d = durationMs(r);
  return d !== null && d <= e.seconds * 1000;
}

// ----- key groups

export type OffKey = Off;

export type Grid = Pick<Layout, "rows" | "cols" | "leds"> & { off?: OffKey[] };

// The key grid of the keyboard's layout; empty until the layout is known.
export const gridOf = (l: Layout | undefined): Grid =>
  l ? { rows: l.rows, cols: l.cols, leds: l.leds, off: l.off } : { rows: 0, cols: 0, leds: [] };

export const keyGroups = [
  { id: "all", name: "All" },
  { id: "esc", name: "Esc" },
  { id: "top-row", name: "Top row" },
  { id: "home-row", name: "Home row" },
  { id: "thumbs", name: "Thumbs" },
  { id: "left", name: "Left" },
  { id: "right", name: "Right" },
] as const;

export type GroupId = (typeof keyGroups)[number]["id"];

export function rowLEDs(g: Grid, row: number): number[] {
  if (row < 0 || row >= g.rows) return [];
  return g.leds.slice(row * g.cols, (row + 1) * g.cols).filter((l) => l >= 0);
}

export const gridLEDs = (g: Grid): number[] => g.leds.filter((l) => l >= 0);

function columnLEDs(g: Grid, test: (col: number) => boolean): number[] {
  const out: number[] = [];
  g.leds.forEach((l, i) => l >= 0 && test(i % g.cols) && out.push(l));
  for (const o of g.off ?? []) if (test(o.col)) out.push(o.led);
  return out;
}

export function groupLEDs(g: Grid, id: GroupId): number[] {
  const half = Math.floor(g.cols / 2);
  switch (id) {
    case "all":
      return [...gridLEDs(g), ...(g.off ?? []).map((o) => o.led)];
    case "esc":
      return rowLEDs(g, 0).slice(0, 1);
    case "top-row":
      return rowLEDs(g, 0);
    case "home-row":
      return rowLEDs(g, 2);
    case "thumbs": {
      const thumbs = (g.off ?? []).filter((o) => o.thumb).map((o) => o.led);
      return thumbs.length ? thumbs : rowLEDs(g, g.rows - 1);
    }
    case "left":
      return columnLEDs(g, (c) => c < half);
    case "right":
      return columnLEDs(g, (c) => c >= half);
  }
}

// ----- templates and new rules

type KeysOf = "esc" | "top-row" | "every" | "top-last";

interface Template {
  title: string;
  source: SourceId;
  name: string;
  event: string;
  keys: KeysOf;
  colour: string;
  effect: EffectId;
  clearOn?: string;
  seconds?: number;
  branch?: string;
}

export const templates: readonly Template[] = [
  { title: "Escape red", source: "cli", name: "Escape red", event: "build.failed", keys: "esc", colour: "Red", effect: "hold", clearOn: "build.passed", seconds: 1800 },
  { title: "Top row amber", source: "cli", name: "Top row amber", event: "build.running", keys: "top-row", colour: "Amber", effect: "chase", clearOn: "build.passed", seconds: 900 },
  { title: "Green wave", source: "cli", name: "Green wave", event: "build.passed", keys: "every", colour: "Green", effect: "wave" },
  { title: "PR merged: all purple", source: "github", name: "PR merged", event: "pull_request.merged", keys: "every", colour: "Purple", effect: "pulse" },
  { title: "CI failed: Escape red", source: "github", name: "CI failed", event: "ci.failed", branch: "main", keys: "esc", colour: "Red", effect: "hold", clearOn: "ci.passed", seconds: 3600 },
  { title: "Memory full: top row red", source: "system", name: "Memory full", event: "memory.high", keys: "top-row", colour: "Red", effect: "hold", clearOn: "memory.normal" },
  { title: "Deploy done: green wave", source: "webhook", name: "Deploy done", event: "deploy.done", keys: "every", colour: "Green", effect: "wave" },
  { title: "Agent waiting", source: "cli", name: "Agent waiting", event: "agent.waiting", keys: "top-last", colour: "Blue", effect: "hold", clearOn: "agent.working agent.done", seconds: 3600 },
];

function templateLEDs(g: Grid, keys: KeysOf): number[] {
  if (keys === "every") return gridLEDs(g);
  const top = rowLEDs(g, 0);
  if (keys === "top-row") return top;
  return keys === "esc" ? top.slice(0, 1) : top.slice(-1);
}

export const paint = (leds: readonly number[], colour: string): Record<string, string> =>
  Object.fromEntries(leds.map((l) => [String(l), colour]));

export function newId(): string {
  return crypto.randomUUID().slice(0, 8);
}

export function fromTemplate(t: Template, g: Grid, id = newId()): AlertRule {
  const r: AlertRule = {
    id,
    name: t.name,
    on: true,
    source: t.source,
    event: t.event,
    keys: paint(templateLEDs(g, t.keys), colourOf(t.colour)),
    effect: t.effect,
  };
  if (t.branch) r.branch = t.branch;
  if (t.clearOn) r.clearOn = t.clearOn;
  if (t.seconds) r.seconds = t.seconds;
  return r;
}

export const blankRule = (id = newId(), source: SourceId = "cli"): AlertRule => ({
  id,
  name: "",
  on: true,
  source,
  event: "",
  keys: {},
  effect: "flash",
});

// ----- ages

// The time between two instants as the Alerts page writes it.
export function ageText(ms: number): string {
  const s = Math.max(0, ms / 1000);
  if (s < 60) return `${Math.floor(s)} s`;
  if (s < 3600) return `${Math.round(s / 60)} m`;
  if (s < 86400) return `${Math.round(s / 3600)} h`;
  return `${Math.round(s / 86400)} d`;
}

// ----- texts shared with the Connections page

// The command that sends an event from this computer.
export function sendCommand(event: string, repo = ""): string {
  const m = /^(.+)\.(running|passed|failed)$/.exec(event);
  if (m) {
    const name = m[1];
    const flag = name === "build" ? "" : `-name ${name} `;
    const cmd = name === "build" || name === "test" ? "make test" : `./${name}.sh`;
    return `glintry-pro run ${flag}-- ${cmd}`;
  }
  return `glintry-pro alert ${repo ? `-repo ${repo} ` : ""}${event}`;
}

export interface ServiceState {
  kind: string;
  state: string;
  pinged?: string;
}

// A web-hook service's state as one line.
export function serviceStateText(s: ServiceState): string {
  if (s.state === "gone") return "Address forgotten · reconnect";
  if (s.state === "offline") return "Can't reach the relay · retrying";
  if (s.state === "connecting") return "Connecting…";
  if (s.pinged) return "Connected";
  return s.kind === "webhook" ? "Waiting for a first delivery" : `Waiting for ${sourceLabel(s.kind)}'s first delivery`;
}
