// The page shell in Chromium against the fake service: loading screen, health line, lights switch,
// routes and history, the edit loop under a stepped clock, outside settings while dirty, paste and
// Undo. Each state is also saved as a screenshot under test-results/screens.
import { afterEach, describe, expect, it } from "vitest";
import { defaultSettings } from "./fake-app.ts";
import { open, pastLoading, text, type Opened } from "./support.ts";

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

const running = (id: string) => ({ id, label: id, state: "running" });
const done = (id: string, detail?: string) => ({ id, label: id, state: "done", detail });

describe("loading screen", () => {
  it("waits for the steps, names the running one, and leaves at 3 s at the latest", async () => {
    p = await open({ clock: true, model: { Steps: [running("keyboard"), { id: "map", label: "Map", state: "pending" }] } });
    const loading = p.page.getByTestId("loading");
    await p.page.clock.runFor(1000);
    await expect(loading.getByRole("status").textContent()).resolves.toBe("Finding your keyboard…");
    await p.shot("loading-waiting");
    await p.page.clock.runFor(1000);
    expect(await loading.getAttribute("class")).not.toContain("leaving");
    await p.page.clock.runFor(1000);
    expect(await loading.getAttribute("class")).toContain("leaving");
    await p.page.clock.runFor(1200);
    await loading.waitFor({ state: "detached" });
  });

  it("leaves 0.9 s after start once the steps have settled", async () => {
    p = await open({ clock: true });
    await p.page.clock.runFor(500);
    expect(await p.page.getByTestId("loading").getAttribute("class")).not.toContain("leaving");
    await p.page.clock.runFor(500);
    expect(await p.page.getByTestId("loading").getAttribute("class")).toContain("leaving");
    await p.page.clock.runFor(1200);
    await p.page.getByTestId("loading").waitFor({ state: "detached" });
    await p.shot("equaliser-ready");
  });
});

it("leaves as soon as the steps settle when the platform asks for reduced motion", async () => {
  p = await open({ clock: true, reducedMotion: true });
  await p.page.clock.runFor(100);
  expect(await p.page.getByTestId("loading").getAttribute("class")).toContain("leaving");
  await p.page.clock.runFor(500);
  await p.page.getByTestId("loading").waitFor({ state: "detached" });
});

it("recolours the preview's keys in place as frames arrive", async () => {
  p = await open({ clock: true });
  await pastLoading(p);
  const frame = (colour: string) => ({ rows: 6, cols: 23, keys: Array.from({ length: 138 }, (_, i) => (i % 23 < 12 ? colour : i % 2 ? "" : "-")) });
  await p.fake(`f.emit("frame", ${JSON.stringify(frame("#ff2d6f"))})`);
  await p.page.clock.runFor(20);
  expect(await p.page.locator(".key.lit").count()).toBe(72);
  expect(await p.page.locator(".key[hidden]").count()).toBe(33);
  await p.page.evaluate(() => document.querySelectorAll(".key").forEach((k) => ((k as HTMLElement & { mark?: boolean }).mark = true)));
  await p.fake(`f.emit("frame", ${JSON.stringify(frame("#0a0a0a"))})`);
  await p.page.clock.runFor(20);
  expect(await p.page.locator(".key.lit").count()).toBe(0);
  // The same elements, recoloured: no key was made anew.
  expect(await p.page.evaluate(() => [...document.querySelectorAll(".key")].every((k) => (k as HTMLElement & { mark?: boolean }).mark))).toBe(true);
  await p.fake(`f.emit("frame", ${JSON.stringify(frame("#42b6f0"))})`);
  await p.page.clock.runFor(20);
  await p.shot("equaliser-frame");
});

