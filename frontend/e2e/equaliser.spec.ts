// The Equaliser page in Chromium against the fake service: the steps while the keyboard is first
// found, the strip and test music, the notices, the now-playing card, the analyser, and the settings
// form with its menu, key picking and colours. Each state is saved as a screenshot.
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings } from "./fake-app.ts";
import { open as openPage, pastLoading, text, type OpenOptions, type Opened } from "./support.ts";

// Generous upper bounds: a loaded two-core machine runs these several times slower than a quiet one.
vi.setConfig({ testTimeout: 120_000 });

let p: Opened;
// A locator that never shows fails the test with its name, well before the test's own limit.
async function open(o: OpenOptions): Promise<Opened> {
  const opened = await openPage(o);
  opened.page.setDefaultTimeout(30_000);
  return opened;
}
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

const green = ["#00c853", "#00e676", "#69ff8a"];
const field = (key: string, group: string, kind: string, more: object = {}) => ({ key, label: key, group, kind, min: 0, max: 0, ...more });
// A short form in the service's shape: every kind, a `when` field among the basic ones, two groups.
const schema = [
  field("device", "Audio", "select", { basic: true, options: [{ value: "", label: "System output" }, { value: "mic", label: "Mic" }] }),
  field("lowHz", "Audio", "number", { min: 20, max: 500, step: 10, unit: "Hz" }),
  field("highHz", "Audio", "number", { min: 2000, max: 20000, step: 500, unit: "Hz" }),
  field("gain", "Audio", "range", { basic: true, min: 0.5, max: 4, step: 0.1, unit: "×" }),
  field("colours", "Colours", "gradient", { basic: true, help: "Bottom to top", presets: [{ name: "Green", colours: green }, { name: "Red", colours: ["#ff0000"] }] }),
  field("peaks", "Colours", "toggle", { basic: true }),
  field("peakColour", "Colours", "colour", { basic: true, when: "peaks" }),
  field("openrgb", "Keys", "text", { help: "Blank for this computer's, 127.0.0.1:6742" }),
  field("height", "Keys", "number", { min: 0, max: 12, step: 1, unit: "rows" }),
  field("reserve", "Keys", "keys", { label: "Keys left alone" }),
];
const equaliser = { nowPlaying: true, device: "", lowHz: 50, highHz: 12000, gain: 1.5, colours: ["#112233", "#445566"], peaks: false, peakColour: "#ffffff", openrgb: "", height: 0, reserve: [] as number[] };
const settings = (more: object = {}, eq: object = {}) => ({ ...defaultSettings(), equaliser: { ...equaliser, ...eq }, ...more });
const saved = async () => {
  await p.page.clock.runFor(500);
  return p.fake<Record<string, unknown>>("f.model.Settings");
};

it("fills the steps grid during the first start and offers a report for a failed step", async () => {
  const step = (id: string, state: string, detail?: string) => ({ id, label: id[0].toUpperCase() + id.slice(1), state, detail });
  p = await open({ clock: true, model: { Steps: [step("keyboard", "done", "Night · via USB"), step("map", "running"), step("audio", "pending"), step("mode", "pending")] } });
  await p.page.clock.runFor(4200);
  const steps = p.page.getByTestId("steps");
  // One step of four done: 14 × ¼ = 3.5 columns, so four lit.
  const lit = await p.page.evaluate(() => new Set([...document.querySelectorAll<HTMLElement>(".cell.lit")].map((c) => [...c.parentElement!.children].indexOf(c) % 14)).size);
  expect(lit).toBe(4);
  expect(await text(steps.locator("[data-step=keyboard]"))).toContain("Night · via USB");
  expect(await steps.getByText("Stuck? Report this").count()).toBe(0);
  await p.shot("equaliser-steps");
  await p.fake(`f.set("Steps", f.model.Steps.map((s) => (s.id === "audio" ? { ...s, state: "failed", detail: "no device" } : s)))`);
  await p.fake(`f.emit("step", f.model.Steps[2])`);
  await steps.getByText("Stuck? Report this").click();
  const dialog = p.page.getByRole("dialog");
  expect(await dialog.locator("select").inputValue()).toBe("audio");
  await p.shot("equaliser-steps-stuck");
});

