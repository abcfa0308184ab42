// Opening the rule editor from the Developer pages on a stored rule, a blank rule or one made from a
// template. The editor is a dialog over the page, so closing it returns here.
import type { Rule } from "../../lib/api.ts";
import { blankRule, fromTemplate, templates, type AlertRule, type Grid } from "../../lib/logic/vocab.ts";
import type { Shell } from "../../lib/shell.svelte.ts";

const emptyGrid: Grid = { rows: 0, cols: 0, leds: [] };
const gridOf = (shell: Shell): Grid => shell.layout ?? emptyGrid;

export const editStored = (shell: Shell, rule: Rule): void => shell.openRule({ id: rule.id });

// A blank rule with the fields given.
export const editBlank = (shell: Shell, over: Partial<AlertRule>): void => shell.openRule({ rule: { ...blankRule(), ...over } });

// A new rule from the named template, with the fields given.
export function editTemplate(shell: Shell, title: string, over: Partial<AlertRule>): void {
  const t = templates.find((x) => x.title === title) ?? templates[0];
  shell.openRule({ rule: { ...fromTemplate(t, gridOf(shell)), ...over } });
}