describe("health line", () => {
  const rows = [
    { name: "starting", step: running("audio"), want: "Reconnecting…" },
    { name: "failed", step: { id: "map", label: "Map", state: "failed" }, want: "No map for this keyboard" },
    { name: "unplugged", step: { id: "keyboard", label: "Keyboard", state: "warning", reconnecting: true }, want: "Test Board unplugged · reconnecting" },
    { name: "no-keyboard", step: { id: "keyboard", label: "Keyboard", state: "warning" }, want: "No keyboard · preview only" },
    { name: "ready", step: done("keyboard", "Night Board · via OpenRGB"), want: "Night Board · Built-in audio" },
  ];
  it.each(rows)("shows $name", async ({ name, step, want }) => {
    p = await open({ clock: true });
    await pastLoading(p);
    await expect(text(p.page.getByTestId("health"))).resolves.toBe("Test Board · Built-in audio");
    // The step event and the Steps answer that follows it agree.
    await p.fake(`(f.set("Steps", f.model.Steps.map((s) => s.id === ${JSON.stringify(step.id)} ? ${JSON.stringify(step)} : s)), f.emit("step", ${JSON.stringify(step)}))`);
    await p.page.clock.runFor(50);
    await expect(text(p.page.getByTestId("health"))).resolves.toBe(want);
    await p.shot(`health-${name}`);
  });

  it("names rival programs and opens Devices when clicked", async () => {
    p = await open({ clock: true, model: { Devices: { keyboard: null, rivals: [{ name: "OpenRGB", why: "" }, { name: "Wally", why: "" }] } } });
    await pastLoading(p);
    await expect(text(p.page.getByTestId("health"))).resolves.toBe("OpenRGB and Wally running too · see Devices");
    await p.page.getByTestId("health").click();
    await expect(p.page.locator("h1").textContent()).resolves.toBe("Devices");
    // No keyboard over USB or OpenRGB at all: the Typing page is offered.
    await p.page.locator('[data-page="typing"]').waitFor();
  });
});

describe("lights switch", () => {
  it("asks for the opposite state and shows it once the service says so", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    const sw = p.page.getByRole("switch", { name: "Light the keyboard" });
    expect(await sw.getAttribute("aria-checked")).toBe("true");
    await p.fake(`f.hold("SetPaused")`);
    await sw.click();
    expect(await p.fake(`f.named("SetPaused").map((c) => c.args)`)).toEqual([[true]]);
    expect(await sw.getAttribute("aria-checked")).toBe("true");
    await p.fake(`f.release("SetPaused")`);
    await p.page.clock.runFor(10);
    await p.page.getByText("Off", { exact: true }).waitFor();
    expect(await sw.getAttribute("aria-checked")).toBe("false");
    await p.shot("lights-off");
  });
});

