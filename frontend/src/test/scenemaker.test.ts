// The scene maker's core: ids, sampling stored scenes, full rows and scrolling text, the tools,
// frame moves, playback and what saving and deleting do to the settings.
import { describe, expect, it } from "vitest";
import * as sm from "../lib/logic/scenemaker.ts";

// A canvas from a picture: "#" a key with an LED, "." none.
function board(...rows: string[]): sm.Canvas {
  return { rows: rows.length, cols: rows[0].length, paintable: rows.join("").split("").map((c) => c === "#") };
}
const full = (rows: number, cols: number) => board(...Array.from({ length: rows }, () => "#".repeat(cols)));

// A frame from a picture: "." off, a digit the colour's index plus one.
const frame = (...rows: string[]): sm.Frame =>
  rows
    .join("")
    .split("")
    .map((c) => (c === "." ? -1 : Number(c) - 1));
const picture = (f: sm.Frame, c: sm.Canvas) => sm.writeFrame(f, c).split("\n");

describe("new scene ids", () => {
  const fixed = (...values: number[]) => {
    let i = 0;
    return () => values[i++ % values.length];
  };
  it.each([
    ["My scene", "my-scene-"],
    ["  Héllo, World!! ", "h-llo-world-"],
    ["!!!", "scene-"],
    ["", "scene-"],
    ["x".repeat(50), `${"x".repeat(40)}-`],
  ])("%j begins %j and ends in four base-36 characters", (name, start) => {
    const id = sm.newSceneID(name, []);
    expect(id.startsWith(start)).toBe(true);
    expect(id.slice(start.length)).toMatch(/^[0-9a-z]{4}$/);
  });

  it("never takes an id that a scene of the settings has", () => {
    // The first draw gives my-scene-0000, which is taken; the second differs.
    const id = sm.newSceneID("My scene", ["my-scene-0000"], fixed(0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5));
    expect(id).toBe("my-scene-iiii");
  });

  it("collects the ids of own and market scenes", () => {
    const a = (id: string) => ({ id }) as sm.Animation;
    expect(sm.takenIDs({ mine: [a("m1")], market: [a("k1")] })).toEqual(["m1", "k1"]);
    expect(sm.takenIDs({})).toEqual([]);
  });
});

describe("stored frames on this keyboard", () => {
  it.each([
    { name: "down", text: "1234\n5678", rows: 2, cols: 4, on: full(1, 2), want: ["13"] },
    { name: "up", text: "12", rows: 1, cols: 2, on: full(2, 4), want: ["1122", "1122"] },
    { name: "missing characters are off", text: "1", rows: 1, cols: 3, on: full(2, 3), want: ["1..", "1.."] },
    { name: "unknown characters are off", text: "1x9", rows: 1, cols: 3, on: full(1, 3), want: ["1.9"] },
  ])("samples $name", ({ text, rows, cols, on, want }) => expect(picture(sm.readFrame(text, rows, cols, on), on)).toEqual(want));

  it("opens a 6 × 14 scene on a 4 × 12 board and saves it at 4 × 12", () => {
    const line = (r: number) => Array.from({ length: 14 }, (_, c) => String(((r + c) % 9) + 1)).join("");
    const stored: sm.Animation = {
      id: "wide-ab12", name: "Wide", colours: sm.defaultColours, fps: 4, smooth: false, bounce: true,
      rows: 6, cols: 14, frames: [Array.from({ length: 6 }, (_, r) => line(r)).join("\n")],
    };
    const c = full(4, 12);
    const d = sm.draftOf(stored, c, () => "unused");
    const saved = sm.buildScene(d, c);
    expect(saved).toMatchObject({ id: "wide-ab12", rows: 4, cols: 12, fps: 4, bounce: true });
    const lines = saved.frames[0].split("\n");
    expect(lines.map((l) => l.length)).toEqual([12, 12, 12, 12]);
    // Row 1 reads line 1 (1 × 6 ÷ 4); column 5 reads position 5 (5 × 14 ÷ 12).
    expect(lines[1][5]).toBe(line(1)[5]);
    // Row 3 reads line 4; column 11 reads position 12.
    expect(lines[3][11]).toBe(line(4)[12]);
  });

  it("starts a new scene with the defaults and one empty frame", () => {
    const d = sm.draftOf(undefined, full(2, 3), () => "my-scene-abcd");
    expect(d).toEqual({ id: "my-scene-abcd", name: "My scene", colours: sm.defaultColours, fps: 6, smooth: true, bounce: false, frames: [frame("......")] });
  });

  it("names a blank scene My scene and trims the rest", () => {
    expect(sm.builtName("   ")).toBe("My scene");
    expect(sm.builtName("  Tide ")).toBe("Tide");
  });
});

