// Adding, saving and deleting alert rules in a settings value; at most 50 rules.
import type { Rule } from "../api.ts";

export const ruleLimit = 50;

export type Added<R extends Rule = Rule> = { rules: R[] } | { error: string };

// New rules go before the existing ones, unless the result would hold more than the limit.
export function addRules<R extends Rule>(existing: readonly R[], added: readonly R[]): Added<R> {
  if (existing.length + added.length > ruleLimit) {
    const room = Math.max(0, ruleLimit - existing.length);
    return { error: `That's more than ${ruleLimit} rules; there's room for ${room} more.` };
  }
  return { rules: [...added, ...existing] };
}

// A saved rule goes first when new, else replaces the rule with its id.
export const saveRule = <R extends Rule>(rules: readonly R[], rule: R, isNew: boolean): R[] =>
  isNew ? [rule, ...rules] : rules.map((r) => (r.id === rule.id ? rule : r));

export const deleteRule = <R extends Rule>(rules: readonly R[], id: string): R[] => rules.filter((r) => r.id !== id);
