// The Marketplace page's texts: type labels and filters, rule colours, version order, the update
// plan's summary, and the lines a listed or opened item shows.
import type * as w from "../wire.ts";
import { siteName } from "./site.ts";

export type ItemType = "look" | "pack" | "map" | "ambient" | "integration";

export const typeLabels: Record<string, string> = {
  look: "Look",
  pack: "Rule pack",
  map: "Key map",
  ambient: "Scene",
  integration: "Integration",
};

export const typeLabel = (t: string): string => typeLabels[t] ?? t;

export const typeFilters: { type: string; label: string }[] = [
  { type: "", label: "All" },
  { type: "look", label: "Looks" },
  { type: "pack", label: "Rule packs" },
  { type: "map", label: "Key maps" },
  { type: "ambient", label: "Scenes" },
  { type: "integration", label: "Integrations" },
];

export type Sort = "popular" | "latest";
export const sorts: { sort: Sort; label: string }[] = [
  { sort: "popular", label: "Popular this week" },
  { sort: "latest", label: "Latest" },
];

const colourNames: Record<string, string> = {
  purple: "#a855f7",
  red: "#ff3b30",
  amber: "#ffb000",
  orange: "#ff7a00",
  green: "#00e676",
  blue: "#2f80ff",
  cyan: "#00e5ff",
  pink: "#ff3df2",
  white: "#f4f6f4",
  off: "#000000",
};

// The colour a shared rule's dot is drawn in: a named colour, else the text itself when it is a
// plain colour word or "#" code. Other text from an item (a url(), several values) draws no colour.
export function ruleColour(c: string): string {
  if (Object.hasOwn(colourNames, c)) return colourNames[c];
  return /^(#[0-9a-fA-F]{3,8}|[a-zA-Z]+)$/.test(c) ? c : "";
}

// Dot-separated numeric versions; a missing or unreadable part counts as 0.
export function compareVersions(a: string, b: string): number {
  const pa = a.split(".");
  const pb = b.split(".");
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = Number.parseInt(pa[i] ?? "0", 10) || 0;
    const y = Number.parseInt(pb[i] ?? "0", 10) || 0;
    if (x !== y) return Math.sign(x - y);
  }
  return 0;
}

// What a listed item's line reads of a listing's summary.
export type Summary = Pick<
  w.Summary,
  "id" | "type" | "name" | "author" | "description" | "version" | "official" | "week" | "created" | "newCreator"
>;

export type Installed = w.Installed;

// An update plan as the texts read it; a list may be missing.
export type Changes = { [K in keyof w.Changes]: w.Changes[K] extends string[] ? string[] | null : w.Changes[K] };

export type Badge = "Update" | "Installed" | "";

export function badge(version: string, record?: { version: string }): Badge {
  if (!record) return "";
  return compareVersions(record.version, version) < 0 ? "Update" : "Installed";
}

export const byline = (s: { official: boolean; author: string; newCreator?: boolean }): string =>
  (s.official ? "glintry" : `@${s.author}`) + (s.newCreator ? " · new creator" : "");

// The listed item's second line: type, author, and online its installs or creation date.
export function listLine(s: Summary, sort: Sort, offline: boolean): string {
  const parts = [typeLabel(s.type), byline(s)];
  if (!offline) parts.push(sort === "popular" ? `↑ ${s.week}` : createdDate(s.created ?? ""));
  return parts.filter(Boolean).join(" · ");
}

// A creation time as the date alone, in Australian English.
export function createdDate(created: string): string {
  const t = Date.parse(created);
  if (!created || Number.isNaN(t)) return "";
  return new Date(t).toLocaleDateString("en-AU", { day: "numeric", month: "short", year: "numeric" });
}

export function emptyText(loading: boolean, installedView: boolean): string {
  if (loading) return "Loading…";
  return installedView ? "Nothing installed from the marketplace yet." : "Nothing matches.";
}

export const installedLabel = (n: number): string => (n > 0 ? `Installed · ${n}` : "Installed");

export const offlineText = (site = siteName): string =>
  `Can't reach ${site}, so these are glintry' own items, built into the app.`;

const count = (n: number) => `${n} ${n === 1 ? "rule" : "rules"}`;
const len = (l: string[] | null | undefined) => l?.length ?? 0;

