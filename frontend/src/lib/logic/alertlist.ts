// The Alerts page's list: rows (consecutive coding-agent rules form one), their reordering, the
// line under each name, when each last lit the keys, and the text under the preview.
import type { Received } from "../api.ts";
import { ageText, effectName, eventName, ruleTitle, untilText, type AlertRule } from "./vocab.ts";

export type Row = { kind: "rule"; rule: AlertRule } | { kind: "agents"; rules: AlertRule[] };

export const isAgentRule = (r: AlertRule): boolean => r.id.startsWith("agent-");

export function rows(rules: readonly AlertRule[]): Row[] {
  const out: Row[] = [];
  for (const r of rules) {
    const last = out.at(-1);
    if (isAgentRule(r) && last?.kind === "agents") last.rules.push(r);
    else out.push(isAgentRule(r) ? { kind: "agents", rules: [r] } : { kind: "rule", rule: r });
  }
  return out;
}

const rulesOf = (row: Row): AlertRule[] => (row.kind === "rule" ? [row.rule] : row.rules);

// The rules with row `from` moved to where row `to` is; a group moves whole.
export function moveRow(rules: readonly AlertRule[], from: number, to: number): AlertRule[] {
  const list = rows(rules);
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return [...rules];
  const [row] = list.splice(from, 1);
  list.splice(to, 0, row);
  return list.flatMap(rulesOf);
}

// The source's label in a row, followed by " · "; nothing for this computer.
const rowSource: Record<string, string> = { github: "GitHub", forgejo: "Codeberg", webhook: "Webhook", system: "System" };
export const rowSourceText = (source: string): string => (rowSource[source] ? `${rowSource[source]} · ` : "");

// The parts after "When ": the event (set in a fixed-width face for cli and webhook), the branch,
// and the effect with its until text.
export function rowWhen(r: AlertRule): { event: string; code: boolean; rest: string } {
  const until = untilText(r);
  return {
    event: eventName(r.source, r.event),
    code: r.source === "cli" || r.source === "webhook",
    rest: `${r.branch ? ` on ${r.branch}` : ""} · ${effectName(r.effect)}${until ? ` ${until}` : ""}`,
  };
}

// The newest history event (newest first) that the rule played in and that was not missed.
export const lastLit = (r: AlertRule, events: readonly Received[]): Received | undefined =>
  events.find((e) => !e.missed && (e.rules ?? []).includes(ruleTitle(r)));

export const historyLimit = 100;

export const withEvent = (events: readonly Received[], e: Received): Received[] => [e, ...events].slice(0, historyLimit);

// The line under the preview.
export function underPreview(playing: readonly string[], events: readonly Received[], now: number): string {
  if (playing.length) return `Playing ${playing.join(", ")}`;
  const e = events[0];
  if (!e) return "Rules play on top of the equaliser; keys they leave dark keep the bars or your layout.";
  const played = e.rules?.length ? e.rules.join(", ") : "no rule";
  return `Last: ${e.name}, ${ageText(now - Date.parse(e.at))} ago · ${played}`;
}