describe("strip", () => {
  it("runs and stops the test music, showing its part and progress", async () => {
    p = await open({ clock: true, model: { Settings: settings() } });
    await pastLoading(p);
    const strip = p.page.getByTestId("strip");
    expect(await text(strip)).toContain("The music on the bars. Run test goes through every column and row in 30 s, no music needed.");
    expect(await strip.getByText("Play on the keyboard").count()).toBe(0);
    await strip.getByRole("button", { name: "Run test" }).click();
    expect(await p.fake("f.named('StartTest').length")).toBe(1);
    await p.fake(`f.emit("test", { running: true, elapsed: 12.4, length: 30, part: "Rows, bottom up" })`);
    await strip.getByText("12 / 30 s").waitFor();
    expect(await text(strip)).toContain("Rows, bottom up");
    await p.shot("equaliser-test");
    await strip.getByRole("button", { name: "Stop test" }).click();
    expect(await p.fake("f.named('StopTest').length")).toBe(1);
  });

  it("shows a failed start, and another mode with the switch back to music", async () => {
    p = await open({ clock: true, model: { Settings: settings({ plays: "cpu" }) } });
    await pastLoading(p);
    const strip = p.page.getByTestId("strip");
    expect(await text(strip)).toContain("CPU cores has the keyboard. Play the equaliser to see the music on the bars again.");
    await p.fake(`f.fail("StartTest", "the keyboard is busy")`);
    await strip.getByRole("button", { name: "Run test" }).click();
    await strip.getByText("the keyboard is busy").waitFor();
    await strip.getByRole("button", { name: "Play on the keyboard" }).click();
    expect((await saved()).plays).toBe("music");
  });
});

describe("notices", () => {
  it("shows a failed step with its fix, copies its command, retries and goes to Devices", async () => {
    const failed = { id: "keyboard", label: "Keyboard", state: "warning", detail: "nothing on USB or OpenRGB", fix: "Start OpenRGB's SDK server", command: "openrgb --server" };
    const steps = [failed, ...["map", "audio", "mode"].map((id) => ({ id, label: id, state: "done" }))];
    p = await open({ clock: true, model: { Steps: steps } });
    await p.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await pastLoading(p);
    const notice = p.page.getByTestId("problem");
    expect(await text(notice)).toContain("No keyboard found nothing on USB or OpenRGB Start OpenRGB's SDK server openrgb --server");
    expect(await text(p.page.getByTestId("preview-tag"))).toBe("PREVIEW ONLY");
    await notice.getByRole("button", { name: "Copy" }).click();
    await notice.getByRole("button", { name: "Copied" }).waitFor();
    expect(await p.page.evaluate(() => navigator.clipboard.readText())).toBe("openrgb --server");
    await p.shot("equaliser-problem");
    await p.page.clock.runFor(1600);
    await notice.getByRole("button", { name: "Copy" }).waitFor();
    await p.fake(`f.fail("Retry", "still looking")`);
    await notice.getByRole("button", { name: "Retry" }).click();
    await notice.getByText("still looking").waitFor();
    expect(await p.fake("f.named('Retry').length")).toBe(1);
    await notice.getByRole("button", { name: "Devices" }).click();
    await p.page.locator("h1").getByText("Devices").waitFor();
  });

  it("says the keyboard is unplugged while it reconnects", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    await p.fake(`f.set("Steps", [{ id: "keyboard", label: "Keyboard", state: "warning", reconnecting: true }, ...f.model.Steps.slice(1)])`);
    await p.fake(`f.emit("step", f.model.Steps[0])`);
    await p.page.getByTestId("unplugged").waitFor();
    expect(await text(p.page.getByTestId("unplugged"))).toBe("Keyboard unplugged. Plug it back in and the bars pick up again.");
    expect(await p.page.getByTestId("problem").count()).toBe(0);
    await p.fake(`f.set("Steps", f.model.Steps.map((s) => (s.id === "audio" ? { ...s, state: "running" } : s)))`);
    await p.fake(`f.emit("step", f.model.Steps[2])`);
    await p.page.getByTestId("preview-tag").getByText("RECONNECTING…").waitFor();
  });
});

