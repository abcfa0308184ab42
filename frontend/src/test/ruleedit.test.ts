// The rule editor's changes to a rule and the Alerts page's list: timing, effects, sources,
// clearing events, saving, problems, rows and reordering, and the line under the preview.
import { describe, expect, it } from "vitest";
import type { Received } from "../lib/api.ts";
import * as list from "../lib/logic/alertlist.ts";
import { problem, testMs } from "../lib/logic/painting.ts";
import * as e from "../lib/logic/ruleedit.ts";
import { durationMs, sendCommand, serviceStateText, type AlertRule } from "../lib/logic/vocab.ts";

const rule = (over: Partial<AlertRule> = {}): AlertRule => ({
  id: "r",
  name: "",
  on: true,
  source: "cli",
  event: "build.failed",
  keys: { "1": "#ff3b30" },
  effect: "flash",
  ...over,
});

describe("effects and timing", () => {
  it.each([
    ["hold to flash keeps it held", rule({ effect: "hold", seconds: 60 }), "flash", rule({ until: true, seconds: 60 })],
    ["flash to hold drops the seconds", rule({ seconds: 5 }), "hold", rule({ effect: "hold" })],
    ["held flash to pulse stays held", rule({ until: true, seconds: 60 }), "pulse", rule({ effect: "pulse", until: true, seconds: 60 })],
    ["held flash to chase keeps its seconds", rule({ until: true, seconds: 60 }), "chase", rule({ effect: "chase", until: true, seconds: 60 })],
    ["flash to wave keeps the seconds", rule({ seconds: 5 }), "wave", rule({ effect: "wave", seconds: 5 })],
  ] as const)("%s", (_, r, effect, want) => expect(e.withEffect(r, effect)).toEqual(want));

  it("Once or Until cleared clears the seconds; Once clears the clearing events", () => {
    const held = e.withUntil(rule({ seconds: 5 }), true);
    expect(held).toEqual(rule({ until: true }));
    expect(e.withUntil({ ...held, clearOn: "build.passed", seconds: 60 }, false)).toEqual(rule());
  });

  it.each([
    [true, 1, 60],
    [true, 0, 60],
    [true, 2000, 86400],
    [true, 2.4, 120],
    [false, 0.2, 0.5],
    [false, 1.3, 1.5],
    [false, 90000, 86400],
    [false, NaN, 0.5],
  ])("custom: held %s, %d → %d s", (held, v, want) => expect(e.customSeconds(held, v)).toBe(want));

  it.each([
    ["flash", {}, 1100],
    ["flash", { seconds: 5 }, 5200],
    ["hold", {}, null],
    ["hold", { seconds: 60 }, null],
    ["fade", { until: true }, null],
  ] as const)("a %s test %j ends after %s ms", (effect, over, want) => {
    const r = rule({ effect, ...over });
    expect(testMs(r, durationMs(r))).toBe(want);
  });
});

describe("source and clearing events", () => {
  it("another source takes its first event and drops repository, branch and clearing events", () => {
    const r = rule({ repo: "me/x", branch: "main", clearOn: "build.passed", effect: "hold" });
    expect(e.withSource(r, "github")).toEqual(rule({ source: "github", event: "pull_request.merged", effect: "hold" }));
    expect(e.withSource(r, "webhook", "ping").event).toBe("ping");
  });

  it("adds blank-separated names once and removes one", () => {
    let r = e.addClears(rule({ clearOn: "a" }), "  b a  c ");
    expect(r.clearOn).toBe("a b c");
    r = e.removeClear(e.removeClear(e.removeClear(r, "b"), "a"), "c");
    expect("clearOn" in r).toBe(false);
  });
});

describe("saving", () => {
  it.each([
    [rule({ event: "  build.failed ", name: "  " }), { event: "build.failed", name: "build.failed" }],
    [rule({ source: "github", event: "ci.failed", name: "" }), { name: "Workflow failed" }],
    [rule({ name: " Mine " }), { name: "Mine" }],
  ])("%j saves as %j", (r, want) => expect(e.saved(r)).toMatchObject(want));

  it.each([
    [rule({ event: " " }), "Choose the event this rule waits for."],
    [rule({ keys: {} }), "Paint at least one key."],
    [rule({ event: "", keys: {} }), "Choose the event this rule waits for."],
    [rule(), ""],
  ])("%j: %j", (r, want) => expect(problem(r)).toBe(want));

  it("changes are found whatever the order of fields and keys", () => {
    const a = rule({ keys: { "1": "#ff3b30", "2": "#00e676" } });
    const b: AlertRule = { keys: { "2": "#00e676", "1": "#ff3b30" }, effect: "flash", event: "build.failed", source: "cli", on: true, name: "", id: "r" };
    expect(e.differs(a, b)).toBe(false);
    expect(e.differs(a, { ...b, seconds: undefined })).toBe(false);
    expect(e.differs(a, { ...b, name: "x" })).toBe(true);
    expect(e.differs(a, { ...b, keys: { "1": "#ff3b30" } })).toBe(true);
  });
});

