// The settings form's pure rules: number entry, slider text, placeholders, when-fields, key counts,
// the presets offered and which one is marked.
import { describe, expect, it } from "vitest";
import {
  addressIn, fieldShown, groups, keysText, numberEntry, rangeText, sameColours, separatorAt, toggleKey, withMarket,
  type Field, type Preset,
} from "../lib/logic/fields.ts";

describe("number box", () => {
  // The highest frequency: 2000 to 20000, now 12000.
  const cases = [
    { entry: "30000", want: { shown: 20000, send: 20000 } },
    { entry: "100", want: { shown: 2000, send: 2000 } },
    { entry: "8000", want: { shown: 8000, send: 8000 } },
    { entry: " 9000 ", want: { shown: 9000, send: 9000 } },
    { entry: "", want: { shown: 12000 } },
    { entry: "   ", want: { shown: 12000 } },
    { entry: "abc", want: { shown: 12000 } },
    { entry: "12000", want: { shown: 12000 } },
    { entry: "1e9", want: { shown: 20000, send: 20000 } },
  ];
  it.each(cases)("$entry", ({ entry, want }) => expect(numberEntry(entry, 12000, 2000, 20000)).toEqual(want));

  it("sends nothing when the held number equals the old one", () => {
    expect(numberEntry("99999", 20000, 2000, 20000)).toEqual({ shown: 20000 });
  });
});

describe("slider value", () => {
  const cases = [
    { v: 1.5, step: 0.1, want: "1.5" },
    { v: 2, step: 0.1, want: "2.0" },
    { v: 1.25, step: 0.5, want: "1.3" },
    { v: 60, step: 5, want: "60" },
    { v: 59.6, step: 1, want: "60" },
  ];
  it.each(cases)("$v by $step", ({ v, step, want }) => expect(rangeText(v, step)).toBe(want));
});

it.each([
  { help: "Blank for this computer's, 127.0.0.1:6742", want: "127.0.0.1:6742" },
  { help: "Either 10.0.0.2:80 or 10.0.0.3:81", want: "10.0.0.2:80" },
  { help: "127.0.0.1 only", want: "" },
  { help: undefined, want: "" },
])("placeholder from $help", ({ help, want }) => expect(addressIn(help)).toBe(want));

describe("when a field shows", () => {
  const f = (when?: string) => ({ key: "peakColour", label: "", group: "Colours", kind: "colour", min: 0, max: 0, when }) as Field;
  const cases = [
    { name: "no when", field: f(), values: {}, want: true },
    { name: "true", field: f("peaks"), values: { peaks: true }, want: true },
    { name: "false", field: f("peaks"), values: { peaks: false }, want: false },
    { name: "missing", field: f("peaks"), values: {}, want: false },
    { name: "non-empty text", field: f("openrgb"), values: { openrgb: "1.2.3.4:1" }, want: true },
    { name: "empty text", field: f("openrgb"), values: { openrgb: "" }, want: false },
    { name: "empty list", field: f("reserve"), values: { reserve: [] }, want: false },
    { name: "non-empty list", field: f("reserve"), values: { reserve: [3] }, want: true },
  ];
  it.each(cases)("$name", ({ field, values, want }) => expect(fieldShown(field, values)).toBe(want));
});

it("lists groups in the order they first occur", () => {
  const g = (group: string) => ({ group }) as Field;
  expect(groups([g("Audio"), g("Colours"), g("Audio"), g("Motion"), g("Keys"), g("Motion")])).toEqual(["Audio", "Colours", "Motion", "Keys"]);
});

it.each([
  { n: 0, want: "None" },
  { n: 1, want: "1 key" },
  { n: 7, want: "7 keys" },
])("keys field reads $want", ({ n, want }) => expect(keysText(n)).toBe(want));

describe("key picking", () => {
  const cases = [
    { list: [], led: 5, want: [5] },
    { list: [2, 9], led: 5, want: [2, 5, 9] },
    { list: [2, 10], led: 9, want: [2, 9, 10] },
    { list: [2, 5, 9], led: 5, want: [2, 9] },
  ];
  it.each(cases)("$led into $list", ({ list, led, want }) => expect(toggleKey(list, led)).toEqual(want));
});

describe("presets", () => {
  const own: Preset[] = [
    { name: "Green", colours: ["#00c853", "#00e676", "#69ff8a"] },
    { name: "Fire", colours: ["#ff0000", "#ffff00"] },
  ];
  it("adds market looks that match no preset by name or colours, marked", () => {
    const market = [
      { name: "Green", colours: ["#010101"] },
      { name: "Copy of fire", colours: ["#FF0000", "#FFFF00"] },
      { name: "Dusk", colours: ["#123456"] },
    ];
    expect(withMarket(own, market)).toEqual([...own, { name: "Dusk", colours: ["#123456"], market: true }]);
  });

  const mk = (market: boolean) => ({ name: "x", colours: [], market });
  it.each([
    { name: "after built-in ones", list: [mk(false), mk(false), mk(true), mk(true)], want: 2 },
    { name: "only market ones", list: [mk(true), mk(true)], want: -1 },
    { name: "no market ones", list: [mk(false)], want: -1 },
  ])("separator $name", ({ list, want }) => expect(separatorAt(list)).toBe(want));

  it.each([
    { a: ["#00C853", "#00e676"], b: ["#00c853", "#00E676"], want: true },
    { a: ["#00c853"], b: ["#00c853", "#00c853"], want: false },
    { a: ["#00c853", "#00e676"], b: ["#00e676", "#00c853"], want: false },
  ])("$a marks $b: $want", ({ a, b, want }) => expect(sameColours(a, b)).toBe(want));
});
