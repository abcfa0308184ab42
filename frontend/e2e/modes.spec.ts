// The Ambient, Focus and timers, System and Typing pages in Chromium against the fake service: what
// each shows from the service and its events, and the settings each edit saves. Each state is also
// saved as a screenshot, light and dark.
import { afterEach, describe, expect, it, vi } from "vitest";

// Each case walks a page through several edits; on a busy machine that outlasts the default bound,
// so these wait longer before calling a case stuck (a passing case takes no longer for it).
vi.setConfig({ testTimeout: 90_000 });
import { defaultSettings } from "./fake-app.ts";
import { open, pastLoading, text, type Opened, type OpenOptions } from "./support.ts";

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

type Saved = Record<string, unknown> & { plays: string; ambient: Record<string, unknown>; alerts: { event: string; name: string; on: boolean }[] };

// The settings of the newest save, after the 400 ms pause.
async function saved(): Promise<Saved> {
  await p.page.clock.runFor(500);
  const saves = await p.fake<{ args: Saved[] }[]>(`f.named("SaveChanges")`);
  expect(saves.length).toBeGreaterThan(0);
  return saves[saves.length - 1].args[1];
}

async function show(page: string, o: OpenOptions = {}) {
  p = await open({ clock: true, hash: `#/${page}`, ...o });
  await pastLoading(p);
}

const scenes = [
  { id: "rain", name: "Rain", clock: false, about: "Drops fall down the keys", colours: [{ role: "Drops", default: "#3070ff" }] },
  { id: "lava", name: "Lava", clock: false, about: "Slow blobs rise", colours: [{ role: "Glow", default: "#ff4000" }, { role: "Deep", default: "#400000" }] },
  { id: "code", name: "Code", clock: false, about: "Green rain of letters" },
  { id: "ring", name: "Ring clock", clock: true, about: "The hour round the edge" },
];
const painted = (id: string, name: string) => ({ id, name, colours: ["#00e5ff"], fps: 8, smooth: true, bounce: false, rows: 1, cols: 2, frames: ["1.", ".1"] });
const ambientModel = (ambient: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  AmbientScenes: scenes,
  Settings: { ...defaultSettings(), ambient: { scene: "lava", brightness: 80, speed: 100, whenQuiet: false, ...ambient } },
  ...extra,
});

