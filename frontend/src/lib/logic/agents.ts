// The Coding agents page: the agent states, which tab shows first, the agent key and the rules it
// saves.
import type { Layout, Rule } from "../api.ts";
import type { AgentsStatus } from "../wire.ts";
import { paint, type AlertRule } from "./vocab.ts";

export type AgentStatus = AgentsStatus;

export interface AgentState {
  id: "working" | "waiting" | "done";
  event: string;
  name: string;
  help: string;
  when: string;
  colour: string;
  clearOn: string;
  seconds: number;
}

export const agentStates: AgentState[] = [
  { id: "working", event: "agent.working", name: "Working", help: "until it stops", when: "when you send it a prompt", colour: "#ffb000", clearOn: "agent.waiting agent.done", seconds: 1800 },
  { id: "waiting", event: "agent.waiting", name: "Waiting for you", help: "until you answer", when: "when it needs your answer or approval", colour: "#2f80ff", clearOn: "agent.working agent.done", seconds: 3600 },
  { id: "done", event: "agent.done", name: "Done", help: "until the next prompt", when: "when it finishes", colour: "#00e676", clearOn: "agent.working", seconds: 600 },
];

export const isAgentRule = (r: Rule): boolean => r.id.startsWith("agent-");

export function firstTab(agents: readonly AgentStatus[]): string | undefined {
  return (agents.find((a) => a.setUp) ?? agents.find((a) => a.found) ?? agents[0])?.id;
}

export function stateLine(a: AgentStatus): string {
  return a.name + (a.setUp ? " is set up" : a.found ? " is on this computer" : " isn't on this computer");
}

export interface Pick {
  on: boolean;
  colour: string;
}

// The starting choices: the key of the existing agent rules, else the top row's last LED; each state
// ticked when it has a rule or when no agent rules exist, in its rule's colour or its own.
export function startingPicks(rules: readonly Rule[], layout: Layout | undefined): { key?: number; picks: Record<string, Pick> } {
  const agentRules = rules.filter(isAgentRule);
  let key: number | undefined;
  const first = agentRules.map((r) => Object.keys(r.keys ?? {})[0]).find((k) => k !== undefined);
  if (first !== undefined) key = Number(first);
  else if (layout?.cols) key = layout.leds.slice(0, layout.cols).filter((l) => l >= 0).at(-1);
  const picks: Record<string, Pick> = {};
  for (const st of agentStates) {
    const r = agentRules.find((x) => x.id === `agent-${st.id}`);
    const colour = r ? Object.values(r.keys ?? {})[0] : undefined;
    picks[st.id] = { on: !!r || agentRules.length === 0, colour: colour ?? st.colour };
  }
  return { key, picks };
}

// The whole rule list after saving the agent key: the ticked states' rules first, then every rule
// that isn't an agent rule.
export function agentRuleList<R extends Rule>(rules: readonly R[], key: number, picks: Record<string, Pick>): (R | AlertRule)[] {
  const made: AlertRule[] = agentStates
    .filter((st) => picks[st.id]?.on)
    .map((st) => ({
      id: `agent-${st.id}`,
      name: `Agent ${st.name.toLowerCase()}`,
      on: true,
      source: "cli",
      event: st.event,
      keys: paint([key], picks[st.id].colour),
      effect: "hold",
      clearOn: st.clearOn,
      seconds: st.seconds,
    }));
  return [...made, ...rules.filter((r) => !isAgentRule(r))];
}
