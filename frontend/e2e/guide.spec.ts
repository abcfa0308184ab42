// The setup guide in Chromium against the fake service: when it opens, its four steps, the sound
// meter fed every 100 ms, the page toggles, and Welcomed saved however it ends.
import { afterEach, describe, expect, it } from "vitest";
import { defaultSettings } from "./fake-app.ts";
import { callArgs, inDialog } from "./dialogs-support.ts";
import { open, pastLoading, text, type Opened } from "./support.ts";

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

const dialog = (name: string | RegExp) => inDialog(p, name);
const args = (method: string) => callArgs(p, method);
const lastSaved = async () => ((await args("SaveChanges")).at(-1)?.[1] ?? {}) as Record<string, unknown>;
const firstRun = { ...defaultSettings(), welcomed: false };
const schema = [{ key: "device", label: "Device", kind: "select", options: [{ value: "", label: "Default output" }, { value: "mic", label: "USB microphone" }] }];
const kbStep = (state: string, more: object = {}) => ({ id: "keyboard", label: "Keyboard", state, ...more });

describe("setup guide", () => {
  it("waits for the first start, then walks its four steps and saves Welcomed on Start", async () => {
    const steps = [kbStep("running"), { id: "map", label: "Map", state: "pending" }];
    p = await open({ clock: true, model: { Settings: firstRun, Schema: schema, Steps: steps } });
    p.page.setDefaultTimeout(15_000);
    await p.page.clock.runFor(3500);
    expect(await p.page.getByRole("dialog").count()).toBe(0);
    const ready = [kbStep("done", { detail: "Test Board · via OpenRGB" }), { id: "map", label: "Map", state: "done", detail: "your map" }];
    await p.fake(`(f.set("Steps", ${JSON.stringify(ready)}), f.emit("step", ${JSON.stringify(ready[0])}))`);
    await dialog("Your keyboard").waitFor();
    const d = p.page.getByRole("dialog"); // its name changes with the step
    await d.getByText("Step 1 of 4").waitFor();
    await d.getByText("Map: your map").waitFor();
    await d.getByText("The bars light the keys from the bottom row up. If the wrong keys light, Find keys walks through them one at a time.").waitFor();
    await p.shot("guide-keyboard");

    await d.getByRole("button", { name: "Next" }).click();
    await dialog("Sound").waitFor();
    const meter = d.getByTestId("meter").locator(".seg.lit");
    await p.page.clock.runFor(350);
    expect((await args("Level")).length).toBe(3);
    expect(await meter.count()).toBe(0);
    await d.getByText("Play some music; the meter and the keys move with it.").waitFor();
    await p.fake(`f.set("Level", 0.5)`);
    await p.page.clock.runFor(100);
    await expect.poll(() => meter.count()).toBe(12);
    await d.getByText("Heard it: the bars are moving.").waitFor();
    await p.shot("guide-sound");
    await p.fake(`f.set("Level", 0)`);
    await d.getByLabel("What the bars listen to").selectOption("mic");
    await d.getByText("Play some music; the meter and the keys move with it.").waitFor();
    await p.page.clock.runFor(100);
    await expect.poll(() => meter.count()).toBe(0);
    await d.getByRole("button", { name: "Play the test sound" }).click();
    await expect.poll(async () => (await args("StartTest")).length).toBe(1);

    await d.getByRole("button", { name: "Next" }).click();
    await dialog("What it lights").waitFor();
    const polls = (await args("Level")).length;
    await p.page.clock.runFor(500);
    expect((await args("Level")).length).toBe(polls);
    await d.getByRole("switch", { name: "Scenes" }).click();
    await d.getByRole("switch", { name: "Developer tools" }).click();
    expect(await d.getByRole("switch", { name: "Scenes" }).getAttribute("aria-checked")).toBe("false");
    await p.shot("guide-pages");

    await d.getByRole("button", { name: "Next" }).click();
    await dialog("All set").waitFor();
    await d.getByText("keeps it running with the window closed, and turns the lights off for a while.").waitFor();
    await d.getByRole("button", { name: "Start" }).click();
    await d.waitFor({ state: "detached" });
    await p.page.clock.runFor(450);
    await expect.poll(lastSaved).toMatchObject({ welcomed: true, hide: ["ambient"], developer: true, equaliser: { device: "mic" } });
    await p.page.clock.runFor(1000);
    expect(await p.page.getByRole("dialog").count()).toBe(0);
  });

  it("without a keyboard offers its fix, checks again until the step has run, and saves Welcomed when closed", async () => {
    const missing = kbStep("warning", { detail: "No keyboard on USB", fix: "Start OpenRGB's SDK server", command: "openrgb --server" });
    p = await open({ clock: true, model: { Settings: firstRun, HasTray: false, Steps: [missing] } });
    p.page.setDefaultTimeout(15_000);
    await p.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await pastLoading(p);
    await dialog("Your keyboard").waitFor();
    const d = p.page.getByRole("dialog");
    await d.getByText("No keyboard found yet").waitFor();
    await d.getByText("No keyboard on USB").waitFor();
    await d.getByText("Start OpenRGB's SDK server").waitFor();
    await d.getByRole("button", { name: "Copy" }).click();
    await expect.poll(() => p.page.evaluate(() => navigator.clipboard.readText())).toBe("openrgb --server");
    await p.shot("guide-no-keyboard");

    await d.getByRole("button", { name: "Check again" }).click();
    await expect.poll(async () => (await args("Retry")).length).toBe(1);
    const checking = d.getByRole("button", { name: "Checking…" });
    await checking.waitFor();
    const report = (step: object) => p.fake(`(f.set("Steps", [${JSON.stringify(step)}]), f.emit("step", ${JSON.stringify(step)}))`);
    await report(kbStep("running"));
    await d.getByText("Looking for your keyboard…").waitFor();
    expect(await checking.isDisabled()).toBe(true);
    await report(missing);
    await d.getByRole("button", { name: "Check again" }).waitFor();

    const next = d.getByRole("button", { name: "Continue without it" });
    await next.click();
    await d.getByRole("button", { name: "Next" }).click();
    await d.getByRole("button", { name: "Next" }).click();
    await expect(text(d.locator("p").nth(2))).resolves.toBe("The window keeps it running: your desktop shows no tray icons, so closing it quits.");
    await d.getByRole("button", { name: "Back" }).click();
    await dialog("What it lights").waitFor();
    await p.page.keyboard.press("Escape");
    await d.waitFor({ state: "detached" });
    await p.page.clock.runFor(450);
    await expect.poll(lastSaved).toMatchObject({ welcomed: true });
  });

  it("stacks Find keys over the guide: Escape closes only the top one", async () => {
    p = await open({ clock: true, model: { Settings: firstRun } });
    await pastLoading(p);
    const guide = dialog("Your keyboard");
    await guide.getByRole("button", { name: "Find keys" }).click();
    const find = dialog("Find keys: Test Board");
    await find.waitFor();
    await p.shot("guide-find-keys");
    await p.page.keyboard.press("Escape");
    await find.waitFor({ state: "detached" });
    expect((await args("FindStop")).length).toBe(1);
    await guide.waitFor();
    expect(await guide.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    await guide.getByRole("button", { name: "Skip setup" }).click();
    await guide.waitFor({ state: "detached" });
  });
});
