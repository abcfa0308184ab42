// The Devices and Settings pages' texts and rules: connection, level meter, details, transitions,
// hidden pages.
import { describe, expect, it } from "vitest";
import type { Step } from "../lib/api.ts";
import { toggleHidden, transitionChoice, transitionText } from "../lib/logic/appsettings.ts";
import {
  connectionText, detailsForced, detailsLabel, litSegments, openRGBWanted, retryEnds, sampleRateText, type DevicesInfo,
} from "../lib/logic/devices.ts";

describe("devices", () => {
  const kb = { name: "K", leds: 72, rate: 30 };
  it.each([
    { k: { ...kb, via: "usb", protocol: 11 }, want: "ZSA over USB, Oryx protocol 0x0b" },
    { k: { ...kb, via: "usb", protocol: 0x1a2 }, want: "ZSA over USB, Oryx protocol 0x1a2" },
    { k: { ...kb, via: "usb" }, want: "ZSA over USB" },
    { k: { ...kb, via: "openrgb" }, want: "OpenRGB" },
  ])("$want", ({ k, want }) => expect(connectionText(k)).toBe(want));

  it.each([
    [0, 0],
    [0.024, 0],
    [0.025, 1],
    [0.5, 10],
    [0.71, 14],
    [1, 20],
    [1.7, 20],
    [-0.2, 0],
  ])("level %d lights %i segments", (level, want) => expect(litSegments(level)).toBe(want));

  it.each([
    [48000, "48 kHz"],
    [44100, "44.1 kHz"],
  ])("sample rate %i reads %s", (hz, want) => expect(sampleRateText(hz)).toBe(want));

  const step = (id: string, state: Step["state"]): Step => ({ id, label: id, state });
  it.each([
    { steps: [step("keyboard", "done"), step("mode", "done")], forced: false },
    { steps: [step("keyboard", "done"), step("audio", "failed")], forced: true },
    { steps: [step("keyboard", "warning")], forced: true },
    { steps: [step("keyboard", "running")], forced: false },
    { steps: [], forced: false },
  ])("details forced open: $forced", ({ steps, forced }) => expect(detailsForced(steps)).toBe(forced));

  it.each([
    { shown: false, anyway: false, want: "+ Details: speed, LEDs, frame rate, OpenRGB, startup checks" },
    { shown: true, anyway: false, want: "− Details: speed, LEDs, frame rate, OpenRGB, startup checks" },
    { shown: false, anyway: true, want: "+ Details: speed, LEDs, frame rate, startup checks" },
  ])("$want", ({ shown, anyway, want }) => expect(detailsLabel(shown, anyway)).toBe(want));

  const info = (d: Partial<DevicesInfo>): DevicesInfo => ({ map: "", audio: "", rate: 0, steps: [], rivals: [], ...d });
  it.each([
    { d: info({ keyboard: null }), want: true },
    { d: info({ keyboard: { ...kb, via: "openrgb" } }), want: true },
    { d: info({ keyboard: { ...kb, via: "usb" }, openrgb: { addr: "127.0.0.1:6742", running: true } }), want: true },
    { d: info({ keyboard: { ...kb, via: "usb" }, openrgb: { addr: "127.0.0.1:6742", running: false } }), want: false },
  ])("OpenRGB shown without details: $want", ({ d, want }) => expect(openRGBWanted(d)).toBe(want));

  it.each([
    [step("keyboard", "done"), false],
    [step("mode", "running"), true],
    [step("map", "failed"), true],
    [step("audio", "warning"), false],
  ])("Check again ends at %j: %s", (s, want) => expect(retryEnds(s)).toBe(want));
});

describe("settings page", () => {
  it.each([
    { ms: 0, text: "off", choice: "Off" },
    { ms: 100, text: "100 ms", choice: "Custom" },
    { ms: 300, text: "300 ms", choice: "Quick" },
    { ms: 900, text: "900 ms", choice: "Custom" },
    { ms: 1000, text: "1 s", choice: "Smooth" },
    { ms: 1500, text: "1.5 s", choice: "Custom" },
    { ms: 2500, text: "2.5 s", choice: "Slow" },
    { ms: 5000, text: "5 s", choice: "Custom" },
  ])("$ms ms reads $text and marks $choice", ({ ms, text, choice }) => {
    expect(transitionText(ms)).toBe(text);
    expect(transitionChoice(ms)).toBe(choice);
  });

  it.each([
    { hide: undefined, page: "typing", want: ["typing"] },
    { hide: ["typing"], page: "typing", want: [] },
    { hide: ["alerts", "typing", "system"], page: "typing", want: ["alerts", "system"] },
    { hide: ["alerts"], page: "focus", want: ["alerts", "focus"] },
  ])("toggling $page in $hide gives $want", ({ hide, page, want }) => expect(toggleHidden(hide, page)).toEqual(want));
});
