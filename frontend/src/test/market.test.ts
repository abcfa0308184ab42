// The Marketplace's texts: version order and badges, the update plan's sentence and note, listed
// and opened items' lines, and the outcome of each install.
import { describe, expect, it } from "vitest";
import {
  badge, compareVersions, emptyText, installedLabel, installedText, installLabel, itemHead, listLine, offlineText,
  paintedText, planNote, planSummary, ruleColour, ruleLine, type Changes, type Item, type Summary,
} from "../lib/logic/market.ts";

const plan = (added = 0, updated = 0, kept = 0, removed = 0, from = "1.0"): Changes => {
  const names = (n: number, p: string) => Array.from({ length: n }, (_, i) => `${p}${i}`);
  return { from, to: "1.1", added: names(added, "a"), updated: names(updated, "u"), kept: names(kept, "k"), removed: names(removed, "r") };
};

describe("versions", () => {
  it.each([
    ["1.0", "1.1", -1],
    ["1.10", "1.9", 1],
    ["1", "1.0.0", 0],
    ["2.0", "1.99.99", 1],
    ["1.0.1", "1.0", 1],
    ["", "0", 0],
    ["1.x", "1.0", 0],
  ])("%s against %s is %i", (a, b, want) => expect(compareVersions(a, b)).toBe(want));

  it.each([
    { listed: "1.1", record: undefined, badge: "", button: "Install" },
    { listed: "1.1", record: { version: "1.0" }, badge: "Update", button: "Update to v1.1" },
    { listed: "1.1", record: { version: "1.1" }, badge: "Installed", button: "Install again" },
    { listed: "1.0", record: { version: "1.2" }, badge: "Installed", button: "Install again" },
  ])("listed $listed, installed $record.version: $badge, $button", ({ listed, record, badge: b, button }) => {
    expect(badge(listed, record)).toBe(b);
    expect(installLabel(listed, record)).toBe(button);
  });
});

describe("update plan", () => {
  it.each([
    [plan(), ""],
    [plan(1), "Adds 1 rule."],
    [plan(2, 1), "Adds 2 rules and updates 1 rule."],
    [plan(0, 0, 1), "Keeps 1 rule you changed."],
    [plan(1, 2, 3, 1), "Adds 1 rule, updates 2 rules, keeps 3 rules you changed and removes 1 rule it no longer has."],
    [plan(0, 3, 0, 2), "Updates 3 rules and removes 2 rules it no longer has."],
  ])("%j reads %j", (c, want) => expect(planSummary(c)).toBe(want));

  it("reads lists the service leaves out as empty", () => {
    expect(planSummary({ from: "1", to: "1", added: null, updated: null, kept: null, removed: null })).toBe("");
  });

  it.each([
    { c: plan(1), newer: true, want: "From v1.0: Adds 1 rule." },
    { c: plan(0, 0, 2), newer: true, want: "From v1.0: Keeps 2 rules you changed." },
    { c: plan(), newer: true, want: "From v1.0: Nothing to change: your rules match this version." },
    { c: plan(0, 1), newer: false, want: "Installing again: Updates 1 rule." },
    // Only kept rules and the same version: nothing to say.
    { c: plan(0, 0, 2), newer: false, want: "" },
    { c: plan(), newer: false, want: "" },
  ])("newer $newer: $want", ({ c, newer, want }) => expect(planNote(c, newer)).toBe(want));
});

describe("items", () => {
  const summary = (s: Partial<Summary>): Summary => ({
    id: "x", type: "look", name: "X", author: "ann", description: "", version: "1.0", official: false, week: 12,
    created: "2026-03-04T10:00:00Z", newCreator: false, ...s,
  });

  it.each([
    { s: summary({}), sort: "popular", offline: false, want: "Look · @ann · ↑ 12" },
    { s: summary({ official: true, type: "pack" }), sort: "popular", offline: false, want: "Rule pack · glintry · ↑ 12" },
    { s: summary({ newCreator: true, type: "ambient" }), sort: "latest", offline: false, want: "Scene · @ann · new creator · 4 Mar 2026" },
    { s: summary({ official: true, type: "map", week: 0, created: "" }), sort: "popular", offline: true, want: "Key map · glintry" },
    { s: summary({ type: "integration" }), sort: "latest", offline: true, want: "Integration · @ann" },
  ] as const)("$want", ({ s, sort, offline, want }) => expect(listLine(s, sort, offline)).toBe(want));

  it.each([
    { loading: true, installed: false, want: "Loading…" },
    { loading: false, installed: true, want: "Nothing installed from the marketplace yet." },
    { loading: false, installed: false, want: "Nothing matches." },
  ])("an empty list reads $want", ({ loading, installed, want }) => expect(emptyText(loading, installed)).toBe(want));

  it("names the count of installed items only when there are some", () => {
    expect(installedLabel(0)).toBe("Installed");
    expect(installedLabel(3)).toBe("Installed · 3");
  });

  it("says where it couldn't reach", () =>
    expect(offlineText("example.test")).toBe("Can't reach example.test, so these are glintry' own items, built into the app."));

  it.each([
    ["red", "#ff3b30"],
    ["off", "#000000"],
    ["white", "#f4f6f4"],
    ["#123456", "#123456"],
    ["toString", "toString"],
    ["teal", "teal"],
    ["url(https://example.test/t.png)", ""],
    ["red; background: blue", ""],
  ])("rule colour %s draws %s", (c, want) => expect(ruleColour(c)).toBe(want));

  it("writes a rule's event, keys and effect, hold when absent", () => {
    expect(ruleLine({ name: "n", event: "push", keys: "F1-F4", colour: "red", effect: "pulse" })).toBe("push · F1-F4 · pulse");
    expect(ruleLine({ name: "n", event: "push", keys: "all", colour: "red" })).toBe("push · all · hold");
  });

  const item = (i: Partial<Item>): Item => ({ type: "pack", id: "p", name: "P", author: "a", version: "1.1", ...i });

  it("heads an item with its type, version and licence", () => {
    expect(itemHead(item({}))).toBe("Rule pack · v1.1");
    expect(itemHead(item({ type: "look", licence: "CC0-1.0" }))).toBe("Look · v1.1 · CC0-1.0");
  });

  it("describes a painted scene", () =>
    expect(paintedText({ frames: ["..", "11", ".."], cols: 14, rows: 5, fps: 8 })).toBe(
      "Painted: 3 frames of 14×5 keys at 8 a second. Installing adds it to your scenes on Ambient.",
    ));

  const rules = [{ name: "a", event: "e", keys: "all", colour: "red" }, { name: "b", event: "e", keys: "all", colour: "red" }];
  it.each([
    { i: item({ type: "look" }), plan: undefined, want: "Applied. Remove puts your look back." },
    { i: item({ rules }), plan: undefined, want: "Added 2 rules at the top of Alerts." },
    { i: item({ rules }), plan: plan(1, 1), want: "Updated to v1.1. Adds 1 rule and updates 1 rule." },
    { i: item({ type: "ambient" }), plan: undefined, want: "Playing now. It's in your scenes on Ambient; Remove puts the scene you had back." },
    { i: item({ type: "map", map: { keyboard: "Moonlander" } }), plan: undefined, want: "Saved the map for Moonlander." },
  ])("installing says $want", ({ i, plan: c, want }) => expect(installedText(i, c)).toBe(want));
});
