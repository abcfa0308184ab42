// The connection steps' meaning: health line, loading screen timing and caption, Devices dot.
import { describe, expect, it } from "vitest";
import type { Step } from "../lib/api.ts";
import { devicesDot, healthLine, keyboardName, loadingCaption, loadingLeaves, replaceStep, settled, viewSteps } from "../lib/logic/steps.ts";

const step = (id: string, state: Step["state"], more: Partial<Step> = {}): Step => ({ id, label: id, state, ...more });
const all = (kb: Step, rest: Step["state"] = "done"): Step[] => [
  kb,
  step("map", rest),
  step("audio", rest, { detail: "Built-in audio" }),
  step("mode", rest),
];
const kbDone = step("keyboard", "done", { detail: "Voyager · via USB" });

describe("health line", () => {
  const cases: { name: string; steps: Step[]; startedBefore?: boolean; rivals?: string[]; track?: boolean; want: unknown }[] = [
    { name: "no steps: hidden", steps: [], want: undefined },
    { name: "starting counts done and warning", steps: [kbDone, step("map", "warning"), step("audio", "running"), step("mode", "pending")], want: { tone: "warn", text: "Starting…", second: "2 of 4" } },
    { name: "starting again after a start", steps: all(step("keyboard", "running")), startedBefore: true, want: { tone: "warn", text: "Reconnecting…" } },
    { name: "a failed keyboard", steps: [step("keyboard", "failed"), step("map", "pending")], want: { tone: "danger", text: "No keyboard found" } },
    { name: "a failed unknown step", steps: [kbDone, step("lights", "failed")], want: { tone: "danger", text: "Can't start" } },
    { name: "the failed audio beats running steps", steps: [kbDone, step("audio", "failed"), step("mode", "running")], want: { tone: "danger", text: "Can't open the audio" } },
    { name: "unplugged names the last keyboard", steps: all(step("keyboard", "warning", { reconnecting: true })), want: { tone: "warn", text: "Voyager unplugged · reconnecting" } },
    { name: "no keyboard", steps: all(step("keyboard", "warning")), want: { tone: "danger", text: "No keyboard · preview only" } },
    { name: "rivals", steps: all(kbDone), rivals: ["OpenRGB", "Wally"], want: { tone: "warn", text: "OpenRGB and Wally running too", second: "see Devices" } },
    { name: "ready with the audio detail", steps: all(kbDone), want: { tone: "ok", text: "Voyager", second: "Built-in audio" } },
    { name: "ready with the playing track", steps: all(kbDone), track: true, want: { tone: "ok", text: "Voyager", second: "Song, Artist" } },
  ];
  it.each(cases)("$name", ({ steps, startedBefore = false, rivals = [], track, want }) => {
    const view = viewSteps(steps, startedBefore);
    // The last keyboard name outlives the done step, as the shell keeps it.
    const lastKeyboard = keyboardName(steps) ?? (steps.some((s) => s.id === "keyboard") ? "Voyager" : undefined);
    const got = healthLine({
      steps,
      view,
      lastKeyboard,
      rivals: rivals.map((name) => ({ name })),
      nowPlaying: !!track,
      track: track ? { title: "Song", artist: "Artist", playing: true } : null,
    });
    expect(got).toEqual(want);
  });

  it("says Ready when no keyboard name is known and a paused track is not shown", () => {
    const steps = all(step("keyboard", "done"));
    const got = healthLine({ steps, view: viewSteps(steps, false), rivals: [], nowPlaying: true, track: { title: "Song", playing: false } });
    expect(got).toEqual({ tone: "ok", text: "Ready", second: "Built-in audio" });
  });
});

describe("step view", () => {
  it("keeps started once reached and calls a later start restarting", () => {
    let v = viewSteps(all(step("keyboard", "running"), "pending"), false);
    expect([v.started, v.restarting]).toEqual([false, false]);
    v = viewSteps(all(kbDone), v.started);
    expect(v.started).toBe(true);
    v = viewSteps(all(step("keyboard", "running")), v.started);
    expect([v.started, v.restarting, v.starting]).toEqual([true, true, true]);
  });

  it.each([
    { name: "failed step", steps: [kbDone, step("map", "failed")], problem: "map", dot: "danger" },
    { name: "no keyboard once settled", steps: all(step("keyboard", "warning")), problem: "keyboard", dot: "danger" },
    { name: "no keyboard while others start", steps: [step("keyboard", "warning"), step("map", "running")], problem: undefined, dot: undefined },
    { name: "unplugged", steps: all(step("keyboard", "warning", { reconnecting: true })), problem: undefined, dot: "warn" },
    { name: "all well", steps: all(kbDone), problem: undefined, dot: undefined },
  ])("problem and Devices dot: $name", ({ steps, problem, dot }) => {
    const v = viewSteps(steps, false);
    expect(v.problem?.id).toBe(problem);
    expect(devicesDot(v)?.tone).toBe(dot);
  });

  it("replaces a known step and adds an unknown one", () => {
    const steps = [step("keyboard", "running"), step("map", "pending")];
    expect(replaceStep(steps, kbDone).map((s) => s.state)).toEqual(["done", "pending"]);
    expect(replaceStep(steps, step("extra", "done")).map((s) => s.id)).toEqual(["keyboard", "map", "extra"]);
  });
});

describe("loading screen", () => {
  it.each([
    { steps: [], settled: false },
    { steps: [step("keyboard", "running")], settled: false },
    { steps: [step("keyboard", "failed"), step("map", "pending")], settled: true },
    { steps: all(step("keyboard", "warning")), settled: true },
  ])("settled: $settled for $steps.length steps", ({ steps, settled: want }) => expect(settled(steps)).toBe(want));

  it.each([
    { elapsed: 100, settled: true, reduced: false, leaves: false },
    { elapsed: 900, settled: true, reduced: false, leaves: true },
    { elapsed: 100, settled: true, reduced: true, leaves: true },
    { elapsed: 2999, settled: false, reduced: false, leaves: false },
    { elapsed: 3000, settled: false, reduced: false, leaves: true },
  ])("at $elapsed ms, settled $settled, reduced $reduced: leaves $leaves", ({ elapsed, settled: s, reduced, leaves }) =>
    expect(loadingLeaves(elapsed, s, reduced)).toBe(leaves),
  );

  it.each([
    { running: "keyboard", want: "Finding your keyboard…" },
    { running: "map", want: "Loading its map…" },
    { running: "audio", want: "Listening for audio…" },
    { running: "mode", want: "Starting the equaliser…" },
    { running: "lights", want: "lights…" },
    { running: "", want: "Starting…" },
  ])("caption while $running runs", ({ running, want }) => {
    const steps = [step("keyboard", "done"), ...(running ? [step(running, "running")] : [])];
    expect(loadingCaption(steps)).toBe(want);
  });
});
