// The shell's remaining touches in Chromium against the fake service: the health line's arrival
// when the first start completes, the sidebar marker that slides to the current page, and the scene
// name in the plays menu.
import { afterEach, describe, expect, it } from "vitest";
import { defaultSettings } from "./fake-app.ts";
import { open, pastLoading, text, type Opened } from "./support.ts";

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

const done = (id: string, detail?: string) => ({ id, label: id, state: "done", detail });
const steps = (keyboard: object) => [keyboard, done("map", "built-in"), done("audio", "Built-in audio"), done("mode")];

// Notes every animation the page starts, with the test id of its element and its length.
async function spyAnimations(o: Opened): Promise<void> {
  await o.page.evaluate(() => {
    const w = window as unknown as { animated: { id: string | null; duration: number }[] };
    w.animated = [];
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (this: Element, k, opts) {
      const duration = typeof opts === "number" ? opts : Number(opts?.duration ?? 0);
      w.animated.push({ id: this.getAttribute("data-testid"), duration });
      return animate.call(this, k, opts);
    };
  });
}
const healthAnimations = (o: Opened) =>
  o.page.evaluate(() => (window as unknown as { animated: { id: string | null; duration: number }[] }).animated.filter((a) => a.id === "health" && a.duration > 0).length);

// Replaces one step in the model and emits it, as the service does.
const stepTo = (o: Opened, step: object) =>
  o.fake(`(f.set("Steps", f.model.Steps.map((s) => s.id === ${JSON.stringify((step as { id: string }).id)} ? ${JSON.stringify(step)} : s)), f.emit("step", ${JSON.stringify(step)}))`);

describe("health line", () => {
  it.each([
    { motion: "full", reducedMotion: false, arrivals: 1 },
    { motion: "reduced", reducedMotion: true, arrivals: 0 },
  ])("arrives with its transition when a step completes the first start ($motion motion)", async ({ reducedMotion, arrivals }) => {
    p = await open({ clock: true, reducedMotion, model: { Steps: steps({ id: "keyboard", label: "Keyboard", state: "running" }) } });
    // The loading screen leaves at 3 s at the latest, in 1.1 s.
    await p.page.clock.runFor(4200);
    await p.page.getByTestId("loading").waitFor({ state: "detached" });
    await expect(text(p.page.getByTestId("health"))).resolves.toBe("Starting… · 3 of 4");
    await spyAnimations(p);

    await stepTo(p, done("keyboard", "Night Board · via USB"));
    await p.page.clock.runFor(50);
    await expect(text(p.page.getByTestId("health"))).resolves.toBe("Night Board · Built-in audio");
    expect(await healthAnimations(p)).toBe(arrivals);

    // Later changes replace the line in place.
    await stepTo(p, { id: "keyboard", label: "Keyboard", state: "warning", reconnecting: true });
    await p.page.clock.runFor(50);
    await expect(text(p.page.getByTestId("health"))).resolves.toBe("Night Board unplugged · reconnecting");
    expect(await healthAnimations(p)).toBe(arrivals);
  });

  it("does not arrive again when the page loaded on a finished start", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    await spyAnimations(p);
    await stepTo(p, done("audio", "USB headset"));
    await p.page.clock.runFor(50);
    await expect(text(p.page.getByTestId("health"))).resolves.toBe("Test Board · USB headset");
    expect(await healthAnimations(p)).toBe(0);
  });
});

