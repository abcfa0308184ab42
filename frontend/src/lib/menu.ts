// The keyboard side of a pop-up menu (role="menu"), as a Svelte action: the focus moves to the first
// item when it opens, the arrows, Home and End move it between items, and Escape closes the menu
// and gives the focus back to the button that opened it.
import { isMenuKey, menuStep } from "./logic/menukeys.ts";

export function popupMenu(node: HTMLElement, close: () => void) {
  let onclose = close;
  const trigger = node.parentElement?.querySelector<HTMLElement>('[aria-haspopup="menu"]');
  const items = () => [...node.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];
  const move = (key: Parameters<typeof menuStep>[2]) => {
    const all = items();
    const at = all.indexOf(document.activeElement as HTMLButtonElement);
    const to = menuStep(
      all.map((b) => !b.disabled),
      at,
      key,
    );
    if (to >= 0) all[to].focus();
  };
  function onkeydown(e: KeyboardEvent) {
    if (isMenuKey(e.key)) {
      e.preventDefault();
      move(e.key);
    } else if (e.key === "Escape") {
      // The menu closes alone: a dialog around it stays open.
      e.preventDefault();
      e.stopPropagation();
      trigger?.focus();
      onclose();
    }
  }
  node.addEventListener("keydown", onkeydown);
  move("Home");
  return {
    update(next: () => void) {
      onclose = next;
    },
    destroy() {
      node.removeEventListener("keydown", onkeydown);
    },
  };
}
