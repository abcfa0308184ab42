// The setup guide: the sound meter's segments, the page toggles over `hide` and the developer
// flag, and the audio device choices from the settings form.
import { describe, expect, it } from "vitest";
import type { Settings } from "../lib/api.ts";
import { meter } from "../lib/logic/meter.ts";
import { deviceOptions, setShown, shown } from "../lib/logic/welcome.ts";

describe("sound meter", () => {
  it.each([
    [0, 0],
    [0.02, 0],
    [0.021, 1],
    [0.5, 12],
    [1, 24],
    [1.7, 24],
    [-0.3, 0],
  ])("level %d lights %i of 24", (level, want) => {
    const m = meter(level);
    expect(m).toHaveLength(24);
    expect(m.filter((s) => s.lit)).toHaveLength(want);
    expect(m.findIndex((s) => !s.lit)).toBe(want === 24 ? -1 : want);
  });

  it("draws the first 70% in the accent and the rest in warning", () => {
    expect(meter(1).map((s) => s.warn)).toEqual([...Array(17).fill(false), ...Array(7).fill(true)]);
  });
});

describe("page toggles", () => {
  const base = { theme: "system", palette: "green", developer: false, welcomed: false, plays: "music", equaliser: {}, ambient: {} } as Settings;

  it.each([
    { name: "hiding a shown page adds it to hide", s: { ...base, hide: ["focus"] }, id: "ambient", on: false, want: { hide: ["focus", "ambient"] } },
    { name: "showing a hidden page takes it out", s: { ...base, hide: ["focus", "ambient"] }, id: "focus", on: true, want: { hide: ["ambient"] } },
    { name: "without a hide list", s: base, id: "typing", on: false, want: { hide: ["typing"] } },
    { name: "hiding twice keeps one entry", s: { ...base, hide: ["system"] }, id: "system", on: false, want: { hide: ["system"] } },
    { name: "developer tools are the flag", s: { ...base, hide: ["alerts"] }, id: "developer", on: true, want: { developer: true, hide: ["alerts"] } },
  ] as const)("$name", ({ s, id, on, want }) => {
    const next = setShown(s as Settings, id, on);
    expect(next).toMatchObject(want);
    expect(shown(next, id)).toBe(on);
    expect(s).not.toBe(next);
  });
});

it("offers the device field's options, or none without the field", () => {
  const schema = [{ key: "brightness" }, { key: "device", options: [{ value: "", label: "Default" }, { value: "usb", label: "USB mic" }] }];
  expect(deviceOptions(schema).map((o) => o.label)).toEqual(["Default", "USB mic"]);
  expect(deviceOptions([{ key: "brightness" }])).toEqual([]);
  expect(deviceOptions(undefined)).toEqual([]);
});
