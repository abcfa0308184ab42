// The Event log's logic: filters and search, column texts, matching rules, the panel's action and
// the GitHub link; and the agent key's rules.
import { describe, expect, it } from "vitest";
import type { Layout, Rule } from "../lib/api.ts";
import { agentRuleList, firstTab, startingPicks, stateLine, type AgentStatus } from "../lib/logic/agents.ts";
import { githubLink, isNew, matches, panelAction, resultText, rulesToPlay, shown, sourcesOf, whenText, whereText, type LogEvent } from "../lib/logic/eventlog.ts";

process.env.TZ = "Australia/Sydney";

const ev = (over: Partial<LogEvent>): LogEvent => ({ source: "github", name: "ci.failed", rules: [], at: "2026-12-17T09:00:00+11:00", ...over });
const rule = (over: Partial<Rule>): Rule => ({ id: "r", name: "CI failed", on: true, source: "github", event: "ci.failed", keys: { "3": "#ff3b30" }, effect: "hold", ...over });

describe("filters", () => {
  const events = [
    ev({ name: "ci.failed", rules: ["CI failed"], repo: "me/app", branch: "main" }),
    ev({ name: "push", missed: "off", repo: "Other/Lib" }),
    ev({ source: "cli", name: "build.passed" }),
    ev({ source: "webhook", name: "doorbell", missed: "focus" }),
  ];
  it.each([
    { filter: "all", source: "", q: "", want: ["ci.failed", "push", "build.passed", "doorbell"] },
    { filter: "missed", source: "", q: "", want: ["push", "doorbell"] },
    { filter: "no-rule", source: "", q: "", want: ["build.passed"] },
    { filter: "all", source: "github", q: "", want: ["ci.failed", "push"] },
    { filter: "all", source: "", q: "WORKFLOW", want: ["ci.failed"] },
    { filter: "all", source: "", q: "other/lib", want: ["push"] },
    { filter: "all", source: "", q: "main", want: ["ci.failed"] },
    { filter: "all", source: "", q: "ci failed", want: ["ci.failed"] },
    { filter: "missed", source: "cli", q: "", want: [] },
  ] as const)("$filter / $source / $q", ({ filter, source, q, want }) => {
    expect(shown(events, filter, source, q).map((e) => e.name)).toEqual(want);
  });
  it("lists each source once, sorted", () => expect(sourcesOf(events)).toEqual(["cli", "github", "webhook"]));
});

describe("columns", () => {
  const now = Date.parse("2026-12-17T15:00:00+11:00");
  it.each([
    ["2026-12-17T14:59:30+11:00", "just now"],
    ["2026-12-17T14:40:10+11:00", "19 m ago"],
    ["2026-12-17T09:05:00+11:00", "Today 09:05"],
    ["2026-12-16T23:30:00+11:00", "Wed 23:30"],
  ])("%s is %j", (at, want) => expect(whenText(at, now)).toBe(want));

  it.each([
    [{ repo: "me/app", branch: "main", number: 42 }, "me/app on main #42"],
    [{ branch: "dev" }, "on dev"],
    [{}, "–"],
  ])("where %j → %j", (over, want) => expect(whereText(ev(over))).toBe(want));

  it.each([
    [{ missed: "off" }, "Missed · lights off"],
    [{ missed: "focus" }, "Missed · focus"],
    [{ rules: ["A", "B"] }, "A, B"],
    [{}, "No rule"],
  ])("result %j → %j", (over, want) => expect(resultText(ev(over))).toBe(want));

  it("marks only missed events newer than the seen time", () => {
    const seen = Date.parse("2026-12-17T08:00:00+11:00");
    expect(isNew(ev({ missed: "off" }), seen)).toBe(true);
    expect(isNew(ev({ missed: "off", at: "2026-12-17T07:00:00+11:00" }), seen)).toBe(false);
    expect(isNew(ev({}), seen)).toBe(false);
  });
});

