// What the connection steps say about the keyboard: the loading screen's timing and caption, the
// health line in the header and the Devices item's dot.
import type { Step } from "../api.ts";

export type Tone = "ok" | "warn" | "danger";

export interface StepView {
  starting: boolean;
  failed?: Step;
  unplugged: boolean;
  noKeyboard: boolean;
  started: boolean; // once true, stays true for the page's life
  restarting: boolean;
  problem?: Step;
}

const busy = (s: Step) => s.state === "pending" || s.state === "running";

// The steps' meaning; `startedBefore` is the previous view's `started`.
export function viewSteps(steps: readonly Step[], startedBefore: boolean): StepView {
  const failed = steps.find((s) => s.state === "failed");
  const starting = steps.some(busy) && !failed;
  const kb = steps.find((s) => s.id === "keyboard");
  const warn = kb?.state === "warning";
  const unplugged = warn && !!kb?.reconnecting;
  const noKeyboard = warn && !kb?.reconnecting;
  const started = startedBefore || (steps.length > 0 && !starting && !failed);
  return {
    starting,
    failed,
    unplugged,
    noKeyboard,
    started,
    restarting: starting && startedBefore,
    problem: failed ?? (noKeyboard && !starting ? kb : undefined),
  };
}

// Replaces the step with the same id, or adds a step not yet known.
export function replaceStep(steps: readonly Step[], step: Step): Step[] {
  const at = steps.findIndex((s) => s.id === step.id);
  return at < 0 ? [...steps, step] : steps.map((s, i) => (i === at ? step : s));
}

// The keyboard's name from a done keyboard step's detail ("Name · via USB").
export function keyboardName(steps: readonly Step[]): string | undefined {
  const kb = steps.find((s) => s.id === "keyboard");
  if (kb?.state !== "done" || !kb.detail) return undefined;
  return kb.detail.split(" · ")[0];
}

export const settled = (steps: readonly Step[]): boolean =>
  steps.length > 0 && (steps.some((s) => s.state === "failed") || !steps.some(busy));

export const loadingMinMs = 900;
export const loadingMaxMs = 3000;
export const loadingLeaveMs = 1100;

// Whether the loading screen starts to leave `elapsed` ms after the page started.
export function loadingLeaves(elapsed: number, isSettled: boolean, reducedMotion: boolean): boolean {
  if (elapsed >= loadingMaxMs) return true;
  return isSettled && (reducedMotion || elapsed >= loadingMinMs);
}

const captions: Record<string, string> = {
  keyboard: "Finding your keyboard…",
  map: "Loading its map…",
  audio: "Listening for audio…",
  mode: "Starting the equaliser…",
};

export function loadingCaption(steps: readonly Step[]): string {
  const running = steps.find((s) => s.state === "running");
  if (!running) return "Starting…";
  return captions[running.id] ?? `${running.label}…`;
}

const failures: Record<string, string> = {
  keyboard: "No keyboard found",
  map: "No map for this keyboard",
  audio: "Can't open the audio",
  mode: "The equaliser didn't start",
};

export interface HealthInput {
  steps: readonly Step[];
  view: StepView;
  lastKeyboard?: string;
  rivals: readonly { name: string }[];
  nowPlaying: boolean; // the settings show the playing track
  track?: { title: string; artist?: string; playing: boolean } | null;
}

export interface Health {
  tone: Tone;
  text: string;
  second?: string;
}

// The header's health line; none until there are steps.
export function healthLine(h: HealthInput): Health | undefined {
  const { steps, view } = h;
  if (steps.length === 0) return undefined;
  if (view.restarting) return { tone: "warn", text: "Reconnecting…" };
  if (view.starting) {
    const done = steps.filter((s) => s.state === "done" || s.state === "warning").length;
    return { tone: "warn", text: "Starting…", second: `${done} of ${steps.length}` };
  }
  if (view.failed) return { tone: "danger", text: failures[view.failed.id] ?? "Can't start" };
  if (view.unplugged) return { tone: "warn", text: `${h.lastKeyboard || "Keyboard"} unplugged · reconnecting` };
  if (view.noKeyboard) return { tone: "danger", text: "No keyboard · preview only" };
  if (h.rivals.length > 0) {
    return { tone: "warn", text: `${h.rivals.map((r) => r.name).join(" and ")} running too`, second: "see Devices" };
  }
  const track = h.nowPlaying && h.track?.playing && h.track.title ? h.track : undefined;
  const second = track
    ? [track.title, track.artist].filter(Boolean).join(", ")
    : steps.find((s) => s.id === "audio")?.detail || undefined;
  return { tone: "ok", text: h.lastKeyboard || "Ready", second };
}

// The Devices item's dot: a problem, or a keyboard reconnecting.
export function devicesDot(view: StepView): { tone: Tone; label: string } | undefined {
  if (view.problem) return { tone: "danger", label: "needs attention" };
  if (view.unplugged) return { tone: "warn", label: "reconnecting" };
  return undefined;
}
