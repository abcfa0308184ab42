// The rule editor's changes to a rule: source, effect, timing and clearing events, and the rule
// as it is saved.
import { clearEvents, eventName, firstEvent, holdsByItself, isHeld, type AlertRule, type EffectId } from "./vocab.ts";

export function withSource(r: AlertRule, source: string, recentWebhook?: string): AlertRule {
  const { repo: _r, branch: _b, clearOn: _c, ...rest } = r;
  return { ...rest, source, event: firstEvent(source, recentWebhook) };
}

// A held rule stays held when its effect no longer holds by itself; a rule that wasn't held drops
// its seconds when it starts holding.
export function withEffect(r: AlertRule, effect: EffectId): AlertRule {
  const held = isHeld(r);
  const next: AlertRule = { ...r, effect };
  if (held && !holdsByItself(effect)) next.until = true;
  if (!held && holdsByItself(effect)) delete next.seconds;
  return next;
}

// "Once" or "Until cleared" for an effect that doesn't hold by itself.
export function withUntil(r: AlertRule, until: boolean): AlertRule {
  const { seconds: _s, until: _u, ...rest } = r;
  const next: AlertRule = { ...rest };
  if (until) next.until = true;
  else delete next.clearOn;
  return next;
}

export function withSeconds(r: AlertRule, seconds: number): AlertRule {
  const { seconds: _s, ...rest } = r;
  return seconds > 0 ? { ...rest, seconds } : rest;
}

function withClears(r: AlertRule, list: string[]): AlertRule {
  const { clearOn: _c, ...rest } = r;
  return list.length ? { ...rest, clearOn: list.join(" ") } : rest;
}

// Adds the blank-separated names not yet listed.
export function addClears(r: AlertRule, text: string): AlertRule {
  const list = clearEvents(r);
  for (const e of text.split(/\s+/).filter(Boolean)) if (!list.includes(e)) list.push(e);
  return withClears(r, list);
}

export const removeClear = (r: AlertRule, event: string): AlertRule => withClears(r, clearEvents(r).filter((e) => e !== event));

// The timing choices: held rules hold at most so long; others play for so long.
export const heldChoices = [
  { label: "Never", seconds: 0 },
  { label: "15 min", seconds: 900 },
  { label: "30 min", seconds: 1800 },
  { label: "1 h", seconds: 3600 },
] as const;

export const onceChoices = [
  { label: "Its own", seconds: 0 },
  { label: "5 s", seconds: 5 },
  { label: "30 s", seconds: 30 },
  { label: "1 min", seconds: 60 },
] as const;

// A custom time: whole minutes from 1 to 1440 for a held rule, seconds in halves from 0.5 to a day
// for others; out-of-range values are brought inside.
export function customSeconds(held: boolean, value: number): number {
  if (!Number.isFinite(value)) return held ? 60 : 0.5;
  if (held) return Math.min(1440, Math.max(1, Math.round(value))) * 60;
  return Math.min(86400, Math.max(0.5, Math.round(value * 2) / 2));
}

// The rule handed to the shell: event and name without surrounding blanks, an empty name taking
// the event's display name.
export function saved(r: AlertRule): AlertRule {
  const event = r.event.trim();
  return { ...r, event, name: r.name.trim() || eventName(r.source, event) };
}

// Whether two rules differ, whatever the order of their fields and keys.
export function differs(a: AlertRule, b: AlertRule): boolean {
  const norm = (r: AlertRule) =>
    JSON.stringify(
      Object.entries({ ...r, keys: Object.fromEntries(Object.entries(r.keys).sort()) })
        .filter(([, v]) => v !== undefined)
        .sort(([x], [y]) => (x < y ? -1 : 1)),
    );
  return norm(a) !== norm(b);
}
