// The share dialog's text about what an item holds: a painted scene of one's own, another scene
// with or without the item it came from, and the other types.
import { describe, expect, it } from "vitest";
import { holdsText, kilobytes, ownScene } from "../lib/logic/share.ts";

const painted = { id: "rain", name: "Rain", colours: ["#0000ff"], fps: 12, smooth: false, bounce: false, rows: 2, cols: 3, frames: ["1..\n.1.", "..1\n1.."] };

describe("what a shared item holds", () => {
  it("a painted scene of one's own gives its frames, size and rate", () => {
    expect(holdsText("ambient", { scene: "mine:rain", mine: [painted] })).toBe(
      "It holds Rain's 2 frames (3×2 keys, 12 a second), about 1 KB, so it plays the same on any keyboard.",
    );
  });

  it("rounds the size up to whole kilobytes", () => {
    const big = { ...painted, frames: Array(40).fill("1".repeat(30)) };
    const bytes = JSON.stringify(big).length;
    expect(kilobytes(big)).toBe(Math.ceil(bytes / 1024));
    expect(bytes % 1024).not.toBe(0);
    expect(kilobytes({ a: "x".repeat(1016) })).toBe(1); // 1024 bytes exactly
    expect(kilobytes({ a: "x".repeat(1017) })).toBe(2);
  });

  it.each([
    ["a built-in scene", { scene: "aurora" }, undefined, "It holds the scene's name with your colours, brightness and speed; glintry Pro plays the scene itself. "],
    [
      "a scene from an installed item",
      { scene: "aurora", item: "deep-sea" },
      { name: "Deep sea", author: "reef" },
      "It holds the scene's name with your colours, brightness and speed; glintry Pro plays the scene itself. It credits Deep sea by reef, the scene you started from.",
    ],
    ["an own reference whose scene is gone", { scene: "mine:gone", mine: [painted] }, undefined, "It holds the scene's name with your colours, brightness and speed; glintry Pro plays the scene itself. "],
    ["a market painted scene is not one's own", { scene: "market:rain", mine: [painted] }, undefined, "It holds the scene's name with your colours, brightness and speed; glintry Pro plays the scene itself. "],
  ])("%s", (_, ambient, credit, want) => {
    expect(holdsText("ambient", ambient, credit)).toBe(want);
  });

  it.each(["look", "pack", "map"] as const)("a %s names keys by where they are", (type) => {
    expect(holdsText(type, { scene: "mine:rain", mine: [painted] })).toBe("Rules name keys by where they are, so they fit other keyboards.");
  });

  it("finds the own scene only by its mine: reference", () => {
    expect(ownScene({ scene: "mine:rain", mine: [painted] })?.name).toBe("Rain");
    expect(ownScene({ scene: "rain", mine: [painted] })).toBeUndefined();
    expect(ownScene(undefined)).toBeUndefined();
  });
});
