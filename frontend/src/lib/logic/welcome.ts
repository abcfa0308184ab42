// The setup guide's steps and the sidebar pages it lets the user show or hide.
import type { Settings } from "../api.ts";
import type * as w from "../wire.ts";

export const guideSteps = ["Your keyboard", "Sound", "What it lights", "All set"] as const;

export const pageToggles = [
  { id: "ambient", name: "Scenes", help: "Rain, embers and more while the music's off" },
  { id: "focus", name: "Focus timer", help: "A pomodoro along the top row" },
  { id: "alerts", name: "Alerts", help: "Running hot, memory nearly full, a failed build" },
  { id: "system", name: "The computer's load", help: "Each CPU core as a bar" },
  { id: "typing", name: "Typing speed", help: "Your pace on the number row, on ZSA boards" },
  { id: "developer", name: "Developer tools", help: "GitHub, Codeberg, webhooks and coding agents" },
] as const;

export type ToggleId = (typeof pageToggles)[number]["id"];

export const shown = (s: Settings, id: ToggleId): boolean => (id === "developer" ? s.developer : !(s.hide ?? []).includes(id));

// The settings with the page shown or hidden: pages go in or out of `hide`, the developer tools
// are their own flag.
export function setShown(s: Settings, id: ToggleId, on: boolean): Settings {
  if (id === "developer") return { ...s, developer: on };
  const rest = (s.hide ?? []).filter((h) => h !== id);
  return { ...s, hide: on ? rest : [...rest, id] };
}

export type DeviceOption = w.SettingsOption;

// The choices of the settings form's "device" field.
export function deviceOptions(schema: readonly Partial<Pick<w.Field, "key" | "options">>[] | undefined): DeviceOption[] {
  return (schema ?? []).find((f) => f.key === "device")?.options ?? [];
}
