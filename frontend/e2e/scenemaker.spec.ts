// The scene maker in Chromium against the fake service: the start chooser, painting and its
// clearing rules, the colour cap, the live view on the keyboard and putting it back on Cancel,
// saving among the own scenes, and deleting an own scene.
import { afterEach, expect, it, vi } from "vitest";

// Each case walks a page through several edits; on a busy machine that outlasts the default bound,
// so these wait longer before calling a case stuck (a passing case takes no longer for it).
vi.setConfig({ testTimeout: 90_000 });
import { defaultSettings } from "./fake-app.ts";
import { open, pastLoading, text, type Opened } from "./support.ts";

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

interface Scene {
  id: string;
  name: string;
  colours: string[];
  rows: number;
  cols: number;
  frames: string[];
}
type Sent = { plays: string; ambient: { scene: string; mine?: Scene[] } };

const settings = (ambient: Record<string, unknown> = {}) => ({
  ...defaultSettings(),
  ambient: { scene: "rain", brightness: 80, speed: 100, whenQuiet: false, ...ambient },
});
const scenes = [{ id: "rain", name: "Rain", clock: false, about: "Drops fall down the keys" }];

async function maker(ambient: Record<string, unknown> = {}, dark = false) {
  p = await open({ clock: true, hash: "#/ambient", dark, model: { AmbientScenes: scenes, Settings: settings(ambient) } });
  await pastLoading(p);
}

const applied = async () => {
  await p.page.clock.runFor(100);
  const calls = await p.fake<{ args: Sent[] }[]>(`f.named("Apply")`);
  return calls[calls.length - 1]?.args[0];
};
const cell = (i: number) => p.page.locator(`[data-cell="${i}"]`);
const background = (i: number) => cell(i).evaluate((el) => getComputedStyle(el).backgroundColor);

it("starts with scrolling text and shows the scene on the keyboard while painting", async () => {
  await maker();
  await p.page.getByRole("button", { name: "+ New scene" }).click();
  const chooser = p.page.getByTestId("start-chooser");
  expect(await text(chooser)).toContain("How would you like to start? Pick a start, then paint over it. You can change everything after.");
  expect(await text(chooser)).toContain("No letter is cut off by a missing key");
  expect(await p.fake(`f.named("Apply").length`)).toBe(0);
  await p.shot("scene-maker-start");
  await p.page.getByRole("button", { name: "Start with text" }).click();
  // HELLO in the five-row font is 19 columns wide: 19 + 1 + 23 frames, showing frame 23.
  expect(await text(p.page.getByTestId("frame-count"))).toBe("frame 23 of 43");
  expect(await p.page.getByLabel("Scene name").inputValue()).toBe("HELLO scrolling");
  const live = await applied();
  expect(live.plays).toBe("ambient");
  expect(live.ambient.scene).toMatch(/^mine:my-scene-[0-9a-z]{4}$/);
  expect(live.ambient.mine).toHaveLength(1);
  expect(live.ambient.mine![0]).toMatchObject({ name: "HELLO scrolling", rows: 6, cols: 23, colours: expect.arrayContaining(["#ffd60a"]) });
  expect(live.ambient.mine![0].frames).toHaveLength(1);
  await p.shot("scene-maker-text");
});

it("paints, clears a key painted in the current colour or right-clicked, and caps the colours at nine", async () => {
  await maker({}, true);
  await p.page.getByRole("button", { name: "+ New scene" }).click();
  await p.page.getByRole("button", { name: "Start blank" }).click();
  const unlit = await background(30);
  await cell(30).click();
  expect(await background(30)).toBe("rgb(255, 59, 107)");
  await cell(30).click();
  expect(await background(30)).toBe(unlit);
  await cell(31).click();
  await cell(31).click({ button: "right" });
  expect(await background(31)).toBe(unlit);
  await p.page.getByRole("button", { name: "Fill", exact: true }).click();
  expect(await text(p.page.getByTestId("hint"))).toBe("Click a key to fill every key of its colour.");
  await cell(0).click();
  expect(await background(100)).toBe("rgb(255, 59, 107)");
  await p.shot("scene-maker-painted-dark");
  const add = p.page.getByRole("button", { name: "Add a colour" });
  await add.click();
  await add.click();
  expect(await add.count()).toBe(0);
  expect(await p.page.getByRole("button", { name: /^Paint with / }).count()).toBe(9);
  await p.page.getByRole("button", { name: "Add a copy of this frame" }).click();
  expect(await text(p.page.getByTestId("frame-count"))).toBe("frame 2 of 2");
});

