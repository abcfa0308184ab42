// The Event log's rows: filters and search, the texts of each column, the rules that match an event
// and the link to a GitHub repository.
import type { Received, Rule } from "../api.ts";
import { catalogue, eventName, sourceLabel } from "./vocab.ts";

export { sourceLabel };

export interface LogEvent extends Received {
  repo?: string;
  branch?: string;
  number?: number;
}

export type Filter = "all" | "missed" | "no-rule";

const lower = (s: unknown) => String(s ?? "").toLowerCase();

export function shown(events: readonly LogEvent[], filter: Filter, source: string, search: string): LogEvent[] {
  const q = search.trim().toLowerCase();
  return events.filter((e) => {
    if (filter === "missed" && !e.missed) return false;
    if (filter === "no-rule" && (e.missed || e.rules.length)) return false;
    if (source && e.source !== source) return false;
    if (!q) return true;
    return [e.name, eventName(e.source, e.name), e.repo, e.branch, ...e.rules].some((t) => lower(t).includes(q));
  });
}

export const sourcesOf = (events: readonly LogEvent[]): string[] => [...new Set(events.map((e) => e.source))].sort();

const two = (n: number) => String(n).padStart(2, "0");

export function whenText(at: string, now: number): string {
  const t = new Date(at);
  const ago = now - t.getTime();
  if (ago < 60_000) return "just now";
  if (ago < 3_600_000) return `${Math.floor(ago / 60_000)} m ago`;
  const time = `${two(t.getHours())}:${two(t.getMinutes())}`;
  if (t.toDateString() === new Date(now).toDateString()) return `Today ${time}`;
  return `${t.toLocaleDateString("en-AU", { weekday: "short" })} ${time}`;
}

export const isNew = (e: LogEvent, seen: number): boolean => !!e.missed && Date.parse(e.at) > seen;

export function whereText(e: LogEvent): string {
  const parts = [e.repo, e.branch && `on ${e.branch}`, e.number && `#${e.number}`].filter(Boolean);
  return parts.length ? parts.join(" ") : "–";
}

export function resultText(e: LogEvent): string {
  if (e.missed) return `Missed · ${e.missed === "off" ? "lights off" : "focus"}`;
  return e.rules.length ? e.rules.join(", ") : "No rule";
}

// The colour of the result's dot: the first colour of the first played rule.
export function resultColour(e: LogEvent, rules: readonly Rule[]): string | undefined {
  if (e.missed || !e.rules.length) return undefined;
  const r = rules.find((x) => x.name === e.rules[0]);
  return Object.values(r?.keys ?? {})[0];
}

export const matches = (r: Rule, e: LogEvent): boolean =>
  !!r.on &&
  r.source === e.source &&
  lower(r.event) === lower(e.name) &&
  (!r.repo || lower(r.repo) === lower(e.repo)) &&
  (!r.branch || r.branch === (e.branch ?? ""));

export const matchingRules = <R extends Rule>(rules: readonly R[], e: LogEvent): R[] => rules.filter((r) => matches(r, e));

// The repository's page on GitHub, each path segment encoded: the name arrives from outside.
export function githubLink(e: LogEvent): string | undefined {
  if (e.source !== "github" || !e.repo?.includes("/")) return undefined;
  // Dot segments too, which a browser would otherwise resolve to another page.
  const segment = (s: string) => (/^\.+$/.test(s) ? s.replaceAll(".", "%2E") : encodeURIComponent(s));
  const path = e.repo.split("/").map(segment).join("/");
  return `https://github.com/${path}${e.number ? `/issues/${e.number}` : ""}`;
}

// What the side panel offers.
export function panelAction(e: LogEvent, rules: readonly Rule[]): "play" | "make" | undefined {
  const played = e.rules.length > 0 && e.rules.some((n) => rules.some((r) => r.name === n));
  if (played || matchingRules(rules, e).length) return "play";
  const cat = catalogue(e.source);
  if (!cat || cat.some(([x]) => x === e.name)) return "make";
  return undefined;
}

// The rules "Play again" tries: the played rules still present, else those that match now.
export function rulesToPlay<R extends Rule>(e: LogEvent, rules: readonly R[]): R[] {
  const played = e.rules.flatMap((n) => rules.find((r) => r.name === n) ?? []);
  return played.length ? played : matchingRules(rules, e);
}

export const knownSources = ["cli", "github", "forgejo", "webhook", "system"];

export const addEvent = <T>(list: readonly T[], e: T, keep: number): T[] => [e, ...list].slice(0, keep);
