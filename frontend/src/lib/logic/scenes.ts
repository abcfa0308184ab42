// The name of the ambient scene the settings play, as the plays menu shows it: a painted scene the
// reference names, an installed scene item the block matches, a built-in scene, or the reference.
import type { AmbientInfo, Animation, Installed, SettingsAmbient } from "../wire.ts";

// A built-in scene as AmbientScenes lists it.
export type SceneInfo = AmbientInfo;

// What the scene's name needs of an installed item: its id, name, type and the settings it set;
// the rest of the record may be there.
export type InstalledItem = Pick<Installed, "id" | "name" | "type"> & Partial<Installed> & { [key: string]: unknown };

// What the scene's name needs of the ambient settings block: any of its fields, and of a painted
// scene its id and name.
type Painted = Pick<Animation, "id" | "name">;
export type AmbientBlock = Partial<Omit<SettingsAmbient, "mine" | "market">> & { mine?: Painted[]; market?: Painted[] };

// Built-in scene id to name.
export function sceneNamesOf(list: readonly SceneInfo[] | null | undefined): Record<string, string> {
  return Object.fromEntries((list ?? []).map((s) => [s.id, s.name]));
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((c, i) => c === b[i]);

// The installed scene item the block plays: its id is the block's item, and its recorded settings laid
// over the block give back the same scene, colours, brightness and speed.
export function appliedItem(a: AmbientBlock, items: readonly InstalledItem[]): InstalledItem | undefined {
  if (!a.item) return undefined;
  const it = items.find((i) => i.type === "ambient" && i.id === a.item);
  if (!it) return undefined;
  const rec = it.set ?? {};
  const scene = typeof rec["ambient.scene"] === "string" ? rec["ambient.scene"] : a.scene;
  const colours = Array.isArray(rec["ambient.colours"]) ? (rec["ambient.colours"] as string[]) : [];
  const brightness = typeof rec["ambient.brightness"] === "number" ? rec["ambient.brightness"] : a.brightness;
  const speed = typeof rec["ambient.speed"] === "number" ? rec["ambient.speed"] : a.speed;
  const matches = scene === a.scene && sameList(colours, a.colours ?? []) && brightness === a.brightness && speed === a.speed;
  return matches ? it : undefined;
}

export function sceneName(a: AmbientBlock, names: Record<string, string>, items: readonly InstalledItem[]): string {
  const ref = a.scene ?? "";
  const [kind, id] = ref.startsWith("mine:") ? ["mine", ref.slice(5)] : ref.startsWith("market:") ? ["market", ref.slice(7)] : ["", ""];
  const painted = kind === "mine" ? a.mine : kind === "market" ? a.market : undefined;
  const found = painted?.find((p) => p.id === id);
  if (found) return found.name;
  const item = appliedItem(a, items);
  if (item) return item.name;
  return Object.hasOwn(names, ref) ? names[ref] : ref;
}
