// The mode pages' numbers and choices: entries held in bounds, times, the focus view, the typing
// meter and target, the system readings, and the ambient block's scenes, items and copies.
import { describe, expect, it } from "vitest";
import type { InstalledItem as MarketItem } from "../lib/logic/scenes.ts";
import * as m from "../lib/logic/modes.ts";
import type { Animation } from "../lib/logic/scenemaker.ts";

describe("number entries", () => {
  it.each([
    { name: "work 0 saves 1", text: "0", min: 1, max: 180, want: 1 },
    { name: "work 500 saves 180", text: "500", min: 1, max: 180, want: 180 },
    { name: "a break of 0 is allowed", text: "0", min: 0, max: 60, want: 0 },
    { name: "rounded", text: "12.6", min: 1, max: 180, want: 13 },
    { name: "negative held at the bottom", text: "-5", min: 0, max: 100, want: 0 },
    { name: "a temperature over 120", text: "150", min: 0, max: 120, want: 120 },
    { name: "countdown minutes", text: "2000", min: 1, max: 1440, want: 1440 },
    { name: "unreadable", text: "abc", min: 1, max: 180, want: undefined },
    { name: "empty", text: "  ", min: 1, max: 180, want: undefined },
  ])("$name", ({ text, min, max, want }) => expect(m.boundedEntry(text, min, max)).toBe(want));
});

describe("times", () => {
  it.each([
    [0, "0:00"],
    [59.2, "1:00"],
    [61, "1:01"],
    [1500, "25:00"],
    [-3, "0:00"],
  ])("%d seconds read %s", (s, want) => expect(m.clock(s)).toBe(want));

  it.each([
    { name: "stopped shows the work length", f: undefined, want: { time: "25:00", progress: 0, state: "Ready" } },
    { name: "an empty phase is ready", f: { phase: "", remaining: 0, length: 0 }, want: { time: "25:00", progress: 0, state: "Ready" } },
    { name: "work", f: { phase: "work", remaining: 450, length: 1500 }, want: { time: "7:30", progress: 0.7, state: "Focusing" } },
    { name: "break", f: { phase: "break", remaining: 300, length: 300 }, want: { time: "5:00", progress: 0, state: "On a break" } },
    { name: "no length", f: { phase: "work", remaining: 10, length: 0 }, want: { time: "0:10", progress: 0, state: "Focusing" } },
  ])("focus: $name", ({ f, want }) => expect(m.focusView(f, 25)).toEqual(want));
});

describe("typing", () => {
  it.each([
    [20, -1, 20],
    [30, -1, 20],
    [200, 1, 200],
    [195, 1, 200],
    [60, 1, 70],
  ] as const)("target %d moved %d is %d", (t, dir, want) => expect(m.stepTarget(t, dir)).toBe(want));

  it.each([
    [30, 60, 0.5],
    [90, 60, 1],
    [0, 60, 0],
    [10, 0, 0],
  ])("now %d against %d fills %d", (now, target, want) => expect(m.meter(now, target)).toBe(want));

  it("writes presses with Australian thousands separators", () => expect(m.thousands(1234567)).toBe("1,234,567"));
});

describe("system readings", () => {
  it.each([
    [[], 0],
    [[0.5, 1, 0, 0.5], 0.5],
  ])("mean of %j is %d", (cores, want) => expect(m.meanLoad(cores)).toBe(want));
  it.each([
    [0, "—"],
    [54.6, "55 °C"],
  ])("temperature %d reads %s", (t, want) => expect(m.temperatureText(t)).toBe(want));
  it("writes whole percents", () => expect(m.percent(0.456)).toBe("46%"));
  it.each([
    ["music", "Equaliser"],
    ["cpu", "CPU cores"],
    ["ambient", "Ambient"],
    ["typing", "Typing"],
  ])("mode %s is called %s", (id, want) => expect(m.modeName(id)).toBe(want));
});

