// Which item of a pop-up menu a key moves to: the arrows step and wrap, Home and End jump; disabled
// items are passed over.

export type MenuKey = "ArrowDown" | "ArrowUp" | "Home" | "End";

export const isMenuKey = (key: string): key is MenuKey => ["ArrowDown", "ArrowUp", "Home", "End"].includes(key);

// The index to focus from `at` (-1 when no item has the focus), or -1 when every item is disabled.
export function menuStep(enabled: readonly boolean[], at: number, key: MenuKey): number {
  const n = enabled.length;
  const first = enabled.indexOf(true);
  if (first < 0) return -1;
  if (key === "Home") return first;
  if (key === "End") return enabled.lastIndexOf(true);
  const step = key === "ArrowDown" ? 1 : -1;
  let i = at < 0 ? (step > 0 ? -1 : n) : at;
  for (let tries = 0; tries < n; tries++) {
    i = (i + step + n) % n;
    if (enabled[i]) return i;
  }
  return at;
}