describe("full rows", () => {
  it.each([
    { name: "a whole board", c: full(4, 6), want: { top: 0, height: 4 } },
    { name: "a row may start in column 1 and end one short", c: board(".####.", "######"), want: { top: 0, height: 2 } },
    { name: "a gap breaks a row", c: board("######", "##.###", "######", "######"), want: { top: 2, height: 2 } },
    { name: "the first run wins a tie", c: board("######", "#.....", "######"), want: { top: 0, height: 1 } },
    { name: "a row starting in column 2 is not full", c: board("..####"), want: { top: 0, height: 0 } },
  ])("$name", ({ c, want }) => expect(sm.fullRowBand(c)).toEqual(want));

  it.each([
    [3, "This keyboard has 3 full rows, so the text is smaller"],
    [4, "This keyboard has 4 full rows, so the text is smaller"],
    [5, "No letter is cut off by a missing key"],
  ])("%d full rows note", (height, want) => expect(sm.fullRowsNote({ top: 0, height })).toBe(want));
});

describe("scrolling text", () => {
  // Three full rows (1 to 3) between rows with keys missing at both ends.
  const threeRows = board("..##########..", "##############", "##############", "##############", "..##########..", "..##########..");

  it("puts HELLO in the three-row font on the full rows", () => {
    const frames = sm.textFrames("hello", true, threeRows);
    const width = 5 * 3 + 4;
    expect(frames).toHaveLength(width + 1 + 14);
    // At frame e = columns the text's first column sits in column 0.
    const lines = picture(frames[14], threeRows);
    expect(lines.slice(1, 4).map((l) => l.slice(0, 3))).toEqual(["1.1", "111", "1.1"]);
    expect(lines[0] + lines[4] + lines[5]).not.toContain("1");
    expect(picture(frames[0], threeRows).join("")).not.toContain("1");
  });

  it("uses the five-row font centred on the board without keeping to rows", () => {
    const frames = sm.textFrames("I", false, full(7, 3));
    const lines = picture(frames[3], full(7, 3));
    expect(lines).toEqual(["...", "111", ".1.", ".1.", ".1.", "111", "..."]);
  });

  it("makes at most 120 frames and at least one", () => {
    expect(sm.textFrames("W".repeat(30), false, full(5, 40))).toHaveLength(120);
    expect(sm.textFrames("", false, full(5, 20))).toHaveLength(21);
    expect(sm.textFrames("", false, { rows: 0, cols: 0, paintable: [] })).toHaveLength(1);
  });

  it("keeps only the 40 known characters, upper-cased, at most 24", () => {
    expect(sm.fontText("héllo wörld ♥ ~?!")).toBe("HLLO WRLD ♥ ?!");
    expect(sm.fontText("a".repeat(30))).toHaveLength(24);
  });

  it.each([
    ["M", 4, ["#...#", "##.##", "#.#.#", "#...#"]],
    ["A1", 3, [".#..##.", "###..#.", "#.#.###"]],
    ["!", 5, [".#.", ".#.", ".#.", "...", ".#."]],
  ] as const)("lays out %j in the %d-row font", (words, h, want) => expect(sm.textRows(words, h)).toEqual(want));

  it.each([
    [34, 14, 13],
    [5, 14, 4],
  ])("with %d frames on %d columns it shows frame index %d", (n, cols, want) => expect(sm.textStartFrame(n, cols)).toBe(want));

  it.each([
    ["  hi there ", "hi there scrolling"],
    ["   ", "My scene"],
  ])("names %j %j", (words, want) => expect(sm.textName(words)).toBe(want));

  it("fades through three frames of every paintable key", () => {
    const c = board("#.#");
    expect(sm.fadeFrames(c)).toEqual([frame("1.1"), frame("2.2"), frame("3.3")]);
  });
});

describe("painting", () => {
  it.each([
    { tool: "paint", value: 2, current: 2, right: false, want: "clear" },
    { tool: "paint", value: 1, current: 2, right: false, want: "paint" },
    { tool: "paint", value: -1, current: 0, right: true, want: "clear" },
    { tool: "fill", value: 2, current: 2, right: false, want: "fill" },
    { tool: "fill", value: 1, current: 2, right: true, want: "clear" },
    { tool: "pick", value: 1, current: 2, right: false, want: "pick" },
    { tool: "pick", value: 1, current: 2, right: true, want: "clear" },
  ] as const)("$tool on $value with $current (right: $right) does $want", ({ tool, value, current, right, want }) =>
    expect(sm.pressAction(tool, value, current, right)).toBe(want),
  );

  const c = board("####", "#..#");
  const f = frame("11.2", "1..1");

  it.each([
    { name: "paint", i: 2, action: "paint", want: "1132", colour: 2, tool: "paint" },
    { name: "clear", i: 0, action: "clear", want: ".1.2", colour: 2, tool: "paint" },
    { name: "fill replaces the pressed colour only", i: 0, action: "fill", want: "33.2" + "3..3", colour: 2, tool: "fill" },
    { name: "fill of off fills the off keys", i: 2, action: "fill", want: "1132" + "1..1", colour: 2, tool: "fill" },
    { name: "pick takes the colour and goes back to paint", i: 3, action: "pick", want: "11.2", colour: 1, tool: "paint" },
    { name: "pick on an off key changes nothing", i: 2, action: "pick", want: "11.2", colour: 2, tool: "pick" },
    { name: "a key without an LED ignores the press", i: 5, action: "paint", want: "11.2" + "1..1", colour: 2, tool: "paint" },
  ] as const)("$name", ({ i, action, want, colour, tool }) => {
    const before = action === "pick" ? "pick" : action === "fill" ? "fill" : "paint";
    const r = sm.act(c, f, i, action, 2, before);
    expect(picture(r.frame, c).join("").slice(0, want.length)).toBe(want);
    expect([r.colour, r.tool]).toEqual([colour, tool]);
  });

  it.each([
    { d: "left", want: ["2.31", "..54"] },
    { d: "right", want: ["312.", "54.."] },
    { d: "up", want: ["4..5", "...."] },
    { d: "down", want: ["....", "12.3"] },
  ] as const)("moves every key $d", ({ d, want }) => {
    const g = full(2, 4);
    expect(picture(sm.shift(frame("12.3", "4..5"), g, d), g)).toEqual(want);
  });

  it.each([
    ["paint", "Click or drag over keys to paint. Click a painted key again, or right-click it, to clear it."],
    ["fill", "Click a key to fill every key of its colour."],
    ["pick", "Click a key to take its colour."],
  ] as const)("the %s hint", (tool, want) => expect(sm.toolHint(tool)).toBe(want));
});