describe("routes and history", () => {
  it.each([
    { hash: "#/connections/github", developer: true, title: "Connect GitHub" },
    { hash: "#/app-settings", developer: false, title: "Settings" },
    { hash: "#/events", developer: false, title: "Alerts" },
    { hash: "#/nowhere", developer: false, title: "Equaliser" },
  ])("$hash opens $title", async ({ hash, developer, title }) => {
    p = await open({ clock: true, hash, model: { Settings: { ...defaultSettings(), developer } } });
    await pastLoading(p);
    await expect(p.page.locator("h1").textContent()).resolves.toBe(title);
    await p.shot(`route-${title.replaceAll(" ", "-").toLowerCase()}`);
  });

  it("goes back and forward with the buttons and Alt with the arrows", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    for (const id of ["ambient", "alerts", "devices"]) await p.page.locator(`[data-page="${id}"]`).click();
    const title = () => p.page.locator("h1").textContent();
    await p.page.getByRole("button", { name: "Back", exact: true }).click();
    await expect(title()).resolves.toBe("Alerts");
    await p.page.keyboard.press("Alt+ArrowLeft");
    await expect(title()).resolves.toBe("Ambient");
    await p.page.keyboard.press("Alt+ArrowRight");
    await expect(title()).resolves.toBe("Alerts");
    await p.page.locator('[data-page="equaliser"]').click();
    expect(await p.page.getByRole("button", { name: "Forward", exact: true }).isDisabled()).toBe(true);
  });

  // The window makes a let-go page anew at its address: the page keeps its place there, and a page
  // opened again ("?again") starts where it was, without the start-up screen.
  it("keeps the place shown in its address, and opens there again without the loading screen", async () => {
    p = await open({ clock: true, hash: "#/focus" });
    await pastLoading(p);
    const hash = () => p.page.evaluate(() => location.hash);
    expect(await hash()).toBe("#/focus");
    await p.page.locator('[data-page="equaliser"]').click();
    expect(await hash()).toBe("#/");
    await p.page.locator('[data-page="devices"]').click();
    expect(await hash()).toBe("#/devices");
    await p.page.getByRole("button", { name: "Back", exact: true }).click();
    expect(await hash()).toBe("#/");
    await p.page.locator('[data-page="app"]').click();
    expect(await hash()).toBe("#/app-settings");
    const url = new URL(p.page.url());
    await p.page.goto(`${url.origin}${url.pathname}?again${url.hash}`);
    await p.page.clock.runFor(100);
    expect(await p.page.getByTestId("loading").count()).toBe(0);
    await expect(p.page.locator("h1").textContent()).resolves.toBe("Settings");
  });

  it("folds the sidebar with Ctrl+\\ and keeps the choice", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    await p.page.keyboard.press("Control+\\");
    await p.page.getByTitle("Unfold the sidebar (Ctrl+\\)").waitFor();
    expect(await p.page.evaluate(() => localStorage.getItem("sidebar-folded"))).toBe("1");
    await p.shot("sidebar-folded");
  });
});

it("shows every page of the sidebar", async () => {
  p = await open({ clock: true, model: { Settings: { ...defaultSettings(), developer: true } } });
  await pastLoading(p);
  const ids = await p.page.locator("nav.sidebar [data-page]").evaluateAll((els) => els.map((e) => e.getAttribute("data-page")));
  expect(ids).toEqual(["equaliser", "ambient", "focus", "system", "alerts", "connections", "agents", "events", "market", "devices", "app"]);
  for (const id of ids) {
    await p.page.locator(`nav.sidebar [data-page="${id}"]`).click();
    await p.page.clock.runFor(300);
    await p.page.locator(`main [data-page="${id}"]`).waitFor();
    await p.shot(`page-${id}`);
  }
});

describe("edit loop", () => {
  it("applies at most every 33 ms with the newest value and saves 400 ms after the last edit", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    const plays = p.page.getByLabel("What the keyboard plays");
    const modes = ["cpu", "ambient", "typing", "music"];
    for (let i = 0; i < 40; i++) {
      await plays.selectOption(modes[i % 4]);
      await p.page.clock.runFor(10);
    }
    const applied = await p.fake<string[]>(`f.named("Apply").map((c) => c.args[0].plays)`);
    expect(applied.length).toBeGreaterThanOrEqual(10);
    expect(applied.length).toBeLessThanOrEqual(14);
    expect(await p.fake(`f.named("SaveChanges").length`)).toBe(0);
    await p.page.clock.runFor(390);
    const saves = await p.fake<{ args: { plays: string }[] }[]>(`f.named("SaveChanges")`);
    expect(saves).toHaveLength(1);
    expect(saves[0].args.map((s) => s.plays)).toEqual(["music", "music"]);
    expect(applied.at(-1)).toBe("music");
    await p.page.getByTestId("status").getByText("Saved").waitFor();
  });

  it("ignores outside settings while its own edit is unsaved, and adopts them afterwards", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    await p.fake(`f.hold("SaveChanges")`);
    await p.page.getByLabel("What the keyboard plays").selectOption("cpu");
    await p.fake(`f.emit("settings", { ...f.model.Settings, plays: "ambient" })`);
    await p.page.clock.runFor(400);
    expect(await p.page.getByLabel("What the keyboard plays").inputValue()).toBe("cpu");
    await p.fake(`f.release("SaveChanges")`);
    await p.page.clock.runFor(10);
    await p.fake(`f.emit("settings", { ...f.model.Settings, plays: "ambient", developer: true })`);
    await p.page.clock.runFor(10);
    expect(await p.page.getByLabel("What the keyboard plays").inputValue()).toBe("ambient");
    await p.page.getByText("Developer tools are on: an alert came in from outside System").waitFor();
    await p.page.locator('[data-page="events"]').click();
    await expect(text(p.page.locator("h1"))).resolves.toBe("Event log");
    await p.shot("developer-on");
    // Turning the flag off while on a Developer page moves to Alerts.
    await p.fake(`f.emit("settings", { ...f.model.Settings, plays: "ambient", developer: false })`);
    await p.page.clock.runFor(10);
    await expect(text(p.page.locator("h1"))).resolves.toBe("Alerts");
    expect(await p.page.locator('[data-page="events"]').count()).toBe(0);
  });

  it("shows a failed save's message and tries again with the next edit", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    await p.fake(`f.fail("SaveChanges", "settings.json: no space left on device")`);
    await p.page.getByLabel("What the keyboard plays").selectOption("cpu");
    await p.page.clock.runFor(450);
    await p.page.getByTestId("status").getByText("settings.json: no space left on device").waitFor();
    await p.shot("save-failed");
  });
});

