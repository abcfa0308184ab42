// Painting a rule's keys: brushes, the gradient's mixing, the undo history and its keys, and the
// other rules that light the same event.
import { describe, expect, it } from "vitest";
import * as p from "../lib/logic/painting.ts";
import type { AlertRule, Grid } from "../lib/logic/vocab.ts";

// 2 rows × 3 columns (the cell at row 1, column 2 has no key); off-grid keys: 10 near row 1,
// column 0 and a thumb key 11 near row 1, column 2.
const grid: Grid = {
  rows: 2,
  cols: 3,
  leds: [0, 1, 2, 3, 4, -1],
  off: [
    { led: 10, row: 1, col: 0 },
    { led: 11, row: 1, col: 2, thumb: true },
  ],
};
const red = "#ff3b30";
const blue = "#2f80ff";

describe("brushes", () => {
  it.each([
    ["Key paints a key", {}, 1, "key", { "1": red }],
    ["Key clears a key of the same colour", { "1": red }, 1, "key", {}],
    ["Key repaints a key of another colour", { "1": blue }, 1, "key", { "1": red }],
    ["Row paints the key's row, skipping cells without keys", { "0": blue }, 4, "row", { "0": blue, "3": red, "4": red }],
    ["Row on an off-grid key paints its nearest row", {}, 10, "row", { "3": red, "4": red }],
    ["Erase clears", { "1": red, "2": red }, 2, "erase", { "1": red }],
    ["Erase on a dark key leaves it dark", { "1": red }, 2, "erase", { "1": red }],
  ] as [string, p.Keys, number, p.Brush, p.Keys][])("%s", (_, keys, led, brush, want) => {
    expect(p.click(keys, grid, led, red, brush)).toEqual(want);
  });

  it("dragging paints over keys of the same colour instead of clearing them", () => {
    expect(p.dragOver({ "1": red }, grid, 1, red, "key")).toEqual({ "1": red });
    expect(p.dragOver({ "1": red }, grid, 1, red, "erase")).toEqual({});
  });

  it("groups paint or clear without touching other keys", () => {
    expect(p.group({ "0": blue }, [1, 2], red, false)).toEqual({ "0": blue, "1": red, "2": red });
    expect(p.group({ "0": blue, "1": red }, [1, 2], red, true)).toEqual({ "0": blue });
  });
});

describe("gradient", () => {
  const from = "#000000";
  const to = "#ff8000";
  it.each([
    ["left to right over three columns", { "0": red, "1": red, "2": red }, "columns", { "0": "#000000", "1": "#804000", "2": "#ff8000" }],
    ["top to bottom", { "0": red, "3": red }, "rows", { "0": "#000000", "3": "#ff8000" }],
    ["equal positions stay at the from colour", { "0": red, "3": red }, "columns", { "0": "#000000", "3": "#000000" }],
    ["an off-grid key takes its nearest column", { "10": red, "2": red }, "columns", { "10": "#000000", "2": "#ff8000" }],
    // Rows 0, 1 and the thumb key's 1 + 1: the middle row sits half-way.
    ["a thumb key counts one row lower", { "0": red, "3": red, "11": red }, "rows", { "0": "#000000", "3": "#804000", "11": "#ff8000" }],
    ["a key not on the map keeps its colour", { "0": red, "2": red, "99": blue }, "columns", { "0": "#000000", "2": "#ff8000", "99": blue }],
  ] as [string, p.Keys, p.Direction, p.Keys][])("%s", (_, keys, dir, want) => {
    expect(p.gradient(keys, grid, from, to, dir)).toEqual(want);
  });
});

describe("undo", () => {
  it("undo after clearing all keys brings them back; redo clears them again", () => {
    const painted = { "1": red, "2": red };
    let u = p.remember(p.freshUndo(), painted);
    let keys: p.Keys = {};
    const back = p.undo(u, keys)!;
    expect(back.keys).toEqual(painted);
    u = back.undo;
    keys = back.keys;
    const again = p.redo(u, keys)!;
    expect(again.keys).toEqual({});
    expect(p.redo(again.undo, again.keys)).toBeUndefined();
  });

  it("a new change drops what could be redone; nothing to undo at the start", () => {
    expect(p.undo(p.freshUndo(), {})).toBeUndefined();
    let u = p.remember(p.freshUndo(), {});
    u = p.undo(u, { "1": red })!.undo;
    expect(u.future).toHaveLength(1);
    expect(p.remember(u, {}).future).toEqual([]);
  });

  it("keeps the last 100 states", () => {
    let u = p.freshUndo();
    for (let i = 0; i < 150; i++) u = p.remember(u, { [String(i)]: red });
    expect(u.past).toHaveLength(p.undoLimit);
    expect(u.past[0]).toEqual({ "50": red });
    let keys: p.Keys = {};
    let steps = 0;
    for (let r = p.undo(u, keys); r; r = p.undo(u, keys)) {
      ({ undo: u, keys } = r);
      steps++;
    }
    expect(steps).toBe(100);
    expect(keys).toEqual({ "50": red });
  });

  it.each([
    [{ key: "z", ctrlKey: true }, "undo"],
    [{ key: "z", metaKey: true }, "undo"],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, "redo"],
    [{ key: "y", metaKey: true }, "redo"],
    [{ key: "z" }, null],
    [{ key: "x", ctrlKey: true }, null],
    [{ key: "z", ctrlKey: true, typing: true }, null],
    [{ key: "y", ctrlKey: true, typing: true }, null],
  ])("%j is %s", (e, want) => {
    expect(p.undoKey({ ctrlKey: false, metaKey: false, shiftKey: false, typing: false, ...e })).toBe(want);
  });
});

describe("other rules on the event", () => {
  const r = (id: string, over: Partial<AlertRule> = {}): AlertRule => ({
    id,
    name: id.toUpperCase(),
    on: true,
    source: "cli",
    event: "build.failed",
    keys: { "1": red },
    effect: "flash",
    ...over,
  });
  const list = [r("a"), r("b", { on: false }), r("c", { keys: {} }), r("me"), r("d", { event: "Build.Failed" }), r("e", { source: "webhook" })];

  it("lists the others that are on, with keys, on the same source and event, higher or lower", () => {
    const others = p.sameEvent(list, r("me"));
    expect(others.map((o) => [o.rule.id, o.higher])).toEqual([
      ["a", true],
      ["d", false],
    ]);
    expect(p.alsoLitText(others)).toBe("Also lit on this event by A (higher, so it wins those keys), D (lower, so this rule wins them).");
    expect(p.markedKeys(others).get("1")).toEqual(["A", "D"]);
  });

  it("a new rule is above every other", () => {
    expect(p.sameEvent(list, r("new")).every((o) => !o.higher)).toBe(true);
    expect(p.sameEvent(list, r("new", { event: " " }))).toEqual([]);
  });

  it("more than two name the first two and count the rest", () => {
    const many = ["a", "b", "c", "d"].map((id) => ({ rule: r(id), higher: false }));
    expect(p.alsoLitText(many)).toBe(
      "Also lit on this event by A, B and 2 more. The higher rule wins each key; hover a dashed key to see which rules light it.",
    );
    expect(p.alsoLitText([])).toBe("");
  });
});
