// The Settings page in Chromium against the fake service: mode and theme applied at once and
// saved, the sidebar's pages and developer tools, transitions with the custom slider, setup again,
// the tray's help, copying diagnostics and the changelog link.
import { afterEach, expect, it, vi } from "vitest";
import { defaultSettings } from "./fake-app.ts";
import { open, pastLoading, text, type Opened, type OpenOptions } from "./support.ts";

// Each case opens the page afresh; on a loaded two-core machine that alone may take many seconds.
vi.setConfig({ testTimeout: 90_000 });

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

async function settingsPage(o: OpenOptions = {}) {
  p = await open({ clock: true, hash: "#/app-settings", ...o });
  await pastLoading(p);
  await p.page.getByRole("heading", { name: "Appearance" }).waitFor();
}

// The settings of the last save, once the 400 ms pause has passed.
async function saved(): Promise<Record<string, unknown>> {
  await p.page.clock.runFor(450);
  return p.fake(`f.named("SaveChanges").at(-1).args[1]`);
}

const group = (name: string) => p.page.getByRole("group", { name });
const pressed = async (name: string) => (await group(name).locator('[aria-pressed="true"]').allTextContents()).map((t) => t.trim()).join(" ");
const sidebar = () => p.page.getByRole("navigation", { name: "Pages" });

it("applies the mode and theme at once and saves them", async () => {
  await settingsPage();
  expect(await pressed("Mode")).toBe("System");
  expect(await pressed("Theme")).toBe("Green");
  // The reveal changes the colours in the view transition's update, once the page has been drawn.
  await group("Mode").getByRole("button", { name: "Dark" }).click();
  await expect.poll(() => p.page.evaluate(() => document.documentElement.classList.contains("dark")), { timeout: 20_000 }).toBe(true);
  expect(await p.page.evaluate(() => localStorage.getItem("theme"))).toBe("dark");
  await group("Theme").getByRole("button", { name: "Ice" }).click();
  await expect.poll(() => p.page.evaluate(() => document.documentElement.dataset.palette), { timeout: 20_000 }).toBe("ice");
  const s = await saved();
  expect([s.theme, s.palette]).toEqual(["dark", "ice"]);
  expect(await pressed("Theme")).toBe("Ice");
  // The reveal's animation ends by itself.
  await expect.poll(() => p.page.evaluate(() => document.getAnimations().length), { timeout: 20_000 }).toBe(0);
  await p.shot("settings-dark-ice");
});

it("hides and shows pages, turns on developer tools, and runs the setup again", async () => {
  await settingsPage({ model: { Settings: { ...defaultSettings(), hide: ["focus"] } } });
  expect(await pressed("Pages")).toBe("Ambient System Typing Alerts");
  expect(await sidebar().getByRole("button", { name: "Focus and timers" }).count()).toBe(0);
  await group("Pages").getByRole("button", { name: "Focus and timers" }).click();
  await group("Pages").getByRole("button", { name: "Typing" }).click();
  await sidebar().getByRole("button", { name: "Focus and timers" }).waitFor();
  await sidebar().getByRole("button", { name: "Typing" }).waitFor({ state: "detached" });

  await p.page.getByRole("switch", { name: "Developer tools" }).click();
  await sidebar().getByRole("button", { name: "Event log" }).waitFor();
  await p.page.getByRole("button", { name: "Run again" }).click();
  const s = await saved();
  expect({ hide: s.hide, developer: s.developer, welcomed: s.welcomed }).toEqual({ hide: ["typing"], developer: true, welcomed: false });
  await p.shot("settings");
});

it("marks Off for no transition, and sets a custom one with the slider", async () => {
  await settingsPage({ model: { Settings: { ...defaultSettings(), transitionsMs: 0 } } });
  expect(await pressed("Transitions")).toBe("Off");
  expect(await p.page.getByTestId("transition-value").count()).toBe(0);
  await group("Transitions").getByRole("button", { name: "Custom" }).click();
  await p.page.getByTestId("transition-value").getByText("off").waitFor();
  await p.page.getByRole("slider", { name: "Transition time" }).fill("1500");
  await p.page.getByTestId("transition-value").getByText("1.5 s").waitFor();
  expect(await pressed("Transitions")).toBe("Custom");
  expect((await saved()).transitionsMs).toBe(1500);
  await group("Transitions").getByRole("button", { name: "Slow" }).click();
  expect((await saved()).transitionsMs).toBe(2500);
  expect(await p.page.getByTestId("transition-value").count()).toBe(0);
});

it("explains a desktop without tray icons, copies the diagnostics and opens the changelog", async () => {
  await settingsPage({ model: { HasTray: false }, dark: true });
  await p.context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await p.page
    .getByText("Your desktop shows no tray icons (on GNOME, add the AppIndicator extension), so closing the window quits")
    .waitFor();
  await p.page.getByText("Ask glintry.pro once a day whether a newer release is out. Nothing about you is sent").waitFor();
  expect(await text(p.page.getByTestId("version"))).toBe("glintry Pro 1.0.0");

  await p.page.getByRole("button", { name: "Copy", exact: true }).click();
  await p.page.getByRole("button", { name: "Copied", exact: true }).waitFor();
  expect(await p.page.evaluate(() => navigator.clipboard.readText())).toBe("glintry Pro 1.0.0\nsystem: Linux\n<token> removed");
  await p.shot("settings-copied-dark");
  await p.page.clock.runFor(1500);
  await p.page.getByRole("button", { name: "Copy", exact: true }).waitFor();

  await p.page.getByRole("button", { name: "Changelog" }).click();
  expect(await p.fake(`f.named("OpenLink").map((c) => c.args)`)).toEqual([["https://glintry.pro/changelog/"]]);
});