describe("texts shared with the Connections page", () => {
  it.each([
    ["build.failed", "", "glintry-pro run -- make test"],
    ["test.passed", "", "glintry-pro run -name test -- make test"],
    ["deploy.running", "", "glintry-pro run -name deploy -- ./deploy.sh"],
    ["agent.waiting", "", "glintry-pro alert agent.waiting"],
    ["agent.waiting", "me/x", "glintry-pro alert -repo me/x agent.waiting"],
  ])("%s (repo %j) is sent by %s", (event, repo, want) => expect(sendCommand(event, repo)).toBe(want));

  it.each([
    [{ kind: "github", state: "gone" }, "Address forgotten · reconnect"],
    [{ kind: "github", state: "offline" }, "Can't reach the relay · retrying"],
    [{ kind: "webhook", state: "connecting" }, "Connecting…"],
    [{ kind: "forgejo", state: "connected", pinged: "2026-01-01T00:00:00Z" }, "Connected"],
    [{ kind: "forgejo", state: "connected" }, "Waiting for Codeberg's first delivery"],
    [{ kind: "webhook", state: "connected" }, "Waiting for a first delivery"],
  ])("%j reads %s", (s, want) => expect(serviceStateText(s)).toBe(want));
});

describe("the rule list", () => {
  const ids = (rs: AlertRule[]) => rs.map((r) => r.id);
  const rs = ["a", "agent-1", "agent-2", "b", "agent-3"].map((id) => rule({ id }));

  it("consecutive agent rules form one row", () => {
    expect(list.rows(rs).map((r) => (r.kind === "rule" ? r.rule.id : ids(r.rules).join("+")))).toEqual(["a", "agent-1+agent-2", "b", "agent-3"]);
  });

  it.each([
    [0, 2, ["agent-1", "agent-2", "b", "a", "agent-3"]],
    [1, 0, ["agent-1", "agent-2", "a", "b", "agent-3"]],
    [1, 2, ["a", "b", "agent-1", "agent-2", "agent-3"]],
    [2, -1, ["a", "agent-1", "agent-2", "b", "agent-3"]],
    [2, 4, ["a", "agent-1", "agent-2", "b", "agent-3"]],
  ])("row %d to %d", (from, to, want) => expect(ids(list.moveRow(rs, from, to))).toEqual(want));

  it.each([
    [rule(), "", { event: "build.failed", code: true, rest: " · Flash" }],
    [rule({ source: "github", event: "ci.failed", branch: "main", effect: "hold", clearOn: "ci.passed" }), "GitHub · ", { event: "Workflow failed", code: false, rest: " on main · Hold until workflow passed" }],
    [rule({ source: "webhook", event: "doorbell", seconds: 30 }), "Webhook · ", { event: "doorbell", code: true, rest: " · Flash for 30 s" }],
    [rule({ source: "system", event: "cpu.high", effect: "hold" }), "System · ", { event: "CPU busy", code: false, rest: " · Hold until cleared" }],
  ])("%j reads %j %j", (r, source, want) => {
    expect(list.rowSourceText(r.source)).toBe(source);
    expect(list.rowWhen(r)).toEqual(want);
  });

  const ev = (name: string, rules: string[], at: string, missed?: string): Received => ({ source: "cli", name, rules, at, missed });
  const events = [
    ev("build.failed", ["Mine"], "2026-01-01T10:00:50Z", "paused"),
    ev("build.failed", ["Mine"], "2026-01-01T10:00:30Z"),
    ev("build.failed", [], "2026-01-01T10:00:00Z"),
  ];

  it("a rule last lit the keys in the newest event it played in that was not missed", () => {
    expect(list.lastLit(rule({ name: "Mine" }), events)?.at).toBe("2026-01-01T10:00:30Z");
    expect(list.lastLit(rule({ name: "Other" }), events)).toBeUndefined();
    expect(list.lastLit(rule({ event: "build.failed", name: "" }), [ev("x", ["build.failed"], "2026-01-01T10:00:00Z")])).toBeDefined();
  });

  it.each([
    [["Mine", "Other"], events, "Playing Mine, Other"],
    [[], events, "Last: build.failed, 10 s ago · Mine"],
    [[], events.slice(2), "Last: build.failed, 1 m ago · no rule"],
    [[], [], "Rules play on top of the equaliser; keys they leave dark keep the bars or your layout."],
  ])("under the preview: %j", (playing, evs, want) => {
    expect(list.underPreview(playing, evs, Date.parse("2026-01-01T10:01:00Z"))).toBe(want);
  });

  it("keeps the newest 100 events", () => {
    let evs: Received[] = [];
    for (let i = 0; i < 120; i++) evs = list.withEvent(evs, ev(String(i), [], "2026-01-01T10:00:00Z"));
    expect(evs).toHaveLength(100);
    expect(evs[0].name).toBe("119");
  });
});