describe("ambient", () => {
  const block = (over: Partial<m.AmbientBlock> = {}): m.AmbientBlock => ({ scene: "aurora", brightness: 80, speed: 100, whenQuiet: false, ...over });
  const painted = (id: string, name = "Tide"): Animation => ({
    id, name, colours: ["#00e5ff"], fps: 8, smooth: true, bounce: false, rows: 1, cols: 2, frames: ["1.", ".1", "11"],
  });
  const item = (over: Partial<MarketItem> = {}): MarketItem => ({
    id: "sunset-look", name: "Sunset glow", type: "ambient", author: "ada",
    set: { plays: "ambient", "ambient.scene": "lava", "ambient.item": "sunset-look", "ambient.colours": ["#ff0000"], "ambient.brightness": 70 },
    ...over,
  });

  it.each([
    { name: "the same scene keeps its colours", scene: "aurora", colours: ["#123456"] },
    { name: "another scene clears them", scene: "rain", colours: undefined },
  ])("choosing: $name", ({ scene, colours }) => {
    const a = m.chooseScene(block({ colours: ["#123456"], item: "x" }), scene);
    expect(a.scene).toBe(scene);
    expect(a.colours).toEqual(colours);
    expect(a.item).toBeUndefined();
  });

  it("applies an installed item's scene, colours and brightness, keeping the rest", () => {
    const a = m.applyItem(block({ speed: 150, whenQuiet: true, colours: ["#000000"] }), item());
    expect(a).toEqual({ scene: "lava", colours: ["#ff0000"], brightness: 70, speed: 150, whenQuiet: true, item: "sunset-look" });
    const none = m.applyItem(block({ colours: ["#000000"] }), item({ set: { "ambient.scene": "lava" } }));
    expect(none.colours).toBeUndefined();
  });

  it.each([
    { name: "matches its recorded settings", a: block({ scene: "lava", colours: ["#ff0000"], brightness: 70, item: "sunset-look" }), want: true },
    { name: "not once a colour changed", a: block({ scene: "lava", colours: ["#00ff00"], brightness: 70, item: "sunset-look" }), want: false },
    { name: "not once the brightness changed", a: block({ scene: "lava", colours: ["#ff0000"], brightness: 75, item: "sunset-look" }), want: false },
    { name: "not without the item set", a: block({ scene: "lava", colours: ["#ff0000"], brightness: 70 }), want: false },
  ])("an installed item is applied: $name", ({ a, want }) => expect(m.appliedItem(a, [item()]) !== undefined).toBe(want));

  it("copies a painted market scene under a new id and chooses it", () => {
    const long = "x".repeat(45);
    const a = m.copyScene(block({ scene: `market:${long}`, item: long, market: [painted(long, "n".repeat(60))] }), painted(long, "n".repeat(60)), 1_766_000_000_123);
    const copy = a.mine![0];
    expect(copy.id).toMatch(new RegExp(`^${"x".repeat(40)}-[0-9a-z]{6}$`));
    expect(copy.name).toBe(`${"n".repeat(55)} copy`);
    expect(copy.from).toBe(long);
    expect(copy.frames).toEqual(["1.", ".1", "11"]);
    expect(a.scene).toBe(`mine:${copy.id}`);
    expect(a.item).toBeUndefined();
  });

  it.each([
    { name: "own", a: block({ scene: "mine:t", mine: [painted("t")] }), want: "t" },
    { name: "market", a: block({ scene: "market:t", market: [painted("t")] }), want: "t" },
    { name: "an own reference never looks in the market", a: block({ scene: "mine:t", market: [painted("t")] }), want: undefined },
    { name: "built in", a: block(), want: undefined },
  ])("painted scene: $name", ({ a, want }) => expect(m.paintedScene(a)?.id).toBe(want));

  const lava: m.SceneInfo = { id: "lava", name: "Lava", clock: false, about: "Slow blobs rise", colours: [{ role: "Glow", default: "#ff4000" }, { role: "Deep", default: "#400000" }] };

  it("shows each role's custom colour or its default, and changes one into a full list", () => {
    expect(m.roleColours(lava, ["#111111"])).toEqual(["#111111", "#400000"]);
    expect(m.setRoleColour(lava, undefined, 1, "#222222")).toEqual(["#ff4000", "#222222"]);
  });

  it.each([
    { name: "a built-in scene", o: { plays: "ambient", a: block({ scene: "lava" }) }, want: "Lava: Slow blobs rise. The alert rules and Focus still show on top." },
    { name: "an item", o: { plays: "ambient", a: block({ scene: "lava" }), item: item() }, want: "Sunset glow, Lava in its own colours: Slow blobs rise. The alert rules and Focus still show on top." },
    { name: "a painted scene", o: { plays: "ambient", a: block({ scene: "mine:t", mine: [painted("t")] }) }, want: "Tide: painted, 3 frames at 8 a second. The alert rules and Focus still show on top." },
    { name: "over silence", o: { plays: "music", a: block({ whenQuiet: true }) }, want: "It plays whenever the music stops." },
    { name: "another mode", o: { plays: "cpu", a: block({ whenQuiet: true }) }, want: "Play it to loop a scene or clock in place of CPU cores; no events, no sound." },
  ])("strip: $name", ({ o, want }) => expect(m.ambientStrip({ whenQuiet: o.a.whenQuiet, scenes: [lava], ...o })).toBe(want));
});