describe("playback", () => {
  it.each([
    [1, false, [0]],
    [2, true, [0, 1]],
    [3, false, [0, 1, 2]],
    [3, true, [0, 1, 2, 1]],
    [4, true, [0, 1, 2, 3, 2, 1]],
  ])("%d frames, back and forth %s, play %j", (n, bounce, want) => expect(sm.playOrder(n, bounce)).toEqual(want));

  it("plays two frames back and forth as 0, 1, 0, 1", () => {
    expect([0, 1, 2, 3].map((s) => sm.shownAt(s, 1, 2, true).frame)).toEqual([0, 1, 0, 1]);
  });

  it("takes the position from the seconds and the frame rate", () => {
    expect(sm.shownAt(1.25, 6, 3, true)).toEqual({ frame: 1, next: 0, mix: 0.5 });
  });

  it("fades cells that change toward the next frame, off counting as black", () => {
    const frames = [frame("1.2"), frame("..2")];
    const colours = ["#ffffff", "#102030"];
    const s = { frame: 0, next: 1, mix: 0.5 };
    expect(sm.playedColours(frames, colours, s, true)).toEqual(["#808080", "#000000", "#102030"]);
    expect(sm.playedColours(frames, colours, s, false)).toEqual(["#ffffff", "#000000", "#102030"]);
  });

  it("shows the previous frame faintly under off keys, the last one before the first", () => {
    const frames = [frame("1.."), frame(".2."), frame("..3")];
    expect(sm.ghostCells(frames, 0)).toEqual(frame("1.3").map((v, i) => (i === 0 ? -1 : v)));
    expect(sm.ghostCells(frames, 1)).toEqual(frame("1.."));
    expect(sm.ghostCells([frame("1..")], 0)).toBeUndefined();
  });
});

describe("saving, the live view and deleting", () => {
  const scene = (id: string, name = id): sm.Animation => ({
    id, name, colours: ["#ffffff"], fps: 6, smooth: true, bounce: false, rows: 1, cols: 1, frames: ["1"],
  });
  const settings = { plays: "music", theme: "dark", ambient: { scene: "mine:a", brightness: 80, mine: [scene("a"), scene("b")] } };

  it("puts the scene last among the own scenes in place of its namesake, chosen and playing", () => {
    const s = sm.savedSettings(settings, scene("a", "Again"));
    expect(s.plays).toBe("ambient");
    expect(s.theme).toBe("dark");
    expect(s.ambient).toMatchObject({ scene: "mine:a", brightness: 80 });
    expect((s.ambient.mine as sm.Animation[]).map((m) => m.name)).toEqual(["b", "Again"]);
    expect(settings.ambient.mine.map((m) => m.name)).toEqual(["a", "b"]);
  });

  it("plays only the current frame while not playing", () => {
    const d = { ...sm.draftOf(undefined, full(1, 2), () => "n-0000"), frames: [frame("1."), frame(".1")] };
    expect(sm.buildScene(d, full(1, 2), 1).frames).toEqual([".1"]);
    expect(sm.buildScene(d, full(1, 2)).frames).toEqual(["1.", ".1"]);
  });

  it.each([
    { name: "the chosen scene gives way to the rain", id: "a", scene: "rain", left: ["b"] },
    { name: "another scene stays chosen", id: "b", scene: "mine:a", left: ["a"] },
  ])("deleting: $name", ({ id, scene: want, left }) => {
    const s = sm.deletedSettings(settings, id);
    expect(s.ambient.scene).toBe(want);
    expect((s.ambient.mine as sm.Animation[]).map((m) => m.id)).toEqual(left);
  });

  it.each([
    [{ rows: 2, cols: 3 }, 15],
    [{ rows: 16, cols: 32 }, 1],
    [{ rows: 6, cols: 23 }, 3],
  ])("a %j thumbnail cell is %d pixels", (size, want) => expect(sm.thumbCell({ ...size, paintable: [] })).toBe(want));
});
