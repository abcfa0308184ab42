// The Connections page's logic: starters per provider, summaries, "already added", commands,
// service states, repositories, own rules, webhook event names and samples, ages.
import { describe, expect, it } from "vitest";
import type { Layout, Received, Rule } from "../lib/api.ts";
import {
  addedRule,
  countRules,
  deliveryAge,
  ownRules,
  repositories,
  sample,
  shortAge,
  starterRule,
  startersFor,
  starterSummary,
  stateDot,
  webhookEvent,
  type ServiceStatus,
} from "../lib/logic/connections.ts";
import { serviceStateText } from "../lib/logic/vocab.ts";

// A 3 × 4 map whose top row lacks its first cell's LED.
const layout: Layout = { name: "t", source: "", rows: 3, cols: 4, leds: [-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11] };

describe("starters", () => {
  it("keeps each provider to its catalogue", () => {
    const cb = startersFor("forgejo");
    expect(cb.map((s) => s.event)).not.toContain("ci.running");
    expect(cb.find((s) => s.event === "ci.failed")?.clearOn).toBe("ci.passed");
    expect(startersFor("github").find((s) => s.event === "ci.running")?.clearOn).toBe("ci.passed ci.failed");
    expect(startersFor("github")).toHaveLength(12);
    expect(startersFor("cli").map((s) => s.name)).toEqual(["Build failed", "Building", "Build passed", "Tests failed", "Deploy failed", "Deployed"]);
    expect(startersFor("webhook")).toEqual([]);
  });

  const find = (source: string, event: string) => startersFor(source).find((s) => s.event === event)!;
  it.each([
    ["github", "ci.failed", "Escape red, hold until workflow passed or 1 h"],
    ["github", "ci.running", "Top row amber, chase until workflow passed or workflow failed or 15 min"],
    ["github", "ci.passed", "Every key green, wave"],
    ["github", "pull_request.review_requested", "Top-right key blue, breathe until review approved or changes requested or pull request merged or pull request closed unmerged or 1 h"],
    ["forgejo", "pull_request.closed", "Top-right key red, flash"],
    ["cli", "build.failed", "Escape red, hold until build.passed or 30 min"],
    ["cli", "deploy.failed", "Escape red, hold until deploy.done"],
  ])("%s %s reads %j", (source, event, want) => expect(starterSummary(find(source, event), source)).toBe(want));

  it("paints the starter's key group on the map", () => {
    const scope = { source: "github", repo: "me/app", branch: "main" };
    const keys = (event: string) => starterRule(find("github", event), scope, layout, "x").keys as Record<string, string>;
    expect(keys("ci.failed")).toEqual({ "1": "#ff3b30" });
    expect(keys("pull_request.opened")).toEqual({ "3": "#f4f6f4" });
    expect(Object.keys(keys("push"))).toEqual(["1", "2", "3"]);
    expect(Object.keys(keys("ci.passed"))).toHaveLength(11);
    expect(starterRule(find("github", "ci.failed"), scope, layout, "x")).toEqual({
      id: "x", name: "CI failed", on: true, source: "github", event: "ci.failed", repo: "me/app", branch: "main",
      keys: { "1": "#ff3b30" }, effect: "hold", clearOn: "ci.passed", seconds: 3600,
    });
    const bare = starterRule(find("cli", "build.passed"), { source: "cli", repo: "", branch: "" }, layout, "y");
    expect(bare).not.toHaveProperty("repo");
    expect(bare).not.toHaveProperty("branch");
    expect(bare).not.toHaveProperty("seconds");
  });

  const rule = (over: Partial<Rule>): Rule => ({ id: "r", name: "n", on: true, source: "github", event: "ci.failed", keys: {}, effect: "hold", ...over });
  it.each([
    { why: "same source, event, repo and branch", r: rule({ repo: "me/app", branch: "main" }), added: true },
    { why: "event and repository ignore case", r: rule({ event: "CI.Failed", repo: "Me/App", branch: "main" }), added: true },
    { why: "branch is matched exactly", r: rule({ repo: "me/app", branch: "Main" }), added: false },
    { why: "a rule for any branch", r: rule({ repo: "me/app" }), added: false },
    { why: "another repository", r: rule({ repo: "me/other", branch: "main" }), added: false },
    { why: "another source", r: rule({ source: "forgejo", repo: "me/app", branch: "main" }), added: false },
  ])("already added: $why → $added", ({ r, added }) => {
    expect(!!addedRule(find("github", "ci.failed"), { source: "github", repo: "me/app", branch: "main" }, [r])).toBe(added);
  });

  it("counts as own only rules no starter stands for", () => {
    const scope = { source: "github", repo: "me/app", branch: "main" };
    const rules = [
      rule({ id: "a", event: "ci.failed", repo: "me/app", branch: "main" }),
      rule({ id: "b", event: "ci.failed", repo: "ME/APP", branch: "dev" }),
      rule({ id: "c", event: "deploy.x", repo: "me/app" }),
      rule({ id: "agent-working", event: "deploy.y", repo: "me/app" }),
      rule({ id: "d", event: "deploy.z" }),
    ];
    expect(ownRules(rules, scope, startersFor("github")).map((r) => r.id)).toEqual(["b", "c"]);
  });
});