// What an update plan would do, as one sentence; "" when it changes nothing.
export function planSummary(c: Changes): string {
  const parts: string[] = [];
  if (len(c.added)) parts.push(`adds ${count(len(c.added))}`);
  if (len(c.updated)) parts.push(`updates ${count(len(c.updated))}`);
  if (len(c.kept)) parts.push(`keeps ${count(len(c.kept))} you changed`);
  if (len(c.removed)) parts.push(`removes ${count(len(c.removed))} it no longer has`);
  if (!parts.length) return "";
  const joined = parts.length === 1 ? parts[0] : `${parts.slice(0, -1).join(", ")} and ${parts.at(-1)}`;
  return `${joined[0].toUpperCase()}${joined.slice(1)}.`;
}

export const planChanges = (c: Changes): boolean => len(c.added) + len(c.updated) + len(c.removed) > 0;

// The note over an installed pack's install button: shown when the item is newer or the plan
// changes something.
export function planNote(c: Changes, newer: boolean): string {
  if (!newer && !planChanges(c)) return "";
  const summary = planSummary(c) || "Nothing to change: your rules match this version.";
  return (newer ? `From v${c.from}: ` : "Installing again: ") + summary;
}

export function installLabel(version: string, record?: { version: string }): string {
  if (!record) return "Install";
  return compareVersions(record.version, version) < 0 ? `Update to v${version}` : "Install again";
}

// What an item's texts read of it and of its rules and painted scene.
export type SharedRule = Pick<w.MarketRule, "name" | "event" | "keys" | "colour"> & Partial<Pick<w.MarketRule, "effect">>;
export type Animation = Pick<w.Animation, "cols" | "rows" | "fps"> & { frames: string[] | null };
export type Item = Pick<w.Item, "type" | "id" | "name" | "author" | "version" | "licence" | "description" | "url" | "basedOn"> & {
  rules?: SharedRule[];
  ambient?: Pick<w.MarketAmbient, "scene" | "colours"> & { animation?: Animation };
  map?: Pick<w.MarketMap, "keyboard">;
};

// An item opened from the market or a file.
export type MarketItem = w.MarketItem;

export const itemHead = (it: Item): string =>
  `${typeLabel(it.type)} · v${it.version}${it.licence ? ` · ${it.licence}` : ""}`;

export const ruleLine = (r: SharedRule): string => `${r.event} · ${r.keys} · ${r.effect || "hold"}`;

export const paintedText = (a: Animation): string =>
  `Painted: ${a.frames?.length ?? 0} frames of ${a.cols}×${a.rows} keys at ${a.fps} a second. Installing adds it to your scenes on Ambient.`;

export const sceneText = (sceneName: string, colours: boolean): string =>
  `${sceneName}${colours ? " in its own colours" : ""}. Installing adds it to your scenes on Ambient.`;

export const mapText = (keyboard: string): string =>
  `For a ${keyboard}. Installing saves it as that keyboard's map; Remove puts the old one back.`;

// What the pane says after a successful install.
export function installedText(it: Item, plan?: Changes): string {
  switch (it.type) {
    case "look":
      return "Applied. Remove puts your look back.";
    case "pack":
      return plan
        ? `Updated to v${it.version}. ${planSummary(plan) || "Nothing to change: your rules match this version."}`
        : `Added ${it.rules?.length ?? 0} rules at the top of Alerts.`;
    case "ambient":
      return "Playing now. It's in your scenes on Ambient; Remove puts the scene you had back.";
    case "map":
      return `Saved the map for ${it.map?.keyboard ?? ""}.`;
  }
  return "";
}

export const removedText = "Removed. Things are back as they were.";

export const tryTitle = (type: string): string =>
  type === "pack" ? "Each rule in turn, on your keyboard" : "On your keyboard for 10 seconds";

export const tryNote = (type: string): string =>
  type === "pack"
    ? "Playing each rule on your keyboard in turn; nothing's saved."
    : "Playing on your keyboard for 10 seconds; nothing's saved.";

export const footText =
  "Everything here is settings, rules or a map, checked like an import; nothing runs code. Share your own from Share look, Ambient, Alerts or Devices.";

export const integrationText = "Integrations install from their own page; glintry doesn't run code.";
