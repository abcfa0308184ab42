// The rule vocabulary: sentences, timing texts, key summaries, key groups, templates, the
// never-shows check and the system-rule switch, over small key maps.
import { describe, expect, it } from "vitest";
import {
  ageText,
  blankRule,
  catalogue,
  durationMs,
  eventName,
  firstEvent,
  fromTemplate,
  groupLEDs,
  hiddenBy,
  isHeld,
  keySummary,
  secondsText,
  sentence,
  suggestions,
  templates,
  untilText,
  webhookEventPattern,
  type AlertRule,
  type Grid,
  type GroupId,
} from "../lib/logic/vocab.ts";
import { systemLit, toggleSystem } from "../lib/logic/systemrules.ts";
import { ruleLimit } from "../lib/logic/rules.ts";

const rule = (over: Partial<AlertRule>): AlertRule => ({
  id: "r1",
  name: "",
  on: true,
  source: "cli",
  event: "build.failed",
  keys: { "0": "#ff3b30" },
  effect: "flash",
  ...over,
});

// 3 rows × 4 columns; the cell at row 0, column 0 has no LED; two off-grid keys, one a thumb.
const grid: Grid = {
  rows: 3,
  cols: 4,
  leds: [-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
  off: [
    { led: 20, row: 2, col: 0, thumb: true },
    { led: 21, row: 1, col: 3 },
  ],
};

describe("rule sentence", () => {
  it.each([
    [
      "a GitHub rule on a branch, held until an event or an hour",
      rule({ source: "github", event: "ci.failed", branch: "main", effect: "hold", clearOn: "ci.passed", seconds: 3600 }),
      "When Workflow failed from GitHub on main, hold 1 key red until workflow passed or 1 h",
    ],
    ["a flash with its own length", rule({ keys: { "1": "#00e676", "2": "#00e676" } }), "When build.failed from this computer, flash 2 keys green"],
    ["a timed flash", rule({ seconds: 30 }), "When build.failed from this computer, flash 1 key red for 30 s"],
    [
      "several colours and a repository",
      rule({ source: "forgejo", event: "push", repo: "me/site", keys: { "1": "#ff3b30", "2": "#123456" } }),
      "When Push from Codeberg in me/site, flash 2 keys, 2 colours",
    ],
    ["an unnamed colour", rule({ source: "webhook", event: "doorbell", keys: { "5": "#123456" } }), "When doorbell from a webhook, flash 1 key"],
    [
      "a system event keeps its capitals when cleared by one",
      rule({ source: "system", event: "temperature.high", effect: "breathe", clearOn: "cpu.high temperature.normal" }),
      "When Running hot, breathe 1 key red until CPU busy or cooled down",
    ],
    ["a held rule with nothing to clear it", rule({ effect: "chase" }), "When build.failed from this computer, chase 1 key red until cleared"],
    ["a flash held by until", rule({ until: true, seconds: 900 }), "When build.failed from this computer, flash 1 key red until 15 min"],
  ])("%s", (_, r, want) => expect(sentence(r)).toBe(want));
});

describe("timing", () => {
  it.each([
    [3600, "1 h"],
    [7200, "2 h"],
    [5400, "90 min"],
    [60, "1 min"],
    [90, "90 s"],
    [0.5, "0.5 s"],
    [59, "59 s"],
  ])("%d seconds read %s", (s, want) => expect(secondsText(s)).toBe(want));

  it.each([
    ["flash", {}, false, 900],
    ["wave", { seconds: 5 }, false, 5000],
    ["hold", {}, true, null],
    ["hold", { seconds: 60 }, true, 60000],
    ["fade", { until: true }, true, null],
    ["breathe", {}, true, null],
  ] as const)("%s %j: held %s, lasts %s ms", (effect, extra, held, ms) => {
    const r = rule({ effect, ...extra });
    expect(isHeld(r)).toBe(held);
    expect(durationMs(r)).toBe(ms);
  });

  it("a rule that isn't held and has no seconds has no until text", () => expect(untilText(rule({}))).toBe(""));

  it.each([
    [0, "0 s"],
    [59_999, "59 s"],
    [60_000, "1 m"],
    [89 * 60_000, "1 h"],
    [3_599_000, "60 m"],
    [36 * 3_600_000, "2 d"],
  ])("an age of %d ms reads %s", (ms, want) => expect(ageText(ms)).toBe(want));
});

describe("key summary", () => {
  it.each([
    [{}, "0 keys"],
    [{ "1": "#a855f7" }, "1 key purple"],
    [{ "1": "#F4F6F4", "2": "#f4f6f4" }, "2 keys white"],
    [{ "1": "#a855f7", "2": "#ff3b30", "3": "#ff3b30" }, "3 keys, 2 colours"],
    [{ "1": "#010203" }, "1 key"],
  ])("%j reads %s", (keys, want) => expect(keySummary(keys)).toBe(want));
});

describe("events", () => {
  it("catalogues give display names; other names show as they are", () => {
    expect(eventName("github", "pull_request.closed")).toBe("Pull request closed unmerged");
    expect(eventName("system", "memory.normal")).toBe("Memory back to normal");
    expect(eventName("cli", "ci.failed")).toBe("ci.failed");
    expect(catalogue("github")).toHaveLength(12);
    expect(catalogue("forgejo")?.map(([e]) => e)).not.toContain("ci.running");
    expect(catalogue("forgejo")).toHaveLength(11);
    expect(catalogue("webhook")).toBeUndefined();
  });

  it("webhook suggestions put recent names first without repeats", () => {
    expect(suggestions("webhook", ["site.changed", "ping"])).toEqual(["site.changed", "ping", "deploy.done", "deploy.failed", "backup.failed", "doorbell"]);
    expect(suggestions("cli")).toContain("agent.waiting");
    expect(suggestions("github")).toEqual([]);
  });

  it.each([
    ["github", undefined, "pull_request.merged"],
    ["system", undefined, "cpu.high"],
    ["webhook", "ping", "ping"],
    ["webhook", undefined, "deploy.done"],
    ["cli", undefined, "build.passed"],
  ])("switching to %s (recent %s) starts at %s", (source, recent, want) => expect(firstEvent(source, recent)).toBe(want));

  it.each([
    ["deploy.done", true],
    ["a", true],
    ["9_x-y.z", true],
    ["a".repeat(64), true],
    ["a".repeat(65), false],
    [".deploy", false],
    ["Deploy", false],
    ["deploy done", false],
    ["", false],
    ["x/y", false],
  ])("webhook event %j matches: %s", (name, ok) => expect(webhookEventPattern.test(name)).toBe(ok));
});

describe("key groups", () => {
  it.each([
    ["all", [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21]],
    ["esc", [1]],
    ["top-row", [1, 2, 3]],
    ["home-row", [8, 9, 10, 11]],
    ["thumbs", [20]],
    ["left", [1, 4, 5, 8, 9, 20]],
    ["right", [2, 3, 6, 7, 10, 11, 21]],
  ] as [GroupId, number[]][])("%s", (id, want) => expect(groupLEDs(grid, id)).toEqual(want));

  it("without thumb keys, Thumbs is the bottom row; a short board has no home row", () => {
    const plain: Grid = { rows: 2, cols: 2, leds: [0, 1, 2, -1] };
    expect(groupLEDs(plain, "thumbs")).toEqual([2]);
    expect(groupLEDs(plain, "home-row")).toEqual([]);
  });
});

describe("templates", () => {
  const by = (title: string) => fromTemplate(templates.find((t) => t.title === title)!, grid, "abcd1234");

  it("build whole rules on the key map", () => {
    expect(templates.map((t) => t.title)).toEqual([
      "Escape red",
      "Top row amber",
      "Green wave",
      "PR merged: all purple",
      "CI failed: Escape red",
      "Memory full: top row red",
      "Deploy done: green wave",
      "Agent waiting",
    ]);
    expect(by("CI failed: Escape red")).toEqual({
      id: "abcd1234",
      name: "CI failed",
      on: true,
      source: "github",
      event: "ci.failed",
      branch: "main",
      keys: { "1": "#ff3b30" },
      effect: "hold",
      clearOn: "ci.passed",
      seconds: 3600,
    });
    expect(Object.keys(by("Green wave").keys)).toHaveLength(11);
    expect(by("Agent waiting").keys).toEqual({ "3": "#2f80ff" });
    expect(by("Memory full: top row red").seconds).toBeUndefined();
  });

  it("Escape red paints nothing when the first row has no LEDs", () => {
    const g: Grid = { rows: 2, cols: 2, leds: [-1, -1, 0, 1] };
    expect(fromTemplate(templates[0], g).keys).toEqual({});
  });

  it("new ids are 8 hex digits and differ", () => {
    const a = blankRule();
    expect(a.id).toMatch(/^[0-9a-f]{8}$/);
    expect(blankRule().id).not.toBe(a.id);
    expect(a).toMatchObject({ name: "", on: true, source: "cli", event: "", keys: {}, effect: "flash" });
  });
});

describe("never shows", () => {
  const hold = rule({ id: "h", name: "Hold it", effect: "hold", keys: { "1": "#ff3b30", "2": "#ff3b30" } });
  const flash = rule({ id: "f", keys: { "1": "#00e676" } });

  it.each([
    ["a hold above a flash on the same keys and event", [hold, flash], "h"],
    ["the event ignoring case", [hold, { ...flash, event: "Build.Failed" }], "h"],
    ["the order matters", [flash, hold], undefined],
    ["an off hider hides nothing", [{ ...hold, on: false }, flash], undefined],
    ["an off rule is not reported", [hold, { ...flash, on: false }], undefined],
    ["a flash hides nothing", [{ ...hold, effect: "flash" }, flash], undefined],
    ["a key outside the hider", [hold, { ...flash, keys: { "3": "#fff000" } }], undefined],
    ["another source", [hold, { ...flash, source: "webhook" }], undefined],
    ["a hider on a branch does not cover every branch", [{ ...hold, branch: "main" }, flash], undefined],
    ["a hider for any repository covers one", [hold, { ...flash, repo: "me/x" }], "h"],
    ["repository ignoring case", [{ ...hold, repo: "Me/X" }, { ...flash, repo: "me/x" }], "h"],
    ["the hider clears on an event the lower rule doesn't", [{ ...hold, clearOn: "build.passed" }, flash], undefined],
    ["a timed hider outlasting a flash", [{ ...hold, seconds: 60 }, flash], "h"],
    ["a timed hider shorter than the lower rule", [{ ...hold, seconds: 1 }, { ...flash, seconds: 5 }], undefined],
    ["a timed hider above an untimed held rule", [{ ...hold, seconds: 60 }, { ...flash, effect: "hold" }], undefined],
    ["a timed hider above a shorter held rule", [{ ...hold, seconds: 60 }, { ...flash, effect: "chase", seconds: 60 }], "h"],
    ["breathe hides too", [{ ...hold, effect: "breathe" }, flash], "h"],
  ] as [string, AlertRule[], string | undefined][])("%s", (_, rules, hider) => {
    expect(hiddenBy(rules).get("f")?.id).toBe(hider);
  });
});

describe("system-rule switch", () => {
  const rulesOf = (r: ReturnType<typeof toggleSystem>) => {
    if ("error" in r) throw new Error(r.error);
    return r.rules as AlertRule[];
  };

  it("switching on with no rule adds one at the top; off again keeps it, off", () => {
    const other = rule({ id: "x" });
    const on = rulesOf(toggleSystem([other], "memory.high", true, grid, "m1"));
    expect(on).toEqual([
      { id: "m1", name: "Memory nearly full", on: true, source: "system", event: "memory.high", keys: { "1": "#ff3b30", "2": "#ff3b30", "3": "#ff3b30" }, effect: "hold", clearOn: "memory.normal" },
      other,
    ]);
    expect(systemLit(on, "memory.high")).toBe(true);
    const off = rulesOf(toggleSystem(on, "memory.high", false, grid));
    expect(off.map((r) => [r.id, r.on])).toEqual([
      ["m1", false],
      ["x", true],
    ]);
    expect(systemLit(off, "memory.high")).toBe(false);
  });

  it("the added rule takes the event's names", () => {
    const [r] = rulesOf(toggleSystem([], "temperature.high", true, grid));
    expect(r).toMatchObject({ name: "Running hot", event: "temperature.high", clearOn: "temperature.normal" });
  });

  it("switches every system rule for the event and no other", () => {
    const rules = [
      rule({ id: "a", source: "system", event: "cpu.high", on: false }),
      rule({ id: "b", source: "system", event: "cpu.high", on: false }),
      rule({ id: "c", source: "cli", event: "cpu.high", on: false }),
      rule({ id: "d", source: "system", event: "memory.high", on: false }),
    ];
    expect(rulesOf(toggleSystem(rules, "cpu.high", true, grid)).map((r) => r.on)).toEqual([true, true, false, false]);
  });

  it("switching off with no rule adds nothing; adding past the limit fails", () => {
    expect(rulesOf(toggleSystem([], "cpu.high", false, grid))).toEqual([]);
    const full = Array.from({ length: ruleLimit }, (_, i) => rule({ id: String(i) }));
    expect(toggleSystem(full, "cpu.high", true, grid)).toEqual({ error: "That's more than 50 rules; there's room for 0 more." });
  });
});
