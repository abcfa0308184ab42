// The Devices page's texts and the rules for what it shows: the connection line, the level meter,
// the details button and when the details must stay open.
import type { Devices, Step } from "../wire.ts";

// What the page's rules read of the Devices answer; the rest of the record may be there.
export type DevicesInfo = Pick<Devices, "map" | "audio" | "rate" | "steps" | "rivals"> & Partial<Devices>;

export function connectionText(k: { via: string; protocol?: number }): string {
  const via = k.via === "usb" ? "ZSA over USB" : "OpenRGB";
  return k.protocol ? `${via}, Oryx protocol 0x${k.protocol.toString(16).padStart(2, "0")}` : via;
}

export const meterSegments = 20;
export const meterAccent = 14;

// How many of the meter's segments a level from 0 to 1 lights.
export const litSegments = (level: number): number =>
  Math.max(0, Math.min(meterSegments, Math.round(level * meterSegments)));

export const sampleRateText = (hz: number): string => `${hz / 1000} kHz`;

// A step that failed or warns keeps the details open.
export const detailsForced = (steps: readonly Step[]): boolean =>
  steps.some((s) => s.state === "failed" || s.state === "warning");

// The OpenRGB section shows with the details, and without them when it matters.
export const openRGBWanted = (d: DevicesInfo): boolean =>
  !d.keyboard || d.keyboard.via === "openrgb" || !!d.openrgb?.running;

export function detailsLabel(shown: boolean, openRGBAnyway: boolean): string {
  return `${shown ? "−" : "+"} Details: speed, LEDs, frame rate, ${openRGBAnyway ? "" : "OpenRGB, "}startup checks`;
}

// The time of the last check as hours and minutes.
export function checkedTime(checked?: string): string {
  const t = Date.parse(checked ?? "");
  if (Number.isNaN(t)) return "";
  return new Date(t).toLocaleTimeString("en-AU", { hour: "numeric", minute: "2-digit" });
}

// "Check again" stays busy until the mode step or a failed step reports.
export const retryEnds = (s: Step): boolean => s.id === "mode" || s.state === "failed";

export const stepIcons: Record<string, string> = {
  pending: "○",
  running: "◌",
  done: "✓",
  warning: "!",
  failed: "✕",
};
