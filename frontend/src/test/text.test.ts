// Paste detection, rule limits, key looks and the stored choices.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Rule } from "../lib/api.ts";
import { contrast, keyLook, shapeKeyText, splitColumn } from "../lib/logic/keys.ts";
import { looksLikeImport } from "../lib/logic/paste.ts";
import { addRules, deleteRule, saveRule } from "../lib/logic/rules.ts";
import { readFlag, readStored, writeFlag, writeStored } from "../lib/logic/storage.ts";
import { applyTheme, isDark, paletteId, themeChoice } from "../lib/logic/theme.ts";

describe("paste", () => {
  it.each([
    ["brightness = 80", true],
    ["  brightness=80  ", true],
    ["some words\nfps = 60", true],
    ["https://glintry.example/look?colours=%23ff0000", true],
    ['{"plays":"music"}', true],
    ["hello there", false],
    ["https://example.com/page", false],
    ["a sentence with = in it", false],
    ["", false],
  ])("%j imports: %s", (text, want) => expect(looksLikeImport(text)).toBe(want));
});

describe("rules", () => {
  const rule = (id: string): Rule => ({ id, name: id, event: "e" });
  const many = (n: number, p = "r") => Array.from({ length: n }, (_, i) => rule(`${p}${i}`));

  it.each([
    { existing: 48, added: 3, want: "That's more than 50 rules; there's room for 2 more." },
    { existing: 50, added: 1, want: "That's more than 50 rules; there's room for 0 more." },
    { existing: 55, added: 1, want: "That's more than 50 rules; there's room for 0 more." },
  ])("refuses $added on top of $existing", ({ existing, added, want }) =>
    expect(addRules(many(existing), many(added, "n"))).toEqual({ error: want }),
  );

  it("puts added rules first, up to exactly 50", () => {
    const r = addRules(many(47), many(3, "n"));
    expect("rules" in r && r.rules.map((x) => x.id).slice(0, 4)).toEqual(["n0", "n1", "n2", "r0"]);
    expect("rules" in r && r.rules).toHaveLength(50);
  });

  it("saves new rules first, replaces by id, deletes by id", () => {
    const rules = many(3);
    expect(saveRule(rules, rule("x"), true).map((r) => r.id)).toEqual(["x", "r0", "r1", "r2"]);
    expect(saveRule(rules, { ...rule("r1"), name: "changed" }, false).map((r) => r.name)).toEqual(["r0", "changed", "r2"]);
    expect(deleteRule(rules, "r1").map((r) => r.id)).toEqual(["r0", "r2"]);
  });
});

describe("key looks", () => {
  it.each([
    ["#ff0000", true, { kind: "lit", colour: "#ff0000" }],
    ["#0c0c0c", true, { kind: "lit", colour: "#0c0c0c" }],
    ["#0b0c0c", true, { kind: "unlit" }],
    ["", true, { kind: "unlit" }],
    ["-", true, { kind: "none" }],
    ["#ffffff", false, { kind: "none" }],
    ["red", true, { kind: "unlit" }],
    ["url(x)", true, { kind: "unlit" }],
    [undefined, true, { kind: "unlit" }],
  ])("%j (LED %s)", (text, led, want) => expect(keyLook(text, led)).toEqual(want));

  it.each([
    ["#ffffff", "dark"],
    ["#ffff00", "dark"],
    ["#0000ff", "light"],
    ["#aaaaaa", "light"],
  ])("outline on %s is %s", (c, want) => expect(contrast(c)).toBe(want));

  it("takes an off-grid key's colour from its LED and splits only split boards", () => {
    const frame = { rows: 1, cols: 2, keys: ["#111111", "#222222"], off: { "9": "#999999" } };
    expect(shapeKeyText(frame, { row: 0, col: 1, led: 3 })).toBe("#222222");
    expect(shapeKeyText(frame, { row: 0, col: 0, led: 9 })).toBe("#999999");
    const layout = (name: string) => ({ name, source: "", rows: 6, cols: 14, leds: [] });
    expect(splitColumn(layout("ZSA Moonlander"), 14)).toBe(7);
    expect(splitColumn(layout("voyager"), 13)).toBe(7);
    expect(splitColumn(layout("Keychron Q1"), 16)).toBe(-1);
  });
});

describe("theme", () => {
  it.each([
    ["dark", false, true],
    ["light", true, false],
    ["system", true, true],
    ["system", false, false],
    ["purple", true, true],
    [null, false, false],
  ])("theme %j with the platform dark %s is dark: %s", (v, prefers, want) => expect(isDark(themeChoice(v), prefers)).toBe(want));

  it("falls back to green for an unknown palette and marks the root", () => {
    expect(paletteId("ice")).toBe("ice");
    expect(paletteId("mauve")).toBe("green");
    const root = document.createElement("html");
    applyTheme(root, "dark", "sunset", false);
    expect([root.classList.contains("dark"), root.dataset.palette]).toEqual([true, "sunset"]);
    applyTheme(root, "light", "nope", true);
    expect([root.classList.contains("dark"), root.dataset.palette]).toEqual([false, "green"]);
  });
});

describe("storage", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  it("keeps flags and texts", () => {
    writeFlag("sidebar-folded", true);
    writeStored("report-draft", "It flickers");
    expect([readFlag("sidebar-folded"), readStored("report-draft"), readStored("theme")]).toEqual([true, "It flickers", null]);
    writeFlag("sidebar-folded", false);
    expect(readStored("sidebar-folded")).toBe("0");
  });

  it("survives a storage that throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => writeStored("theme", "dark")).not.toThrow();
    expect(readStored("theme")).toBeNull();
    expect(readFlag("equaliser-all")).toBe(false);
  });
});
