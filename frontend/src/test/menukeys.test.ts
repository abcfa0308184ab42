// The pop-up menus' arrow keys.
import { describe, expect, it } from "vitest";
import { menuStep, type MenuKey } from "../lib/logic/menukeys.ts";

describe("menu keys", () => {
  const all = [true, true, true];
  const middleOff = [true, false, true];
  it.each<[string, boolean[], number, MenuKey, number]>([
    ["down from nowhere takes the first", all, -1, "ArrowDown", 0],
    ["up from nowhere takes the last", all, -1, "ArrowUp", 2],
    ["down steps", all, 0, "ArrowDown", 1],
    ["down wraps at the end", all, 2, "ArrowDown", 0],
    ["up wraps at the start", all, 0, "ArrowUp", 2],
    ["a disabled item is passed over", middleOff, 0, "ArrowDown", 2],
    ["and on the way up", middleOff, 2, "ArrowUp", 0],
    ["Home skips a disabled first item", [false, true, true], 2, "Home", 1],
    ["End skips a disabled last item", [true, true, false], 0, "End", 1],
    ["a lone enabled item keeps the focus", [false, true, false], 1, "ArrowDown", 1],
    ["no enabled item gives nothing", [false, false], -1, "Home", -1],
    ["an empty menu gives nothing", [], -1, "ArrowDown", -1],
  ])("%s", (_, enabled, at, key, want) => expect(menuStep(enabled, at, key)).toBe(want));
});
