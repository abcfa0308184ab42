// The share dialog's texts by item type, and what it says about a scene.
import type * as w from "../wire.ts";

export type ShareType = "look" | "pack" | "map" | "ambient";

export const licences = ["MIT", "CC0-1.0", "CC-BY-4.0", "Apache-2.0"] as const;

export const shareTitle: Record<ShareType, string> = {
  look: "Share this look",
  pack: "Share rules",
  map: "Share this key map",
  ambient: "Share this scene",
};

export const namePlaceholder: Record<ShareType, string> = {
  look: "Night bus",
  pack: "Deploy alerts",
  map: "Acme TKL",
  ambient: "Rainy night",
};

// What the texts read of the ambient settings block.
type AmbientBlock = Partial<Pick<w.SettingsAmbient, "scene" | "item" | "mine">>;

// The user's own painted scene that the ambient settings play, if any.
export function ownScene(ambient: AmbientBlock | undefined): w.Animation | undefined {
  const ref = ambient?.scene ?? "";
  if (!ref.startsWith("mine:")) return undefined;
  const id = ref.slice("mine:".length);
  return (ambient?.mine ?? []).find((a) => a.id === id);
}

export const kilobytes = (value: unknown): number => Math.ceil(new TextEncoder().encode(JSON.stringify(value)).length / 1024);

// What the item holds, after "Makes a .glintry file anyone can install. ".
export function holdsText(type: ShareType, ambient?: AmbientBlock, credit?: { name: string; author: string }): string {
  if (type !== "ambient") return "Rules name keys by where they are, so they fit other keyboards.";
  const own = ownScene(ambient);
  if (own)
    return (
      `It holds ${own.name}'s ${own.frames.length} frames (${own.cols}×${own.rows} keys, ${own.fps} a second), ` +
      `about ${kilobytes(own)} KB, so it plays the same on any keyboard.`
    );
  const base = "It holds the scene's name with your colours, brightness and speed; glintry Pro plays the scene itself. ";
  return credit ? `${base}It credits ${credit.name} by ${credit.author}, the scene you started from.` : base;
}
