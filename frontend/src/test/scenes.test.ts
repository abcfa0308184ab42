// The scene name the plays menu shows, and when an installed scene item counts as applied.
import { describe, expect, it } from "vitest";
import type { InstalledItem as MarketItem } from "../lib/logic/scenes.ts";
import { appliedItem, sceneName, sceneNamesOf, type AmbientBlock } from "../lib/logic/scenes.ts";

const names = sceneNamesOf([
  { id: "snow", name: "Snowfall", clock: false, about: "" },
  { id: "ring-clock", name: "Ring clock", clock: true, about: "" },
]);
const dusk: MarketItem = {
  id: "dusk",
  name: "Dusk snow",
  type: "ambient",
  set: { "ambient.scene": "snow", "ambient.colours": ["#112233", "#445566"], "ambient.brightness": 40 },
};
const look: MarketItem = { id: "dusk-look", name: "A look", type: "look", set: { "ambient.scene": "snow" } };
const applied: AmbientBlock = { scene: "snow", item: "dusk", colours: ["#112233", "#445566"], brightness: 40, speed: 1 };

describe("scene name", () => {
  const cases: { name: string; block: AmbientBlock; want: string }[] = [
    { name: "a built-in scene", block: { scene: "snow" }, want: "Snowfall" },
    { name: "an own painted scene", block: { scene: "mine:m1", mine: [{ id: "m1", name: "My waves" }] }, want: "My waves" },
    { name: "a market painted scene", block: { scene: "market:p1", market: [{ id: "p1", name: "Pixel rain" }] }, want: "Pixel rain" },
    { name: "a painted scene no longer held shows its reference", block: { scene: "mine:gone", mine: [{ id: "m1", name: "My waves" }] }, want: "mine:gone" },
    { name: "own and market ids apart", block: { scene: "mine:p1", market: [{ id: "p1", name: "Pixel rain" }] }, want: "mine:p1" },
    { name: "an applied scene item", block: applied, want: "Dusk snow" },
    { name: "an item whose colours were changed since", block: { ...applied, colours: ["#112233"] }, want: "Snowfall" },
    { name: "an unknown reference", block: { scene: "volcano" }, want: "volcano" },
    { name: "an object's own name is no scene", block: { scene: "constructor" }, want: "constructor" },
    { name: "no reference", block: {}, want: "" },
  ];
  it.each(cases)("$name", ({ block, want }) => expect(sceneName(block, names, [look, dusk])).toBe(want));
});

describe("applied item", () => {
  const cases: { name: string; block: AmbientBlock; items?: MarketItem[]; want?: string }[] = [
    { name: "the recorded settings give the block back", block: applied, want: "dusk" },
    { name: "no item in the block", block: { ...applied, item: undefined } },
    { name: "another brightness", block: { ...applied, brightness: 41 } },
    { name: "another scene", block: { ...applied, scene: "rain" } },
    { name: "an item of another type with that id", block: { ...applied, item: "dusk-look" } },
    { name: "not installed", block: applied, items: [] },
    // Without recorded colours the item plays the scene's own: custom colours no longer match.
    { name: "no recorded colours", block: { scene: "snow", item: "plain", colours: ["#ffffff"] }, items: [{ id: "plain", name: "Plain", type: "ambient", settings: {} }] },
    { name: "no recorded colours and none set", block: { scene: "snow", item: "plain" }, items: [{ id: "plain", name: "Plain", type: "ambient" }], want: "plain" },
  ];
  it.each(cases)("$name", ({ block, items = [look, dusk], want }) => expect(appliedItem(block, items)?.id).toBe(want));
});
