// Find keys: shape rows with widths and gaps, the two shapes, placing and walking the LEDs, and
// the key map grid the placements make.
import { describe, expect, it } from "vitest";
import * as fk from "../lib/logic/findkeys.ts";

const widthOf = (s: fk.KeyShape, row: number) => {
  const keys = s.keys.filter((k) => k.row === row);
  const last = keys[keys.length - 1];
  return last.col + last.width;
};

describe("shape rows", () => {
  it.each([
    ["a plain label", "Esc", [{ label: "Esc", col: 0, width: 1 }]],
    ["a width after the colon", "Bksp:2", [{ label: "Bksp", col: 0, width: 2 }]],
    ["a gap takes columns but is no key", "_ A _:3 B", [{ label: "A", col: 1, width: 1 }, { label: "B", col: 5, width: 1 }]],
    ["a lone colon is a key", ": ;", [{ label: ":", col: 0, width: 1 }, { label: ";", col: 1, width: 1 }]],
    ["a leading colon is part of the label", ":2 X", [{ label: ":2", col: 0, width: 1 }, { label: "X", col: 1, width: 1 }]],
    ["the last colon holds the width", "a:b:3 c", [{ label: "a:b", col: 0, width: 3 }, { label: "c", col: 3, width: 1 }]],
    ["no number after the colon keeps the token", "Fn:x", [{ label: "Fn:x", col: 0, width: 1 }]],
    ["a backslash two columns wide", "\\:2 Del", [{ label: "\\", col: 0, width: 2 }, { label: "Del", col: 2, width: 1 }]],
    ["runs of blanks", "  A   B  ", [{ label: "A", col: 0, width: 1 }, { label: "B", col: 1, width: 1 }]],
  ])("%s", (_, row, want) => {
    expect(fk.parseRow(row, 3)).toEqual(want.map((k) => ({ ...k, row: 3 })));
  });
});

describe("shapes", () => {
  it("the standard shape's six rows stay within 22 columns without overlapping keys", () => {
    expect(fk.standard.rows).toBe(6);
    // Rows 1, 4 and 6 end in gaps (4, 1 and 1 columns).
    expect([0, 1, 2, 3, 4, 5].map((r) => widthOf(fk.standard, r))).toEqual([18, 22, 22, 21, 22, 21]);
    for (let r = 0; r < 6; r++) {
      const keys = fk.standard.keys.filter((k) => k.row === r);
      keys.slice(1).forEach((k, i) => expect(k.col).toBeGreaterThanOrEqual(keys[i].col + keys[i].width));
    }
  });

  it.each([
    ["the backslash before Del", 2, "\\", 13, 2],
    ["the backslash after the left Shift", 4, "\\", 1, 1],
    ["the space bar", 5, "Space", 3, 7],
    ["the right Shift", 4, "Shift", 12, 3],
    ["Enter", 3, "Enter", 13, 2],
    ["the keypad 4 after the gap", 3, "4", 18, 1],
    ["the keypad 0", 5, "0", 18, 2],
  ])("%s", (_, row, label, col, width) => {
    const key = fk.standard.keys.filter((k) => k.row === row && k.label === label).at(-1);
    expect(key).toMatchObject({ col, width });
  });

  it("the split shape has two halves of seven and a thumb row between gaps", () => {
    expect(fk.split).toMatchObject({ cols: 15, rows: 6 });
    expect(fk.split.keys).toHaveLength(5 * 14 + 6);
    expect(fk.split.keys.filter((k) => k.row === 0).map((k) => k.col)).toEqual([0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14]);
    expect(fk.split.keys.filter((k) => k.row === 5).map((k) => k.col)).toEqual([4, 5, 6, 8, 9, 10]);
    expect(fk.split.keys.every((k) => k.label === "" && k.width === 1)).toBe(true);
  });

  it.each([
    ["ZSA Moonlander Mark I", undefined, "split"],
    ["voyager", [], "split"],
    ["ZSA Moonlander", ["Esc", "1"], "standard"],
    ["Keychron K2", undefined, "standard"],
  ])("%s with names %j starts on the %s shape", (kb, names, want) => {
    expect(fk.startShape(kb, names).id).toBe(want);
  });
});

