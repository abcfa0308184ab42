// The Equaliser page's pure rules: analyser marks, loudest band, level and decay; the now-playing
// clock; the steps grid; the strip, tag, problem and map texts; the colours while matching.
import { describe, expect, it } from "vitest";
import type { Step } from "../lib/api.ts";
import {
  barLook, barStyle, clock, decay, gridHeights, hzText, level, loudest, mapLine, marks, matchingHelp, paletteColours,
  playerLine, previewTag, problemTitle, reportArea, shownPosition, step, stripLine,
} from "../lib/logic/equaliser.ts";

describe("frequency marks", () => {
  const cases = [
    { low: 50, high: 12000, want: ["50 Hz", "100", "250", "500", "1k", "2.5k", "5k", "10k"] },
    { low: 20, high: 20000, want: ["20 Hz", "50", "100", "250", "500", "1k", "2.5k", "5k", "10k", "20k"] },
    { low: 60, high: 16000, want: ["100 Hz", "250", "500", "1k", "2.5k", "5k", "10k"] },
    { low: 300, high: 400, want: [] },
    { low: 0, high: 2000, want: [] },
  ];
  it.each(cases)("$low to $high Hz", ({ low, high, want }) => expect(marks(low, high).map((m) => m.text)).toEqual(want));

  it("places marks on a logarithmic scale from the lowest to the highest", () => {
    const m = marks(20, 20000);
    expect(m[0].at).toBe(0);
    expect(m.at(-1)?.at).toBeCloseTo(1);
    expect(m.find((x) => x.text === "500")?.at).toBeCloseTo(Math.log(25) / Math.log(1000));
  });
});

it.each([
  { hz: 440, want: "440" },
  { hz: 1000, want: "1k" },
  { hz: 2500, want: "2.5k" },
  { hz: 9960, want: "10k" },
  { hz: 1234, want: "1.2k" },
  { hz: 10000, want: "10k" },
  { hz: 12500, want: "13k" },
])("$hz Hz is written $want", ({ hz, want }) => expect(hzText(hz)).toBe(want));

describe("loudest", () => {
  const cases = [
    { name: "every band below 0.05", bands: [0.01, 0.049, 0.02], want: "—" },
    { name: "no bands", bands: [], want: "—" },
    { name: "the first of two equal", bands: [0.2, 0.5, 0.5], want: "632 Hz" },
    // 20 × e^(3.5/4 × ln 1000) = 8,414 Hz
    { name: "the top band", bands: [0, 0.1, 0.2, 0.9], want: "8.4k Hz" },
    { name: "exactly 0.05", bands: [0.05, 0, 0, 0], want: "47 Hz" },
  ];
  it.each(cases)("$name", ({ bands, want }) => expect(loudest(bands, 20, 20000)).toBe(want));
});

it.each([
  { bands: [], want: { mean: 0, bar: 0 } },
  { bands: [0.2, 0.4], want: { mean: 0.30000000000000004, bar: 0.45000000000000007 } },
  { bands: [0.9, 0.8], want: { mean: 0.8500000000000001, bar: 1 } },
])("level of $bands", ({ bands, want }) => expect(level(bands)).toEqual(want));

describe("bar decay", () => {
  const cases = [
    { name: "rises at once", shown: 0.2, target: 0.8, dt: 16, want: 0.8 },
    { name: "halves in 90 ms", shown: 0.8, target: 0, dt: 90, want: 0.4 },
    { name: "quarters in 180 ms", shown: 0.8, target: 0, dt: 180, want: 0.2 },
    { name: "never below the new level", shown: 0.8, target: 0.7, dt: 90, want: 0.7 },
    { name: "holds with no time passed", shown: 0.8, target: 0, dt: 0, want: 0.8 },
  ];
  it.each(cases)("$name", ({ shown, target, dt, want }) => expect(decay(shown, target, dt)).toBeCloseTo(want));

  it.each([
    { v: 0, want: { height: 0.04, opacity: 0.25 } },
    { v: 0.005, want: { height: 0.04, opacity: 0.25 } },
    { v: 0.006, want: { height: 0.04, opacity: 1 } },
    { v: 0.5, want: { height: 0.5, opacity: 1 } },
    { v: 1.3, want: { height: 1, opacity: 1 } },
  ])("draws $v", ({ v, want }) => expect(barLook(v)).toEqual(want));

  it.each([
    { v: 0, want: { clip: "inset(96.00% 0 0 0 round 3px)", opacity: "0.25" } },
    { v: 0.5, want: { clip: "inset(50.00% 0 0 0 round 3px)", opacity: "1" } },
    { v: 0.12345, want: { clip: "inset(87.66% 0 0 0 round 3px)", opacity: "1" } },
  ])("writes $v as $want.clip", ({ v, want }) => expect(barStyle(v)).toEqual(want));

  // The loop may stop only once no bar would be drawn differently: a bar at rest is drawn as its target.
  const steps = [
    { name: "a rise rests at once", shown: 0.2, target: 0.8, dt: 16, want: { v: 0.8, resting: true } },
    { name: "a fall still visible moves on", shown: 0.8, target: 0, dt: 16, want: { v: 0.8 * Math.pow(0.5, 16 / 90), resting: false } },
    { name: "a fall within a hundredth of a percent of a level above the floor rests", shown: 0.50004, target: 0.5, dt: 1, want: { v: 0.5, resting: true } },
    { name: "a fall hidden under the floor still moves while its opacity differs", shown: 0.03, target: 0, dt: 16, want: { v: 0.03 * Math.pow(0.5, 16 / 90), resting: false } },
    { name: "a fall below the faint line rests on the floor", shown: 0.0052, target: 0, dt: 16, want: { v: 0, resting: true } },
  ];
  it.each(steps)("$name", ({ shown, target, dt, want }) => {
    const got = step(shown, target, dt);
    expect(got.resting).toBe(want.resting);
    expect(got.v).toBeCloseTo(want.v, 10);
  });

  it("brings a full bar to rest on the floor in well under a second of display frames", () => {
    let v = 1;
    let frames = 0;
    for (let resting = false; !resting && frames < 10_000; frames++) ({ v, resting } = step(v, 0, 1000 / 60));
    expect(v).toBe(0);
    expect(frames).toBeLessThan(60);
  });
});