it("puts the keyboard back to the scene it showed when cancelled", async () => {
  await maker();
  await p.page.getByRole("button", { name: "+ New scene" }).click();
  await p.page.getByRole("button", { name: "Start blank" }).click();
  await cell(5).click();
  expect((await applied()).ambient.scene).toMatch(/^mine:/);
  await p.page.getByRole("button", { name: "Cancel" }).click();
  const back = await applied();
  expect(back.plays).toBe("music");
  expect(back.ambient.scene).toBe("rain");
  expect(back.ambient.mine).toBeUndefined();
  await p.page.clock.runFor(500);
  expect(await p.fake(`f.named("SaveChanges").length`)).toBe(0);
  expect(await p.page.getByTestId("scene-maker").count()).toBe(0);
});

it("saves a new scene last among the own scenes and plays it", async () => {
  const own = { id: "mine-1", name: "Mine", colours: ["#ffffff"], fps: 6, smooth: true, bounce: false, rows: 6, cols: 23, frames: ["1"] };
  await maker({ mine: [own] });
  await p.page.getByRole("button", { name: "+ New scene" }).click();
  await p.page.getByRole("button", { name: "Start with a fade" }).click();
  await p.page.getByLabel("Scene name").fill("  Dusk ");
  await p.page.getByRole("button", { name: "Save" }).click();
  await p.page.clock.runFor(500);
  const saves = await p.fake<{ args: Sent[] }[]>(`f.named("SaveChanges")`);
  const s = saves[saves.length - 1].args[1];
  expect(s.plays).toBe("ambient");
  expect(s.ambient.mine!.map((m) => m.name)).toEqual(["Mine", "Dusk"]);
  const dusk = s.ambient.mine![1];
  expect(s.ambient.scene).toBe(`mine:${dusk.id}`);
  expect(dusk.frames).toHaveLength(3);
  expect(dusk.colours.slice(0, 3)).toEqual(["#a855f7", "#00e5ff", "#22e06b"]);
  expect(await p.page.getByRole("button", { name: "Dusk", exact: true }).getAttribute("aria-pressed")).toBe("true");
});

it("opens an own scene for editing and deletes it, handing the keyboard to the rain", async () => {
  const own = { id: "wide-ab12", name: "Wide", colours: ["#ff0000"], fps: 4, smooth: false, bounce: true, rows: 2, cols: 4, frames: ["1...\n....", "....\n...1"] };
  await maker({ scene: "mine:wide-ab12", mine: [own] });
  await p.page.getByRole("button", { name: "Edit this scene" }).click();
  expect(await text(p.page.getByTestId("frame-count"))).toBe("frame 1 of 2");
  expect(await p.page.getByTestId("start-chooser").count()).toBe(0);
  expect(await p.page.getByLabel("Scene name").inputValue()).toBe("Wide");
  await p.shot("scene-maker-edit");
  await p.page.getByRole("button", { name: "Delete", exact: true }).click();
  await p.page.clock.runFor(500);
  const saves = await p.fake<{ args: Sent[] }[]>(`f.named("SaveChanges")`);
  const s = saves[saves.length - 1].args[1];
  expect(s.ambient.scene).toBe("rain");
  expect(s.ambient.mine ?? []).toEqual([]);
});