describe("now playing", () => {
  const track = { player: "Spotify", title: "A long song title", artist: "Band", album: "Record", length: 180, position: 179, playing: true };

  it("moves the position on locally, never past the length, and sends the controls", async () => {
    p = await open({ clock: true, model: { Settings: settings(), Media: { supported: true, where: "Spotify", track, others: ["VLC"] } } });
    await pastLoading(p);
    const card = p.page.getByTestId("now-playing");
    expect(await text(card.locator(".player"))).toBe("Spotify · playing · also VLC");
    expect(await text(card.locator(".artist"))).toBe("Band · Record");
    expect(await card.locator(".title").getAttribute("title")).toBe("A long song title");
    await p.fake(`f.emit("media", f.model.Media)`);
    await p.page.clock.runFor(10);
    expect(await text(card.getByTestId("position"))).toBe("2:59");
    await p.page.clock.runFor(2000);
    expect(await text(card.getByTestId("position"))).toBe("3:00");
    expect(await text(card.getByTestId("length"))).toBe("3:00");
    await p.shot("equaliser-now-playing");
    const rows = [
      { name: "Previous track", action: "previous" },
      { name: "Pause", action: "playPause" },
      { name: "Next track", action: "next" },
    ];
    for (const r of rows) await card.getByRole("button", { name: r.name, exact: true }).click();
    expect(await p.fake("f.named('MediaControl').map((c) => c.args[0])")).toEqual(rows.map((r) => r.action));
    await p.fake(`f.fail("MediaControl", "no player answers")`);
    await card.getByRole("button", { name: "Next track" }).click();
    await card.getByText("no player answers").waitFor();
    await p.fake(`f.emit("media", { supported: true, where: "Spotify", track: { ...${JSON.stringify(track)}, position: 10, playing: false } })`);
    await card.getByRole("button", { name: "Play", exact: true }).waitFor();
    expect(await card.getByText("no player answers").count()).toBe(0);
    await p.page.clock.runFor(1500);
    expect(await text(card.getByTestId("position"))).toBe("0:10");
  });

  it("says where to play something, and hides when the setting is off", async () => {
    p = await open({ clock: true, model: { Settings: settings(), Media: { supported: true, where: "Spotify or another media player", track: null } } });
    await pastLoading(p);
    expect(await text(p.page.getByTestId("now-playing"))).toBe("Nothing playing. Play something in Spotify or another media player.");
    await p.fake(`f.emit("settings", { ...f.model.Settings, equaliser: { ...f.model.Settings.equaliser, nowPlaying: false } })`);
    await p.page.getByTestId("now-playing").waitFor({ state: "detached" });
  });
});

it("draws what it hears from the frame's bands, with marks, level and loudest", async () => {
  p = await open({ clock: true, model: { Settings: settings() } });
  await pastLoading(p);
  const panel = p.page.getByTestId("analyser");
  expect(await text(panel.locator("h3"))).toBe("What it hears Waiting for sound");
  expect(await panel.locator(".bar").count()).toBe(24);
  expect(await panel.locator(".mark").allTextContents()).toEqual(["50 Hz", "100", "250", "500", "1k", "2.5k", "5k", "10k"]);
  expect(await text(panel.getByTestId("loudest"))).toBe("Loudest —");
  const bands = Array.from({ length: 16 }, (_, i) => (i === 4 ? 0.9 : 0.02));
  await p.fake(`f.emit("frame", { rows: 6, cols: 23, keys: [], bands: ${JSON.stringify(bands)} })`);
  await panel.getByText("16 bands").waitFor();
  expect(await panel.locator(".bar").count()).toBe(16);
  // 50 × e^(4.5/16 × ln 240) = 234 Hz
  expect(await text(panel.getByTestId("loudest"))).toBe("Loudest 234 Hz");
  await p.page.clock.runFor(50);
  const bar = panel.locator(".bar").nth(4);
  expect(await bar.evaluate((b) => b.style.clipPath)).toContain("inset(10%");
  // Silence: the bar falls with its own decay and ends at the floor, a quarter opaque.
  await p.fake(`f.emit("frame", { rows: 6, cols: 23, keys: [], bands: ${JSON.stringify(bands.map(() => 0))} })`);
  await p.page.clock.runFor(90);
  const mid = await bar.evaluate((b) => parseFloat(b.style.clipPath.slice(6)));
  expect(mid).toBeGreaterThan(10);
  expect(mid).toBeLessThan(96);
  await p.page.clock.runFor(2000);
  expect(await bar.evaluate((b) => [b.style.clipPath, b.style.opacity])).toEqual(["inset(96% 0px 0px round 3px)", "0.25"]);
  expect(await text(panel.getByTestId("loudest"))).toBe("Loudest —");
  await p.shot("equaliser-analyser");

  // At rest on the floor the loop asks for no display frames; the next frame's bands start it again.
  await p.page.evaluate(() => {
    const w = window as unknown as { asked: number };
    const ask = window.requestAnimationFrame.bind(window);
    w.asked = 0;
    window.requestAnimationFrame = (fn) => (w.asked++, ask(fn));
  });
  await p.page.clock.runFor(1000);
  expect(await p.page.evaluate(() => (window as unknown as { asked: number }).asked)).toBe(0);
  await p.fake(`f.emit("frame", { rows: 6, cols: 23, keys: [], bands: ${JSON.stringify(bands.map((_, i) => (i === 4 ? 0.5 : 0)))} })`);
  await p.page.clock.runFor(50);
  expect(await bar.evaluate((b) => [b.style.clipPath, b.style.opacity])).toEqual(["inset(50% 0px 0px round 3px)", "1"]);
  // The rise is drawn at once and rests; a fall runs for its own length and rests again.
  await p.fake(`f.emit("frame", { rows: 6, cols: 23, keys: [], bands: ${JSON.stringify(bands.map(() => 0))} })`);
  await p.page.clock.runFor(2000);
  expect(await bar.evaluate((b) => b.style.clipPath)).toBe("inset(96% 0px 0px round 3px)");
  const asked = await p.page.evaluate(() => (window as unknown as { asked: number }).asked);
  await p.page.clock.runFor(1000);
  expect(await p.page.evaluate(() => (window as unknown as { asked: number }).asked)).toBe(asked);
});

