// The colour scheme and accent palette: which one applies and how the document shows it. The
// colours themselves live in the style sheet, keyed by the root's data-palette.

export type ThemeChoice = "system" | "light" | "dark";

export const palettes = [
  { id: "green", name: "Green" },
  { id: "meter", name: "Meter" },
  { id: "ice", name: "Ice" },
  { id: "sunset", name: "Sunset" },
  { id: "synthwave", name: "Synthwave" },
  { id: "ember", name: "Ember" },
] as const;

export const themeChoice = (v: unknown): ThemeChoice => (v === "light" || v === "dark" ? v : "system");

export const paletteId = (v: unknown): string =>
  palettes.some((p) => p.id === v) ? (v as string) : "green";

export const isDark = (choice: ThemeChoice, prefersDark: boolean): boolean =>
  choice === "dark" || (choice === "system" && prefersDark);

export function applyTheme(root: HTMLElement, theme: unknown, palette: unknown, prefersDark: boolean): void {
  root.classList.toggle("dark", isDark(themeChoice(theme), prefersDark));
  root.dataset.palette = paletteId(palette);
}