describe("walking the LEDs", () => {
  const at = (w: fk.Walk, led: number) => w.placed.indexOf(led);

  it("a 52-LED board is done after LED 51 is placed: nothing lit, skip does nothing", () => {
    let w = fk.startWalk(fk.split, 52);
    for (let i = 0; i < 52; i++) w = fk.place(w, i);
    expect(fk.done(w)).toBe(true);
    expect(fk.lightFor(w)).toBe(-1);
    expect(fk.prompt(w)).toBe("All 52 LEDs done: 52 placed. Save the map, or go back to fix one.");
    expect(fk.skip(w)).toBe(w);
    expect(fk.place(w, 60)).toBe(w);
  });

  it("placing an LED on a key that held another takes the other off", () => {
    let w = fk.startWalk(fk.standard, 10);
    w = fk.place(w, 5); // LED 0
    w = fk.place(w, 7); // LED 1
    w = fk.skip(w); // LED 2 skipped
    w = fk.place(w, 7); // LED 3 on LED 1's key
    expect(w.placed[7]).toBe(3);
    expect(at(w, 1)).toBe(-1);
    expect(fk.placedCount(w)).toBe(2);
    expect(w.led).toBe(4);
  });

  it("the lit LED moves off a key it was placed on before", () => {
    let w = fk.startWalk(fk.standard, 5);
    w = fk.place(w, 2);
    w = fk.back(w);
    expect(w).toMatchObject({ led: 0 });
    expect(fk.placedCount(w)).toBe(0);
    w = fk.place(fk.place(w, 9), 2);
    expect([w.placed[9], w.placed[2]]).toEqual([0, 1]);
  });

  it("back at LED 0 stays; back from the end returns to the last LED and removes its key", () => {
    const start = fk.startWalk(fk.standard, 3);
    expect(fk.back(start)).toBe(start);
    let w = fk.place(fk.place(fk.place(start, 0), 1), 2);
    w = fk.back(w);
    expect(w.led).toBe(2);
    expect(fk.lightFor(w)).toBe(2);
    expect(at(w, 2)).toBe(-1);
    expect(fk.placedCount(w)).toBe(2);
  });

  it.each([
    [0, 52, undefined, "LED 1 of 52 is lit on your keyboard."],
    [1, 3, ["Esc", "F1"], "LED 2 of 3 is lit on your keyboard (F1)."],
    [2, 3, ["Esc", "F1"], "LED 3 of 3 is lit on your keyboard."],
  ])("the prompt at LED %i of %i", (led, count, names, want) => {
    expect(fk.prompt({ led, count, placed: [] }, names)).toBe(want);
  });
});

describe("the map grid", () => {
  it("is rows by columns of -1 with each placed LED in every column its key covers", () => {
    const space = fk.standard.keys.findIndex((k) => k.label === "Space");
    const esc = 0;
    let w = fk.startWalk(fk.standard, 3);
    w = fk.place(w, space);
    w = fk.skip(w);
    w = fk.place(w, esc);
    const grid = fk.mapGrid(fk.standard, w);
    expect(grid).toHaveLength(6);
    expect(grid.every((r) => r.length === 22)).toBe(true);
    expect(grid[0][0]).toBe(2);
    expect(grid[5].slice(2, 11)).toEqual([-1, 0, 0, 0, 0, 0, 0, 0, -1]);
    expect(grid.flat().filter((v) => v !== -1)).toHaveLength(8);
  });

  it("a split board's map keeps the gap column empty", () => {
    let w = fk.startWalk(fk.split, 76);
    for (let i = 0; i < 76; i++) w = fk.place(w, i);
    const grid = fk.mapGrid(fk.split, w);
    expect(grid.map((r) => r[7])).toEqual([-1, -1, -1, -1, -1, -1]);
    expect(grid[0].slice(6, 9)).toEqual([6, -1, 7]);
    expect(grid[5]).toEqual([-1, -1, -1, -1, 70, 71, 72, -1, 73, 74, 75, -1, -1, -1, -1]);
  });
});