describe("settings", () => {
  it("shows the basic fields, hides a field whose setting is off, and switches to all with tabs", async () => {
    p = await open({ clock: true, model: { Settings: settings(), Schema: schema } });
    await pastLoading(p);
    const form = p.page.getByTestId("eq-settings");
    expect(await text(form.locator("h2"))).toBe("The bars");
    const keys = () => form.locator("[data-field]").evaluateAll((els) => els.map((e) => e.getAttribute("data-field")));
    expect(await keys()).toEqual(["device", "gain", "colours", "peaks"]);
    expect(await text(form.locator("[data-field=gain] .value"))).toBe("1.5 ×");
    await form.getByRole("switch", { name: "peaks" }).click();
    expect(await keys()).toEqual(["device", "gain", "colours", "peaks", "peakColour"]);
    expect((await saved()).equaliser).toMatchObject({ peaks: true });
    await p.shot("equaliser-settings-basic");

    await form.getByRole("button", { name: "All settings" }).click();
    expect(await p.page.evaluate(() => localStorage.getItem("equaliser-all"))).toBe("1");
    expect(await form.getByRole("tab").allTextContents()).toEqual(["Audio", "Colours", "Keys"]);
    expect(await keys()).toEqual(["device", "lowHz", "highHz", "gain"]);
    const high = form.locator("[data-field=highHz] input");
    const entries = [
      { entry: "30000", shows: "20000", saves: 20000 },
      { entry: "", shows: "20000", saves: 20000 },
      { entry: "9000", shows: "9000", saves: 9000 },
    ];
    for (const e of entries) {
      await high.fill(e.entry);
      await high.press("Tab");
      expect(await high.inputValue()).toBe(e.shows);
      expect(((await saved()).equaliser as { highHz: number }).highHz).toBe(e.saves);
    }
    await form.locator("[data-field=device] select").selectOption("mic");
    expect(((await saved()).equaliser as { device: string }).device).toBe("mic");
    await form.getByRole("tab", { name: "Keys" }).click();
    expect(await form.locator("[data-field=openrgb] input").getAttribute("placeholder")).toBe("127.0.0.1:6742");
    await form.locator("[data-field=openrgb] input").fill("  10.0.0.5:6742 ");
    await form.locator("[data-field=openrgb] input").press("Tab");
    expect(((await saved()).equaliser as { openrgb: string }).openrgb).toBe("10.0.0.5:6742");
    // The bar height stops at the map's six rows.
    expect(await form.locator("[data-field=height] input").getAttribute("max")).toBe("6");
    await p.shot("equaliser-settings-all");
    await form.getByRole("button", { name: "Fewer settings" }).click();
    expect(await p.page.evaluate(() => localStorage.getItem("equaliser-all"))).toBe("0");
  });

  it("picks keys to leave alone from the preview, in ascending order", async () => {
    p = await open({ clock: true, model: { Settings: settings(), Schema: schema } });
    await pastLoading(p);
    const form = p.page.getByTestId("eq-settings");
    await form.getByRole("button", { name: "All settings" }).click();
    await form.getByRole("tab", { name: "Keys" }).click();
    const reserve = form.locator("[data-field=reserve]");
    expect(await text(reserve.locator(".value"))).toBe("None");
    await reserve.getByRole("button", { name: "Pick keys" }).click();
    expect(await text(p.page.getByTestId("strip"))).toBe("Click keys to leave them alone; click again to give them back.");
    // A picked key's title gains " (left alone)"; the last click gives LED 30 back.
    for (const led of [30, 7, 12, 30]) await p.page.getByRole("button", { name: new RegExp(`^LED ${led}( |$)`) }).click();
    expect(await text(reserve.locator(".value"))).toBe("2 keys");
    expect(await p.page.getByRole("button", { name: "LED 7 (left alone)" }).count()).toBe(1);
    expect(((await saved()).equaliser as { reserve: number[] }).reserve).toEqual([7, 12]);
    await p.shot("equaliser-picking");
    // A drag paints every key it crosses once: 40 → 42 along the second row.
    const box = async (led: number) => (await p.page.getByRole("button", { name: new RegExp(`^LED ${led}( |$)`) }).boundingBox())!;
    const [from, to] = [await box(40), await box(42)];
    await p.page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await p.page.mouse.down();
    await p.page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
    await p.page.mouse.up();
    expect(((await saved()).equaliser as { reserve: number[] }).reserve).toEqual([7, 12, 40, 41, 42]);
    await reserve.getByRole("button", { name: "Done" }).click();
    expect(await p.page.getByRole("button", { name: /^LED / }).count()).toBe(0);
    expect(await p.page.locator(".key.reserved").count()).toBe(5);
  });

  it("shows the map line, forgets your map and opens Find keys", async () => {
    const layout = { name: "Planck", source: "your map for Planck", rows: 4, cols: 12, leds: Array.from({ length: 48 }, (_, i) => i) };
    p = await open({ clock: true, model: { Settings: settings(), Schema: schema, Layout: layout } });
    await pastLoading(p);
    const form = p.page.getByTestId("eq-settings");
    await form.getByRole("button", { name: "All settings" }).click();
    expect(await form.getByTestId("map-line").count()).toBe(0);
    await form.getByRole("tab", { name: "Keys" }).click();
    expect(await text(form.getByTestId("map-line").locator("span"))).toBe("Map: 12 × 4 keys, your map for Planck");
    await p.fake(`f.fail("ForgetMap", "no saved map for Planck")`);
    await form.getByRole("button", { name: "Forget my map" }).click();
    await form.getByText("no saved map for Planck").waitFor();
    await p.fake(`f.pass("ForgetMap")`);
    await form.getByRole("button", { name: "Forget my map" }).click();
    await p.page.clock.runFor(50);
    expect(await p.fake("f.named('ForgetMap').length")).toBe(2);
    await form.getByRole("button", { name: "Find keys" }).click();
    await p.page.getByRole("dialog").waitFor();
    expect(await text(p.page.getByRole("dialog").locator("h2, [id]").first())).toContain("Find keys");
  });
});