describe("rules for an event", () => {
  const e = ev({ repo: "Me/App", branch: "main" });
  it.each([
    [{}, true],
    [{ event: "CI.FAILED", repo: "me/app" }, true],
    [{ branch: "main" }, true],
    [{ on: false }, false],
    [{ source: "forgejo" }, false],
    [{ repo: "me/other" }, false],
    [{ branch: "Main" }, false],
  ])("rule %j matches: %s", (over, want) => expect(matches(rule(over), e)).toBe(want));

  it("plays the played rules still present, else those that match now", () => {
    const rules = [rule({ id: "1", name: "Other" }), rule({ id: "2" })];
    expect(rulesToPlay(ev({ rules: ["CI failed", "Gone"] }), rules).map((r) => r.id)).toEqual(["2"]);
    expect(rulesToPlay(ev({ rules: ["Gone"] }), rules).map((r) => r.id)).toEqual(["1", "2"]);
  });

  it.each([
    { why: "a played rule", e: ev({ rules: ["CI failed"] }), rules: [rule({})], want: "play" },
    { why: "a rule matches now", e: ev({ missed: "focus" }), rules: [rule({})], want: "play" },
    { why: "catalogue event, no rule", e: ev({ name: "push" }), rules: [rule({})], want: "make" },
    { why: "outside the catalogue", e: ev({ name: "ping" }), rules: [], want: undefined },
    { why: "source without a catalogue", e: ev({ source: "webhook", name: "doorbell" }), rules: [], want: "make" },
  ])("panel offers $want for $why", ({ e, rules, want }) => expect(panelAction(e, rules)).toBe(want));
});

describe("GitHub link", () => {
  it.each([
    [{ repo: "me/app", number: 7 }, "https://github.com/me/app/issues/7"],
    [{ repo: "me/app" }, "https://github.com/me/app"],
    [{ repo: "me/a?b#c/../x" }, "https://github.com/me/a%3Fb%23c/%2E%2E/x"],
    [{ repo: "noslash" }, undefined],
    [{ source: "forgejo", repo: "me/app" }, undefined],
  ])("%j → %s", (over, want) => expect(githubLink(ev(over))).toBe(want));
});

describe("coding agents", () => {
  const agent = (id: string, found: boolean, setUp: boolean): AgentStatus => ({ id, name: id, file: "", snippet: "", sends: [], found, setUp });
  it.each([
    [[agent("a", true, false), agent("b", true, true)], "b"],
    [[agent("a", false, false), agent("b", true, false)], "b"],
    [[agent("a", false, false), agent("b", false, false)], "a"],
    [[], undefined],
  ])("first tab of %j", (list, want) => expect(firstTab(list)).toBe(want));

  it.each([
    [agent("Claude Code", true, true), "Claude Code is set up"],
    [agent("Codex", true, false), "Codex is on this computer"],
    [agent("Gemini", false, false), "Gemini isn't on this computer"],
  ])("%j", (a, want) => expect(stateLine(a)).toBe(want));

  const layout: Layout = { name: "t", source: "", rows: 2, cols: 3, leds: [0, 1, -1, 3, 4, 5] };
  it("starts on the top row's last LED with every state ticked when there are no agent rules", () => {
    const s = startingPicks([rule({})], layout);
    expect(s.key).toBe(1);
    expect(s.picks).toEqual({ working: { on: true, colour: "#ffb000" }, waiting: { on: true, colour: "#2f80ff" }, done: { on: true, colour: "#00e676" } });
  });

  it("starts from the existing agent rules", () => {
    const s = startingPicks([rule({ id: "agent-waiting", keys: { "4": "#ff3df2" } })], layout);
    expect(s.key).toBe(4);
    expect(s.picks.waiting).toEqual({ on: true, colour: "#ff3df2" });
    expect(s.picks.working.on).toBe(false);
  });

  it("saving with only Done ticked drops the other states' rules and keeps the rest after", () => {
    const rules = [rule({ id: "x" }), rule({ id: "agent-working" }), rule({ id: "agent-waiting" }), rule({ id: "y" })];
    const picks = { working: { on: false, colour: "#ffb000" }, waiting: { on: false, colour: "#2f80ff" }, done: { on: true, colour: "#a855f7" } };
    const out = agentRuleList(rules, 5, picks);
    expect(out.map((r) => r.id)).toEqual(["agent-done", "x", "y"]);
    expect(out[0]).toEqual({
      id: "agent-done", name: "Agent done", on: true, source: "cli", event: "agent.done",
      keys: { "5": "#a855f7" }, effect: "hold", clearOn: "agent.working", seconds: 600,
    });
  });
});