describe("paste", () => {
  it("imports settings pasted outside a text field and undoes them", async () => {
    p = await open({ clock: true, hash: "#/devices" });
    await pastLoading(p);
    const paste = (text: string) =>
      p.page.evaluate((t) => {
        const data = new DataTransfer();
        data.setData("text/plain", t);
        document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      }, text);
    await paste("hello there");
    expect(await p.fake(`f.named("ImportText").length`)).toBe(0);
    await paste("  brightness = 80\n");
    expect(await p.fake(`f.named("ImportText").map((c) => c.args)`)).toEqual([["brightness = 80"]]);
    await p.page.getByTestId("imported").waitFor();
    await expect(p.page.locator("h1").textContent()).resolves.toBe("Equaliser");
    await expect(p.page.getByTestId("imported").innerText()).resolves.toContain("Imported pasted text");
    await p.page.clock.runFor(40);
    expect(await p.fake(`f.named("Apply").at(-1).args[0].equaliser.brightness`)).toBe(80);
    await p.shot("imported");
    await p.page.getByRole("button", { name: "Undo" }).click();
    await p.page.clock.runFor(40);
    expect(await p.fake(`f.named("Apply").at(-1).args[0].equaliser.brightness`)).toBe(60);
    await p.page.getByTestId("imported").waitFor({ state: "detached" });
  });

  it("shows text from outside as text", async () => {
    const name = '<img src=x onerror="window.hacked=1">Board';
    p = await open({ clock: true, model: { Steps: [done("keyboard", `${name} · via USB`), done("map"), done("audio"), done("mode")] } });
    await pastLoading(p);
    await expect(text(p.page.getByTestId("health"))).resolves.toContain(name);
    expect(await p.page.evaluate(() => (window as unknown as { hacked?: number }).hacked)).toBeUndefined();
  });
});

describe("theme", () => {
  it("is dark before the first paint when stored so, and stores the settings' choice", async () => {
    p = await open({ clock: true, model: { Settings: { ...defaultSettings(), theme: "dark", palette: "ember" } } });
    await p.page.addInitScript(() => localStorage.setItem("theme", "dark"));
    await p.page.reload();
    expect(await p.page.evaluate(() => document.documentElement.className)).toContain("dark");
    await pastLoading(p);
    expect(await p.page.evaluate(() => [localStorage.getItem("theme"), document.documentElement.dataset.palette])).toEqual(["dark", "ember"]);
    await p.shot("dark-ember");
  });
});
