// A change of the whole page's colours shown as a circle growing from a point, where the web view
// can draw view transitions and the platform doesn't ask for reduced motion; elsewhere at once.

type Starter = (update: () => void) => { ready: Promise<void> };

export function reveal(update: () => void, from?: { x: number; y: number }): void {
  const start = (document as Document & { startViewTransition?: Starter }).startViewTransition;
  if (!from || !start || matchMedia("(prefers-reduced-motion: reduce)").matches) return update();
  const radius = Math.hypot(Math.max(from.x, innerWidth - from.x), Math.max(from.y, innerHeight - from.y));
  const t = start.call(document, update);
  t.ready.then(
    () =>
      document.documentElement.animate(
        { clipPath: [`circle(0px at ${from.x}px ${from.y}px)`, `circle(${radius}px at ${from.x}px ${from.y}px)`] },
        { duration: 450, easing: "ease-in-out", pseudoElement: "::view-transition-new(root)" },
      ),
    () => {},
  );
}
