// The switch that lights the keys for a system reading over its limit: it turns that event's system
// rules on or off, adding one made from the memory template when there is none to turn on.
import { addRules, type Added } from "./rules.ts";
import { eventName, fromTemplate, templates, type AlertRule, type Grid } from "./vocab.ts";

export type SystemEvent = "cpu.high" | "memory.high" | "temperature.high";

export const systemRulesFor = (rules: readonly AlertRule[], event: string): AlertRule[] =>
  rules.filter((r) => r.source === "system" && r.event === event);

// Whether the keys light for the event: any of its system rules is on.
export const systemLit = (rules: readonly AlertRule[], event: string): boolean =>
  systemRulesFor(rules, event).some((r) => r.on);

// The rule the switch adds for an event that has none.
export function systemRule(event: string, g: Grid, id?: string): AlertRule {
  const t = templates.find((t) => t.source === "system");
  if (!t) throw new Error("no system template");
  const r = fromTemplate(t, g, id);
  return { ...r, name: eventName("system", event), event, clearOn: event.replace(/\.high$/, ".normal") };
}

// The rules after switching the event's lights; a new rule goes first, within the rule limit.
export function toggleSystem(rules: readonly AlertRule[], event: string, on: boolean, g: Grid, id?: string): Added<AlertRule> {
  if (systemRulesFor(rules, event).length === 0) {
    if (!on) return { rules: [...rules] };
    return addRules(rules, [systemRule(event, g, id)]);
  }
  return { rules: rules.map((r) => (r.source === "system" && r.event === event ? { ...r, on } : r)) };
}