describe("now-playing clock", () => {
  const cases = [
    { name: "held at the length", t: { position: 179, length: 180, playing: true }, since: 2, want: 180 },
    { name: "moves while playing", t: { position: 10, length: 180, playing: true }, since: 1.5, want: 11.5 },
    { name: "stands while paused", t: { position: 10, length: 180, playing: false }, since: 5, want: 10 },
    { name: "no length: no limit", t: { position: 10, playing: true }, since: 5, want: 15 },
    { name: "no position", t: { length: 60, playing: true }, since: 0.5, want: 0.5 },
  ];
  it.each(cases)("$name", ({ t, since, want }) => expect(shownPosition(t, since)).toBe(want));

  it.each([
    { s: 0, want: "0:00" },
    { s: 187, want: "3:07" },
    { s: 180, want: "3:00" },
    { s: 179.9, want: "2:59" },
    { s: 3725, want: "62:05" },
  ])("$s s reads $want", ({ s, want }) => expect(clock(s)).toBe(want));

  it.each([
    { others: [], playing: true, want: "Spotify · playing" },
    { others: ["VLC", "Firefox"], playing: false, want: "Spotify · paused · also VLC, Firefox" },
  ])("player line $want", ({ others, playing, want }) => expect(playerLine({ player: "Spotify", playing }, others)).toBe(want));
});

describe("steps grid", () => {
  const st = (state: Step["state"]): Step => ({ id: state, label: state, state });
  it("lights nothing before a step is done", () => {
    expect(gridHeights([st("running"), st("pending")])).toEqual(Array(14).fill(0));
    expect(gridHeights([])).toEqual(Array(14).fill(0));
  });
  it("lights the done and warning share from the left, to the wave's heights", () => {
    const h = gridHeights([st("done"), st("warning"), st("running"), st("pending")]);
    expect(h.filter((x) => x > 0)).toHaveLength(7);
    expect(h.slice(0, 7)).toEqual([4, 4, 4, 4, 5, 3, 5]);
    expect(h.slice(7)).toEqual(Array(7).fill(0));
  });
  it("lights every column when all are done, each 1 to 5 high", () => {
    const h = gridHeights([st("done"), st("done")]);
    expect(h.every((x) => x >= 1 && x <= 5)).toBe(true);
  });
});

describe("texts", () => {
  const step = (id: string, label = "Lights"): Step => ({ id, label, state: "failed" });
  it.each([
    { id: "keyboard", want: "No keyboard found" },
    { id: "map", want: "No map for this keyboard" },
    { id: "audio", want: "Can't open the audio" },
    { id: "mode", want: "The equaliser didn't start" },
    { id: "lights", want: "Lights" },
  ])("problem title for $id", ({ id, want }) => expect(problemTitle(step(id))).toBe(want));

  it.each([
    { id: "audio", want: "audio" },
    { id: "keyboard", want: "keyboard" },
    { id: "map", want: "other" },
    { id: "mode", want: "other" },
  ])("report area for $id", ({ id, want }) => expect(reportArea(id)).toBe(want));

  it.each([
    { err: "", plays: "music", want: "The music on the bars. Run test goes through every column and row in 30 s, no music needed." },
    { err: "", plays: "cpu", want: "CPU cores has the keyboard. Play the equaliser to see the music on the bars again." },
    { err: "no keyboard", plays: "cpu", want: "no keyboard" },
  ])("strip line for $plays / $err", ({ err, plays, want }) => expect(stripLine(err, plays)).toBe(want));

  const view = { restarting: false, noKeyboard: false, unplugged: false, failed: undefined as Step | undefined };
  it.each([
    { name: "ready", v: view, want: "" },
    { name: "restarting", v: { ...view, restarting: true, unplugged: true }, want: "RECONNECTING…" },
    { name: "no keyboard", v: { ...view, noKeyboard: true }, want: "PREVIEW ONLY" },
    { name: "reconnecting", v: { ...view, unplugged: true }, want: "PREVIEW ONLY" },
    { name: "failed", v: { ...view, failed: step("map") }, want: "PREVIEW ONLY" },
  ])("tag when $name", ({ v, want }) => expect(previewTag(v)).toBe(want));

  it.each([
    { l: { rows: 5, cols: 14, source: "your map for Planck" }, want: "Map: 14 × 5 keys, your map for Planck" },
    { l: { rows: 6, cols: 23, source: "" }, want: "" },
    { l: undefined, want: "" },
  ])("map line $want", ({ l, want }) => expect(mapLine(l)).toBe(want));

  it.each([
    { id: "sunset", colours: ["#ff6a00", "#ff2d6f", "#b44bff"], help: "Sunset's colours; picking your own turns Match the keyboard off" },
    { id: "nope", colours: ["#00c853", "#00e676", "#69ff8a"], help: "The theme's colours; picking your own turns Match the keyboard off" },
  ])("matching $id", ({ id, colours, help }) => {
    expect(paletteColours(id)).toEqual(colours);
    expect(matchingHelp(id)).toBe(help);
  });
});
