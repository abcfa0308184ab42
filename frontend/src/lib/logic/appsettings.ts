// The Settings page's rules: the transition choices and their value text, and the sidebar's page
// toggles.

export const transitionPresets = [
  { label: "Off", ms: 0 },
  { label: "Quick", ms: 300 },
  { label: "Smooth", ms: 1000 },
  { label: "Slow", ms: 2500 },
] as const;

export const transitionMax = 5000;
export const transitionStep = 100;

// The preset a value matches, or "Custom".
export const transitionChoice = (ms: number): string =>
  transitionPresets.find((p) => p.ms === ms)?.label ?? "Custom";

export function transitionText(ms: number): string {
  if (ms === 0) return "off";
  if (ms < 1000) return `${ms} ms`;
  return `${ms / 1000} s`;
}

// The pages the user may hide, by id, in sidebar order.
export const hideablePages = ["ambient", "focus", "system", "typing", "alerts"] as const;

// Shows or hides a page: a hidden page's id is in the list.
export function toggleHidden(hide: readonly string[] | undefined, page: string): string[] {
  const list = hide ?? [];
  return list.includes(page) ? list.filter((p) => p !== page) : [...list, page];
}

export const trayHelp = (hasTray: boolean): string =>
  hasTray
    ? "Skip the window at startup; open it from the tray icon"
    : "Your desktop shows no tray icons (on GNOME, add the AppIndicator extension), so closing the window quits";

// Each palette's three gradient colours, for its choice on the page.
export const paletteGradients: Record<string, readonly string[]> = {
  green: ["#00c853", "#00e676", "#69ff8a"],
  meter: ["#00ff00", "#ffff00", "#ff0000"],
  ice: ["#2060ff", "#42b6f0", "#ffffff"],
  sunset: ["#ff6a00", "#ff2d6f", "#b44bff"],
  synthwave: ["#00e5ff", "#7a5cff", "#ff3df2"],
  ember: ["#ff2e00", "#ff8a00", "#ffd200"],
};