describe("sidebar marker", () => {
  // Where the marker stands and where the current item is, in the sidebar's own coordinates.
  const positions = () =>
    p.page.evaluate(() => {
      const marker = document.querySelector<HTMLElement>('[data-testid="marker"]');
      const current = document.querySelector<HTMLElement>('.sidebar [aria-current="page"]');
      return {
        marker: marker ? new DOMMatrix(getComputedStyle(marker).transform).m42 : -1,
        height: marker?.offsetHeight ?? -1,
        item: current?.offsetTop ?? -2,
        itemHeight: current?.offsetHeight ?? -2,
        transition: marker ? getComputedStyle(marker).transitionDuration : "",
      };
    });

  it.each([
    { motion: "full", reducedMotion: false, transition: "0.2s, 0.2s" },
    { motion: "reduced", reducedMotion: true, transition: "0s" },
  ])("follows the current page ($motion motion)", async ({ reducedMotion, transition }) => {
    p = await open({ clock: true, reducedMotion });
    await pastLoading(p);
    for (const id of ["equaliser", "alerts", "devices", "ambient"]) {
      if (id !== "equaliser") await p.page.locator(`[data-page="${id}"]`).click();
      await p.page.clock.runFor(20);
      // The computed transform is the marker's destination; the slide itself is the browser's.
      await expect.poll(async () => {
        const at = await positions();
        return at.marker === at.item && at.height === at.itemHeight ? "there" : JSON.stringify(at);
      }).toBe("there");
      expect((await positions()).transition).toBe(transition);
    }
    // Folding moves the items; the marker follows them.
    await p.page.keyboard.press("Control+\\");
    await p.page.clock.runFor(20);
    await expect.poll(async () => {
      const at = await positions();
      return at.marker === at.item;
    }).toBe(true);
    await p.shot(`sidebar-marker-${reducedMotion ? "reduced" : "full"}`);
  });
});

describe("plays menu", () => {
  const ambientLabel = () => p.page.locator('select.plays option[value="ambient"]').textContent();

  it("names the scene that plays: built in, painted, an applied scene item, or the reference", async () => {
    const dusk = { id: "dusk", name: "Dusk aurora", type: "ambient", set: { "ambient.scene": "aurora", "ambient.brightness": 40 } };
    p = await open({ clock: true, model: { MarketInstalled: [dusk] } });
    await pastLoading(p);
    expect(await p.fake(`f.named("AmbientScenes").length`)).toBe(1);
    await expect(ambientLabel()).resolves.toBe("Ambient: Aurora");

    const cases = [
      { ambient: { scene: "mine:m1", mine: [{ id: "m1", name: "My waves" }] }, want: "Ambient: My waves" },
      { ambient: { scene: "aurora", item: "dusk", brightness: 40 }, want: "Ambient: Dusk aurora" },
      { ambient: { scene: "aurora", item: "dusk", brightness: 41 }, want: "Ambient: Aurora" },
      { ambient: { scene: "mine:gone" }, want: "Ambient: mine:gone" },
      { ambient: { scene: "ring-clock" }, want: "Ambient: Ring clock" },
    ];
    for (const c of cases) {
      await p.fake(`f.emit("settings", ${JSON.stringify({ ...defaultSettings(), plays: "ambient", ambient: c.ambient })})`);
      await p.page.clock.runFor(20);
      await expect(ambientLabel()).resolves.toBe(c.want);
    }
    await expect(p.page.locator("select.plays").inputValue()).resolves.toBe("ambient");
    await p.shot("plays-menu-scene");
  });
});

it("fills and lights a lit key with the frame's colour and an unlit key with neither", async () => {
  p = await open({ clock: true });
  await pastLoading(p);
  const keys = Array.from({ length: 138 }, (_, i) => (i === 0 ? "#ff2d6f" : i === 1 ? "#0a0a0a" : ""));
  await p.fake(`f.emit("frame", ${JSON.stringify({ rows: 6, cols: 23, keys })})`);
  await p.page.clock.runFor(20);
  const look = (i: number) =>
    p.page.evaluate((i) => {
      const s = getComputedStyle(document.querySelectorAll(".key")[i]);
      return { fill: s.backgroundColor, glow: s.boxShadow };
    }, i);
  expect(await look(0)).toEqual({ fill: "rgb(255, 45, 111)", glow: "rgb(255, 45, 111) 0px 0px 10px -2px" });
  const unlit = await look(1);
  expect(unlit.glow).toBe("none");
  expect(unlit.fill).not.toBe("rgb(10, 10, 10)");
});
