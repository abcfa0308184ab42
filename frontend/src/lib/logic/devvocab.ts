// The rule words the Developer pages show: named colours, effects, source labels, event catalogues,
// durations and until texts, and the key groups starters paint.
import type { Layout, Rule } from "../api.ts";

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

export type ColourName = (typeof namedColours)[number]["name"];

export const colourOf = (name: string): string => namedColours.find((c) => c.name.toLowerCase() === name.toLowerCase())?.colour ?? "#ffffff";
export const colourName = (colour: string): string | undefined => namedColours.find((c) => c.colour === colour.toLowerCase())?.name;

export const effects = [
  { id: "flash", name: "Flash", ms: 900 },
  { id: "pulse", name: "Pulse", ms: 3000 },
  { id: "wave", name: "Wave", ms: 1500 },
  { id: "fade", name: "Fade", ms: 3000 },
  { id: "sparkle", name: "Sparkle", ms: 3000 },
  { id: "ripple", name: "Ripple", ms: 1500 },
  { id: "hold", name: "Hold", ms: 0 },
  { id: "breathe", name: "Breathe", ms: 0 },
  { id: "chase", name: "Chase", ms: 0 },
] as const;

export const effectName = (id: string): string => effects.find((e) => e.id === id)?.name ?? id;
const holding = new Set(["hold", "breathe", "chase"]);

export const sourceLabels: Record<string, string> = {
  cli: "This computer",
  github: "GitHub",
  forgejo: "Codeberg",
  webhook: "Any webhook",
  system: "System",
};

const github: [string, string][] = [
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

export const catalogues: Record<string, [string, string][]> = {
  github,
  forgejo: github.filter(([e]) => e !== "ci.running"),
  system: [
    ["cpu.high", "CPU busy"],
    ["cpu.normal", "CPU back to normal"],
    ["memory.high", "Memory nearly full"],
    ["memory.normal", "Memory back to normal"],
    ["temperature.high", "Running hot"],
    ["temperature.normal", "Cooled down"],
  ],
};

export const inCatalogue = (source: string, event: string): boolean => !!catalogues[source]?.some(([e]) => e === event);

export const displayName = (source: string, event: string): string => catalogues[source]?.find(([e]) => e === event)?.[1] ?? event;

export function durationText(seconds: number): string {
  if (seconds >= 3600 && seconds % 3600 === 0) return `${seconds / 3600} h`;
  if (seconds >= 60 && seconds % 60 === 0) return `${seconds / 60} min`;
  return `${seconds} s`;
}

export const isHeld = (r: { effect: string; until?: boolean }): boolean => holding.has(r.effect) || !!r.until;

// A display name as it stands inside a sentence: lower-case first letter unless it opens with two capitals.
const inSentence = (s: string) => (/^[A-Z]{2}/.test(s) ? s : s.charAt(0).toLowerCase() + s.slice(1));

export function untilText(r: { source: string; effect: string; until?: boolean; clearOn?: string; seconds?: number }): string {
  if (!isHeld(r)) return r.seconds ? `for ${durationText(r.seconds)}` : "";
  const parts = (r.clearOn ?? "").split(/\s+/).filter(Boolean).map((e) => inSentence(displayName(r.source, e)));
  if (r.seconds) parts.push(durationText(r.seconds));
  return parts.length ? `until ${parts.join(" or ")}` : "until cleared";
}

export type KeyGroup = "esc" | "top-row" | "top-right" | "all";

export const keyGroupWords: Record<KeyGroup, string> = { esc: "Escape", "top-row": "Top row", "top-right": "Top-right key", all: "Every key" };

// The LEDs of a key group on a key map: rows of LEDs, -1 for a cell without one.
export function groupLEDs(layout: Layout | undefined, group: KeyGroup): number[] {
  if (!layout || !layout.cols) return [];
  const top = layout.leds.slice(0, layout.cols).filter((l) => l >= 0);
  if (group === "esc") return top.slice(0, 1);
  if (group === "top-right") return top.slice(-1);
  if (group === "top-row") return top;
  return layout.leds.filter((l) => l >= 0);
}

export const paint = (leds: number[], colour: string): Record<string, string> => Object.fromEntries(leds.map((l) => [String(l), colour]));

// A new rule id: the first 8 characters of a random UUID.
export const newRuleId = (): string => crypto.randomUUID().slice(0, 8);

export type { Rule };

const phrases: Record<string, string> = { cli: " from this computer", github: " from GitHub", forgejo: " from Codeberg", webhook: " from a webhook" };

export function keySummary(keys: Record<string, string>): string {
  const colours = [...new Set(Object.values(keys).map((c) => c.toLowerCase()))];
  const n = Object.keys(keys).length;
  const count = n === 1 ? "1 key" : `${n} keys`;
  if (colours.length === 1) {
    const name = colourName(colours[0]);
    return name ? `${count} ${name.toLowerCase()}` : count;
  }
  return colours.length > 1 ? `${count}, ${colours.length} colours` : count;
}

// The plain-English sentence of a rule.
export function ruleSentence(r: Rule): string {
  const source = String(r.source ?? "");
  const until = untilText({ source, effect: String(r.effect), until: !!r.until, clearOn: r.clearOn as string | undefined, seconds: r.seconds as number | undefined });
  return (
    `When ${displayName(source, r.event)}${phrases[source] ?? ""}` +
    (r.repo ? ` in ${r.repo}` : "") +
    (r.branch ? ` on ${r.branch}` : "") +
    `, ${effectName(String(r.effect)).toLowerCase()} ${keySummary((r.keys ?? {}) as Record<string, string>)}` +
    (until ? ` ${until}` : "")
  );
}