describe("service state", () => {
  const svc = (over: Partial<ServiceStatus>): ServiceStatus => ({ id: "1", kind: "github", url: "u", secret: "s", added: "", state: "connected", requireSecret: false, ...over });
  it.each([
    [{ state: "gone" }, "Address forgotten · reconnect", "danger"],
    [{ state: "offline" }, "Can't reach the relay · retrying", "warn"],
    [{ state: "connecting" }, "Connecting…", "warn"],
    [{ state: "connected", pinged: "2026-12-17T09:00:00+11:00" }, "Connected", "accent"],
    [{ state: "connected" }, "Waiting for GitHub's first delivery", "warn"],
    [{ state: "connected", kind: "forgejo" }, "Waiting for Codeberg's first delivery", "warn"],
    [{ state: "connected", kind: "webhook" }, "Waiting for a first delivery", "warn"],
  ] as const)("%j reads %j with a %s dot", (over, text, dot) => {
    expect(serviceStateText(svc(over))).toBe(text);
    expect(stateDot(svc(over))).toBe(dot);
  });
  it.each([[0, "no rules yet"], [1, "1 rule"], [3, "3 rules"]])("%d → %s", (n, want) => expect(countRules(n)).toBe(want));
});

describe("repositories", () => {
  const ev = (source: string, repo?: string): Received => ({ source, name: "push", rules: [], at: "", ...(repo ? { repo } : {}) }) as Received;
  it("lists history first, then rules, once each ignoring case, with rule counts", () => {
    const rules = [
      { id: "1", name: "", event: "push", source: "github", repo: "Me/App" },
      { id: "2", name: "", event: "push", source: "github", repo: "me/lib" },
      { id: "3", name: "", event: "push", source: "forgejo", repo: "me/other" },
    ] as Rule[];
    expect(repositories([ev("github", "me/app"), ev("github"), ev("cli", "x/y"), ev("github", "ME/APP")], rules, "github")).toEqual([
      { repo: "me/app", rules: 1 },
      { repo: "me/lib", rules: 1 },
    ]);
  });
});

describe("any webhook", () => {
  it.each([
    ["deploy.done", "deploy.done"],
    ["backup-failed_2", "backup-failed_2"],
    ["Deploy Done", "deploy.done"],
    [".hidden", "deploy.done"],
    ["", "deploy.done"],
    ["a".repeat(64), "a".repeat(64)],
    ["a".repeat(65), "deploy.done"],
  ])("event name %j is used as %j", (name, want) => expect(webhookEvent(name)).toBe(want));

  it.each([
    ["curl", false, ["curl -X POST https://r.example/h/abc/backup.failed"], ["Authorization"]],
    ["curl", true, ["https://r.example/h/abc/backup.failed", "Authorization: Bearer $GLINTRY_SECRET"], []],
    ["Home Assistant", false, ["glintry_backup_failed:", 'url: "https://r.example/h/abc/backup.failed"', "method: post", "automation"], ["glintry_bearer"]],
    ["Home Assistant", true, ["!secret glintry_bearer"], []],
    ["Uptime Kuma", false, ["Webhook", "https://r.example/h/abc/site.changed", "application/json", "down", "back up"], ["Bearer"]],
    ["Uptime Kuma", true, ["Bearer"], []],
    ["GitHub Actions", false, ["Tell my keyboard", "always()", "https://r.example/h/abc/deploy.${{ job.status }}"], ["GLINTRY_SECRET"]],
    ["GitHub Actions", true, ["secrets.GLINTRY_SECRET"], []],
  ] as const)("%s sample (secret required: %s)", (tab, secret, has, lacks) => {
    const text = sample(tab, "https://r.example/h/abc", "backup.failed", secret);
    for (const h of has) expect(text).toContain(h);
    for (const l of lacks) expect(text).not.toContain(l);
  });
});

describe("ages", () => {
  process.env.TZ = "Australia/Sydney";
  const now = Date.parse("2026-12-17T12:00:00+11:00");
  const at = (ms: number) => new Date(now - ms).toISOString();
  it.each([
    [30_000, "a moment ago", "now"],
    [150_000, "3 min ago", "3 min"],
    [2 * 3_600_000, "17 Dec 2026, 10:00 am", "2 h"],
    [3 * 86_400_000, "14 Dec 2026, 12:00 pm", "14/12/2026"],
  ])("%d ms ago: %s / %s", (ms, delivery, short) => {
    expect(deliveryAge(at(ms), now).replace(/\u202f/g, " ")).toBe(delivery);
    expect(shortAge(at(ms), now)).toBe(short);
  });
});