describe("ambient", () => {
  it("lists scenes and clocks, keeps custom colours only for the same scene, and plays the choice", async () => {
    await show("ambient", { model: ambientModel({ colours: ["#111111"] }) });
    const scene = p.page.getByTestId("scene");
    expect(await text(scene)).toContain("Clocks Ring clock");
    expect(await p.page.getByRole("button", { name: "Lava", exact: true }).getAttribute("aria-pressed")).toBe("true");
    expect(await text(p.page.getByTestId("strip"))).toBe("Play it to loop a scene or clock in place of Equaliser; no events, no sound.");
    await p.shot("ambient-light");
    await p.page.getByRole("button", { name: "Lava", exact: true }).click();
    expect(await saved()).toMatchObject({ plays: "ambient", ambient: { scene: "lava", colours: ["#111111"] } });
    expect(await text(p.page.getByTestId("strip"))).toBe("Lava: Slow blobs rise. The alert rules and Focus still show on top.");
    expect(await text(p.page.getByTestId("colours"))).toContain("Reset to Lava's own");
    await p.page.getByRole("button", { name: "Code", exact: true }).click();
    const s = await saved();
    expect(s.ambient.scene).toBe("code");
    expect(s.ambient.colours).toBeUndefined();
    expect(await text(p.page.getByTestId("colours"))).toContain("This scene paints in its own colours.");
  });

  it("makes an own copy of a painted market scene and chooses it at once", async () => {
    const item = { id: "tide", name: "Tide", type: "ambient", author: "ada", set: { "ambient.scene": "market:tide", "ambient.colours": [] } };
    await show("ambient", {
      dark: true,
      model: ambientModel({ scene: "market:tide", item: "tide", market: [painted("tide", "Tide")] }, { MarketInstalled: [item] }),
    });
    expect(await text(p.page.getByTestId("scene"))).toContain("by ada · Open in Marketplace · Make a copy to edit");
    await p.shot("ambient-market-dark");
    await p.page.getByRole("button", { name: "Make a copy to edit" }).click();
    const s = await saved();
    const mine = s.ambient.mine as { id: string; name: string; from: string }[];
    expect(mine).toHaveLength(1);
    expect(mine[0].id).toMatch(/^tide-[0-9a-z]{6}$/);
    expect(mine[0]).toMatchObject({ name: "Tide copy", from: "tide" });
    expect(s.ambient.scene).toBe(`mine:${mine[0].id}`);
    expect(s.ambient.item).toBeUndefined();
    expect(await p.page.getByRole("button", { name: "Tide copy", exact: true }).getAttribute("aria-pressed")).toBe("true");
    expect(await p.page.getByRole("button", { name: "Edit this scene" }).count()).toBe(1);
  });

  it("offers no copy with 30 own scenes", async () => {
    const item = { id: "tide", name: "Tide", type: "ambient", author: "ada", set: { "ambient.scene": "market:tide", "ambient.colours": [] } };
    const mine = Array.from({ length: 30 }, (_, i) => painted(`own-${i}`, `Own ${i}`));
    await show("ambient", { model: ambientModel({ scene: "market:tide", item: "tide", market: [painted("tide", "Tide")], mine }, { MarketInstalled: [item] }) });
    expect(await text(p.page.getByTestId("scene"))).toContain("by ada · Open in Marketplace");
    expect(await p.page.getByRole("button", { name: "Make a copy to edit" }).count()).toBe(0);
    await p.page.getByRole("button", { name: "Open in Marketplace" }).click();
    await p.page.getByRole("heading", { level: 1, name: "Marketplace" }).waitFor();
  });
});

describe("focus and timers", () => {
  it("shows the running phase, stops it, and holds the lengths in bounds", async () => {
    await show("focus", { model: { Focus: { phase: "work", remaining: 450, length: 1500 }, Countdown: { remaining: 0, length: 0 }, StopFocus: null } });
    expect(await text(p.page.getByTestId("session"))).toContain("Focusing 7:30");
    await p.shot("focus-light");
    await p.page.getByRole("button", { name: "Stop", exact: true }).click();
    expect(await p.fake(`f.named("StopFocus").length`)).toBe(1);
    await p.fake(`f.emit("focus", { phase: "break", remaining: 60, length: 300 })`);
    await p.page.getByRole("button", { name: "End the break" }).waitFor();
    expect(await text(p.page.getByTestId("session"))).toContain("On a break 1:00");
    const work = p.page.getByLabel("Work", { exact: true });
    for (const [entry, want] of [["0", 1], ["500", 180]] as const) {
      await work.fill(entry);
      await work.press("Tab");
      expect(((await saved()).focus as { work: number }).work).toBe(want);
      expect(await work.inputValue()).toBe(String(want));
    }
    await p.page.getByLabel("Break", { exact: true }).fill("0");
    await p.page.getByLabel("Break", { exact: true }).press("Tab");
    expect(((await saved()).focus as { break: number }).break).toBe(0);
    await p.page.getByRole("button", { name: "Focus colour: Pink" }).click();
    expect(((await saved()).focus as { colour: string }).colour).toBe("#ff3df2");
  });

  it("starts a named countdown, shows it while it runs, and shows a failed start", async () => {
    await show("focus", { dark: true, model: { Focus: { phase: "", remaining: 0, length: 0 }, Countdown: { remaining: 0, length: 0 }, StartCountdown: null } });
    expect(await text(p.page.getByTestId("session"))).toContain("Ready 25:00");
    await p.page.getByPlaceholder("Name (optional), like tea").fill("  tea ");
    await p.page.getByRole("button", { name: "10 min" }).click();
    expect(await p.fake(`f.named("StartCountdown").map((c) => c.args)`)).toEqual([[10, "tea"]]);
    await p.fake(`f.set("Countdown", { name: "tea", remaining: 599.2, length: 600 })`);
    await p.page.clock.runFor(1000);
    expect(await text(p.page.getByTestId("timer"))).toContain("10:00 tea Stop");
    await p.shot("focus-countdown-dark");
    await p.fake(`f.set("Countdown", { remaining: 0, length: 0 })`);
    await p.fake(`f.fail("StartCountdown", "a countdown runs already")`);
    await p.page.clock.runFor(1000);
    await p.page.getByRole("button", { name: "Start", exact: true }).click();
    await p.page.getByRole("alert").filter({ hasText: "a countdown runs already" }).waitFor();
  });
});

