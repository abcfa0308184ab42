// Opening the rule editor from the Developer pages on a blank rule or one made from a template.
import type { Rule } from "../../lib/api.ts";
import { colourOf, groupLEDs, newRuleId, paint } from "../../lib/logic/devvocab.ts";
import type { Place } from "../../lib/logic/nav.ts";
import type { Shell } from "../../lib/shell.svelte.ts";

interface Editable {
  editRule?: (rule: Rule, o: { isNew: boolean; back?: Place }) => void;
}

// Opens the editor on the rule; `back` is the place to show again when it closes.
export function openEditor(shell: Shell, rule: Rule, isNew: boolean, back?: Place): void {
  const s = shell as unknown as Editable;
  if (s.editRule) s.editRule(rule, { isNew, back });
  else shell.go({ page: "alerts" });
}

export const blankRule = (over: Partial<Rule> = {}): Rule => ({ id: newRuleId(), name: "", on: true, source: "cli", event: "", keys: {}, effect: "flash", ...over });

// The first template ("Escape red"), as the Event log's "Make a rule" starts it.
export const escapeRed = (shell: Shell, over: Partial<Rule>): Rule =>
  blankRule({ event: "build.failed", keys: paint(groupLEDs(shell.layout, "esc"), colourOf("Red")), effect: "hold", clearOn: "build.passed", seconds: 1800, ...over });

// The "Deploy done: green wave" template.
export const deployDone = (shell: Shell, over: Partial<Rule>): Rule =>
  blankRule({ name: "Deploy done", source: "webhook", event: "deploy.done", keys: paint(groupLEDs(shell.layout, "all"), colourOf("Green")), effect: "wave", ...over });
