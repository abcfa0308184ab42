// The Devices page in Chromium against the fake service: keyboard and audio details, the level
// meter's polling, refreshes, the details choice, failed steps holding the details open, and
// "Check again" until the service reports.
import { afterEach, expect, it, vi } from "vitest";
import { open, pastLoading, text, type Opened, type OpenOptions } from "./support.ts";

// Each case opens the page afresh; on a loaded two-core machine that alone may take many seconds.
vi.setConfig({ testTimeout: 90_000 });

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

const step = (id: string, state: string, detail?: string) => ({ id, label: id[0].toUpperCase() + id.slice(1), state, detail });
const steps = [step("keyboard", "done", "Test Board · via USB"), step("map", "done"), step("audio", "done", "Built-in audio"), step("mode", "done")];
const zsa = {
  keyboard: { name: "Voyager", via: "usb", speed: "USB 2.0", protocol: 11, leds: 52, rate: 60 },
  map: "Voyager (built-in)",
  audio: "System output",
  rate: 48000,
  steps,
  checked: "2026-12-17T09:05:00+11:00",
  openrgb: { addr: "127.0.0.1:6742", running: false },
  rivals: [{ name: "Wally", why: "it flashes the keyboard's firmware" }],
};

async function devices(o: OpenOptions = {}) {
  p = await open({ clock: true, hash: "#/devices", ...o });
  await pastLoading(p);
  await p.page.locator('section[data-page="devices"]').getByText("Keyboard").first().waitFor();
}

const card = (id: string) => p.page.getByTestId(id);
const count = (method: string) => p.fake<number>(`f.named(${JSON.stringify(method)}).length`);

it("shows a ZSA keyboard and the audio, polls the level while listening, refreshes, and keeps the details choice", async () => {
  await devices({ model: { Devices: zsa, Level: 0.5 } });
  await card("connection").getByText("ZSA over USB, Oryx protocol 0x0b").waitFor();
  await p.page.getByText("Wally is running too").waitFor();
  expect(await card("keyboard").getByText("LEDs").count()).toBe(0);
  expect(await card("openrgb").count()).toBe(0);

  const levels = await count("Level");
  await p.page.clock.runFor(300);
  expect((await count("Level")) - levels).toBeGreaterThanOrEqual(3);
  expect(await card("audio").locator(".seg.lit").count()).toBe(10);
  expect(await card("audio").locator(".seg").count()).toBe(20);

  const refreshes = await count("Devices");
  await p.page.clock.runFor(5000);
  expect(await count("Devices")).toBeGreaterThan(refreshes);
  await p.fake(`f.emit("rivals", [])`);
  await p.page.clock.runFor(10);
  expect(await count("Devices")).toBeGreaterThan(refreshes + 1);

  const details = p.page.getByRole("button", { name: "+ Details: speed, LEDs, frame rate, OpenRGB, startup checks" });
  await details.click();
  expect(await p.page.evaluate(() => localStorage.getItem("devices-details"))).toBe("1");
  expect((await card("keyboard").locator("dl").innerText()).replace(/\s+/g, " ").trim()).toBe(
    "Connection ZSA over USB, Oryx protocol 0x0b Speed USB 2.0 LEDs 52 Frame rate 60 fps Map Voyager (built-in)",
  );
  await card("audio").getByText("48 kHz").waitFor();
  await card("openrgb").getByText("Not running").waitFor();
  await card("checks").getByText("Check again").waitFor();
  await p.shot("devices-details");
});

it("holds the details open on a failed step and is busy checking until the mode step reports", async () => {
  const failed = [step("keyboard", "done", "Test Board · via USB"), step("map", "failed", "no map for this keyboard")];
  await devices({ model: { Devices: { ...zsa, steps: failed, rivals: [] } }, dark: true });
  const details = p.page.getByRole("button", { name: "− Details: speed, LEDs, frame rate, OpenRGB, startup checks" });
  expect(await details.isDisabled()).toBe(true);
  expect(await text(card("checks").locator("li").nth(1))).toBe("✕ Map · no map for this keyboard");
  await p.shot("devices-failed-dark");

  await card("checks").getByRole("button", { name: "Check again" }).click();
  expect(await count("Retry")).toBe(1);
  const busy = card("checks").getByRole("button", { name: "Checking…" });
  expect(await busy.isDisabled()).toBe(true);
  await p.fake(`f.emit("step", { id: "keyboard", label: "Keyboard", state: "running" })`);
  await p.page.clock.runFor(10);
  await busy.waitFor();
  await p.fake(`f.emit("step", { id: "mode", label: "Mode", state: "done" })`);
  await card("checks").getByRole("button", { name: "Check again" }).waitFor();
});

it("without a keyboard names the keyboard step's detail, shows OpenRGB, and asks no level", async () => {
  const none = {
    ...zsa,
    keyboard: null,
    rate: 0,
    rivals: [],
    steps: [step("keyboard", "warning", "Plug in a keyboard, or start OpenRGB"), ...steps.slice(1)],
  };
  await devices({ model: { Devices: none } });
  await card("keyboard").getByText("Not found").waitFor();
  await card("keyboard").getByText("Plug in a keyboard, or start OpenRGB").waitFor();
  expect(await card("keyboard").getByRole("button", { name: "Share map…" }).count()).toBe(0);
  await card("audio").getByText("Not listening").waitFor();
  await card("openrgb").getByText("For keyboards other than ZSA's: start OpenRGB with its SDK server on.").waitFor();
  await p.page.clock.runFor(500);
  expect(await count("Level")).toBe(0);

  await card("audio").getByRole("button", { name: "Change source" }).click();
  await p.page.locator('[data-page="equaliser"]').first().waitFor();
  expect(await p.page.evaluate(() => localStorage.getItem("equaliser-all"))).toBe("1");
});