describe("system", () => {
  it("reads the cores from events, shows no temperature, and lights the keys for a limit", async () => {
    const sample = { cores: [0.5, 1, 0.25, 0.25], memory: 0.456, temperature: 0 };
    await show("system", { model: { System: { cores: [], memory: 0, temperature: 0 } } });
    expect(await text(p.page.getByTestId("cores"))).toBe("Reading…");
    await p.fake(`f.emit("system", ${JSON.stringify(sample)})`);
    await p.page.getByText("4 cores").waitFor();
    expect(await text(p.page.getByTestId("computer"))).toContain("CPU 50% Memory 46% Temperature —");
    expect(await text(p.page.getByTestId("limit-temperature"))).toContain("This computer doesn't report a temperature");
    await p.shot("system-light");
    const mem = p.page.getByTestId("limit-memory");
    expect(await text(mem.getByTestId("lights"))).toBe("When Memory nearly full, hold 23 keys red until memory back to normal");
    await mem.getByRole("switch", { name: "Light the keys: Memory nearly full" }).click();
    const s = await saved();
    expect(s.alerts).toHaveLength(1);
    expect(s.alerts[0]).toMatchObject({ name: "Memory nearly full", event: "memory.high", on: true });
    await mem.getByRole("switch", { name: "Light the keys: Memory nearly full" }).click();
    expect((await saved()).alerts[0].on).toBe(false);
    const at = p.page.getByLabel("Running hot at");
    await at.fill("150");
    await at.press("Tab");
    expect(((await saved()).system as { temperature: number }).temperature).toBe(120);
    // A custom rule opens the editor over this page; closing it comes back here.
    await p.page.getByRole("button", { name: "+ Custom rule" }).click();
    const editor = p.page.getByRole("dialog");
    expect(await text(editor)).toContain("CPU busy");
    await p.page.keyboard.press("Escape");
    await editor.waitFor({ state: "detached" });
    expect(await text(p.page.getByRole("heading", { level: 1 }))).toBe("System");
  });
});

describe("typing", () => {
  it("shows the speed against the target, stops the target at 200, and notes a board that can't report presses", async () => {
    await show("typing", {
      model: { Typing: { wpm: 45, best: 80, today: 12345, day: "2026-12-17" }, Settings: { ...defaultSettings(), typing: { look: "ripple", colours: ["#ff0000"], gauge: false, target: 190 } } },
    });
    expect(await text(p.page.getByTestId("speed"))).toContain("Now 45 Best today 80 Target 190 Presses today 12,345");
    expect(await p.page.getByTestId("needs-zsa").count()).toBe(1);
    await p.shot("typing-light");
    const faster = p.page.getByRole("button", { name: "Faster target" });
    await faster.click();
    await faster.click();
    expect(((await saved()).typing as { target: number }).target).toBe(200);
    await p.fake(`f.emit("typing", { wpm: 250, best: 250, today: 12400 })`);
    await p.page.getByTestId("wpm").filter({ hasText: "250" }).waitFor();
    expect(await p.page.getByRole("meter").getAttribute("aria-valuenow")).toBe("100");
    await p.page.getByRole("button", { name: "Heatmap" }).click();
    expect(((await saved()).typing as { look: string }).look).toBe("heatmap");
    expect(await p.page.getByText("Near the key to far from it").count()).toBe(0);
  });
});