describe("colours", () => {
  it("shows the palette while matching, and picking a colour turns matching off and saves the list", async () => {
    const market = [
      { id: "a", name: "Dusk", type: "look", set: { "equaliser.colours": ["#102030"] } },
      { id: "b", name: "Same as green", type: "look", set: { "equaliser.colours": ["#00C853", "#00E676", "#69FF8A"] } },
    ];
    p = await open({ clock: true, model: { Settings: settings({ matchKeyboard: true, palette: "sunset" }), Schema: schema, MarketInstalled: market } });
    await pastLoading(p);
    const colours = p.page.locator("[data-field=colours]");
    const pickers = colours.locator("input[type=color]");
    expect(await pickers.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).toEqual(["#ff6a00", "#ff2d6f", "#b44bff"]);
    expect(await text(colours.locator(".help"))).toBe("Sunset's colours; picking your own turns Match the keyboard off");
    // Built-in presets, a separator, then the market look that matches none of them.
    expect(await colours.locator(".presets > *").evaluateAll((els) => els.map((e) => e.textContent?.trim() || e.getAttribute("role")))).toEqual(["Green", "Red", "separator", "Dusk"]);
    await p.shot("equaliser-colours-matching");
    await pickers.first().evaluate((el) => {
      (el as HTMLInputElement).value = "#123456";
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const s = await saved();
    expect(s.matchKeyboard).toBe(false);
    expect((s.equaliser as { colours: string[] }).colours).toEqual(["#123456", "#ff2d6f", "#b44bff"]);
    expect(await colours.getByRole("switch", { name: "Match the keyboard" }).getAttribute("aria-checked")).toBe("false");
    await colours.getByRole("switch", { name: "Match the keyboard" }).click();
    expect((await saved()).matchKeyboard).toBe(true);
  });

  it("adds up to six colours, removes down to one, and marks the chosen preset", async () => {
    p = await open({ clock: true, model: { Settings: settings(), Schema: schema } });
    await pastLoading(p);
    const colours = p.page.locator("[data-field=colours]");
    const add = colours.getByRole("button", { name: "Add a colour" });
    for (let i = 0; i < 4; i++) await add.click();
    expect(await colours.locator("input[type=color]").count()).toBe(6);
    expect(await add.count()).toBe(0);
    expect(((await saved()).equaliser as { colours: string[] }).colours).toEqual(["#112233", "#445566", "#445566", "#445566", "#445566", "#445566"]);
    await colours.getByRole("button", { name: "Red", exact: true }).click();
    expect(await colours.getByRole("button", { name: "Red", exact: true }).getAttribute("aria-pressed")).toBe("true");
    expect(await colours.getByRole("button", { name: /^Remove colour/ }).count()).toBe(0);
    await colours.getByRole("button", { name: "Green" }).click();
    await colours.getByRole("button", { name: "Remove colour 2" }).click();
    expect(((await saved()).equaliser as { colours: string[] }).colours).toEqual(["#00c853", "#69ff8a"]);
    await p.shot("equaliser-colours");
  });
});

it("imports, shares and resets from the ⋯ menu, which closes on Escape or a click outside", async () => {
  p = await open({ clock: true, model: { Settings: settings({ matchKeyboard: true }), Schema: schema } });
  await pastLoading(p);
  const form = p.page.getByTestId("eq-settings");
  const menu = form.getByRole("menu");
  await form.getByRole("button", { name: "More" }).click();
  expect(await menu.getByRole("menuitem").evaluateAll((items) => items.map((i) => [...i.children].map((c) => c.textContent)))).toEqual([
    ["Import…", "A glintry config or a .glintry file; or drop or paste one"],
    ["Share look…", "Save it as a .glintry file, to send or publish"],
    ["Reset to defaults"],
  ]);
  await p.shot("equaliser-menu");
  await p.page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });
  await form.getByRole("button", { name: "More" }).click();
  await p.page.locator("h2").first().click({ force: true });
  await menu.waitFor({ state: "detached" });

  await form.getByRole("button", { name: "More" }).click();
  await menu.getByRole("menuitem", { name: /^Import/ }).click();
  expect(await p.fake("f.named('ImportFile').length")).toBe(1);

  await form.getByRole("button", { name: "More" }).click();
  await menu.getByRole("menuitem", { name: /^Reset to defaults/ }).click();
  const s = await saved();
  expect(s.matchKeyboard).toBe(false);
  expect(s.equaliser).toEqual({ nowPlaying: false, brightness: 70, colours: green });

  await p.fake(`f.fail("Defaults", "settings are locked")`);
  await form.getByRole("button", { name: "More" }).click();
  await menu.getByRole("menuitem", { name: /^Reset to defaults/ }).click();
  await form.getByText("settings are locked").waitFor();

  await form.getByRole("button", { name: "More" }).click();
  await menu.getByRole("menuitem", { name: /^Share look/ }).click();
  await p.page.getByRole("dialog").getByText("Share this look").waitFor();
});
