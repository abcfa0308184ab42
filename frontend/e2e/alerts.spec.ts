// The Alerts page and the rule editor in Chromium against the fake service: painting keys by click
// and drag with undo, saving through the shell's edit path, the system switches, the list's notes
// and reordering, timing after an effect change, testing, catching an event and the line under
// the preview. Each state is saved as a screenshot.
import { afterEach, expect, it } from "vitest";
import { defaultSettings } from "./fake-app.ts";
import { open, pastLoading, text, type Opened } from "./support.ts";

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

type R = Record<string, unknown>;
const red = "#ff3b30";
const rule = (over: R): R => ({ id: "r1", name: "", on: true, source: "cli", event: "build.failed", keys: { "0": red }, effect: "flash", ...over });

async function alerts(settings: R = {}, model: R = {}, dark = false) {
  p = await open({ clock: true, hash: "#/alerts", dark, model: { Settings: { ...defaultSettings(), ...settings }, ...model } });
  await pastLoading(p);
}

const editor = () => p.page.getByTestId("rule-editor");
const key = (led: number) => editor().locator(`[data-led="${led}"]`);
const count = () => text(editor().getByTestId("key-count"));
// The rules of the newest save, once the edit loop has saved.
async function savedRules(): Promise<R[]> {
  await p.page.clock.runFor(450);
  return p.fake<R[]>(`f.named("SaveChanges").at(-1)?.args[1].alerts ?? null`);
}

it("paints keys by click and drag, undoes with the keys, and saves the rule first", async () => {
  await alerts({ developer: true, alerts: [rule({ id: "old", name: "Old" })] });
  await p.page.getByRole("button", { name: "New rule" }).click();
  await expect(text(editor().locator("h3").first())).resolves.toBe("Start from");
  await p.shot("rule-start-from");
  await editor().getByRole("button", { name: "Blank rule" }).click();
  const save = editor().getByRole("button", { name: "Save rule" });
  expect(await save.isDisabled()).toBe(true);
  expect(await save.getAttribute("title")).toBe("Choose the event this rule waits for.");
  await editor().getByLabel("Event").fill("deploy.done");
  expect(await save.getAttribute("title")).toBe("Paint at least one key.");

  await key(0).click();
  expect(await count()).toBe("1 key");
  await key(0).click();
  expect(await count()).toBe("0 keys");
  await key(0).click();
  // A drag along the top row from LED 1 to LED 4 paints every key it passes.
  const a = (await key(1).boundingBox())!;
  const b = (await key(4).boundingBox())!;
  await p.page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await p.page.mouse.down();
  await p.page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 12 });
  await p.page.mouse.up();
  expect(await count()).toBe("5 keys");

  await p.page.keyboard.press("Control+z");
  expect(await count()).toBe("4 keys");
  await p.page.keyboard.press("Control+Shift+Z");
  expect(await count()).toBe("5 keys");
  // In a text field the keys are the field's own.
  await editor().getByLabel("Name").pressSequentially("x");
  await p.page.keyboard.press("Control+z");
  expect(await count()).toBe("5 keys");
  await editor().getByLabel("Name").fill("");

  expect(await text(editor().getByTestId("rule-sentence"))).toBe("When deploy.done from this computer, flash 5 keys red.");
  await p.shot("rule-editor-painted");
  await save.click();
  await editor().waitFor({ state: "detached" });
  const rules = await savedRules();
  expect(rules.map((r) => r.id)[1]).toBe("old");
  expect(rules[0]).toMatchObject({ name: "deploy.done", event: "deploy.done", source: "cli", effect: "flash", on: true });
  expect(rules[0].keys).toEqual({ "0": red, "1": red, "2": red, "3": red, "4": red });
  expect(await text(p.page.locator("li.row").first().locator("strong"))).toBe("deploy.done");
});

it("the Escape red template paints nothing on a board whose first row has no LEDs", async () => {
  const leds = Array.from({ length: 12 }, (_, i) => (i < 4 ? -1 : i));
  await alerts({}, { Layout: { name: "Odd", source: "built-in", rows: 3, cols: 4, leds } });
  expect(await text(p.page.locator(".empty p"))).toBe("No rules yet. Light a key when something happens:");
  await p.page.getByRole("button", { name: "Escape red when a build fails" }).click();
  expect(await text(editor().getByTestId("rule-sentence"))).toBe("When build.failed from this computer, hold 0 keys until build.passed or 30 min.");
  expect(await editor().getByRole("button", { name: "Save rule" }).isDisabled()).toBe(true);
  expect(await text(editor().getByRole("alert"))).toBe("Paint at least one key.");
  // Nothing changed since the template, so Cancel leaves at once.
  await editor().getByRole("button", { name: "Cancel" }).click();
  await editor().waitFor({ state: "detached" });
});

it("switches the lights for a system reading, adding the rule once and keeping it when off", async () => {
  await alerts({ alerts: [rule({ id: "x" })] });
  const row = p.page.locator('[data-event="memory.high"]');
  expect(await text(row)).toBe("Memory nearly full Hold until memory back to normal");
  await row.getByRole("switch", { name: "Light the keys: Memory nearly full" }).click();
  let rules = await savedRules();
  expect(rules.map((r) => r.id)[1]).toBe("x");
  expect(rules[0]).toMatchObject({ name: "Memory nearly full", source: "system", event: "memory.high", effect: "hold", clearOn: "memory.normal", on: true });
  expect(Object.keys(rules[0].keys as R)).toHaveLength(23);
  await p.shot("alerts-system-on");
  await row.getByRole("switch").click();
  rules = await savedRules();
  expect(rules.map((r) => [r.event, r.on])).toEqual([
    ["memory.high", false],
    ["build.failed", true],
  ]);
});

it("marks a rule that never shows, groups agent rules and reorders by keys and by dragging", async () => {
  const hold = rule({ id: "h", name: "Escape red", effect: "hold", keys: { "0": red, "1": red } });
  const flash = rule({ id: "f", name: "Quick flash" });
  await alerts({ alerts: [hold, flash, rule({ id: "agent-a", name: "Agent waiting" }), rule({ id: "agent-b", name: "Agent done" })] });
  const rows = p.page.locator("li.row");
  expect(await rows.count()).toBe(3);
  expect(await text(rows.nth(1))).toContain("Never shows: “Escape red” above lights the same keys for the same event.");
  expect(await text(rows.nth(0))).not.toContain("Never shows");
  expect(await text(rows.nth(2))).toContain("Coding agents Agent waiting, Agent done · set on the Coding agents page");
  await p.shot("alerts-list");
  await p.page.getByRole("button", { name: "Move Quick flash" }).press("ArrowUp");
  const rules = await savedRules();
  expect(rules.map((r) => r.id)).toEqual(["f", "h", "agent-a", "agent-b"]);
  expect(await p.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Move Quick flash");
  await p.page.getByRole("button", { name: "Move Coding agents" }).press("ArrowUp");
  expect((await savedRules()).map((r) => r.id)).toEqual(["f", "agent-a", "agent-b", "h"]);
  await rows.nth(1).getByRole("switch", { name: "Coding agents on" }).click();
  expect((await savedRules()).map((r) => r.on)).toEqual([true, false, false, true]);
  // Dragging a handle onto another row moves it there.
  const from = (await p.page.getByRole("button", { name: "Move Quick flash" }).boundingBox())!;
  const to = (await rows.nth(2).boundingBox())!;
  await p.page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await p.page.mouse.down();
  await p.page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
  await p.page.mouse.up();
  expect((await savedRules()).map((r) => r.id)).toEqual(["agent-a", "agent-b", "h", "f"]);
});

it("keeps a hold rule held when it becomes a flash, and asks before discarding", async () => {
  await alerts({ alerts: [rule({ effect: "hold", clearOn: "build.passed" })] });
  await p.page.locator("li.row .open").first().click();
  await editor().getByRole("radio", { name: "Flash" }).click();
  await editor().getByRole("button", { name: /Timing:/ }).click();
  expect(await editor().getByRole("radio", { name: "Until cleared" }).getAttribute("aria-checked")).toBe("true");
  expect(await text(editor().getByTestId("rule-sentence"))).toBe("When build.failed from this computer, flash 1 key red until build.passed.");
  await p.shot("rule-editor-held-flash");
  await editor().getByRole("button", { name: "Cancel" }).click();
  expect(await text(editor().getByRole("alertdialog").locator("p"))).toBe("Discard your changes to this rule?");
  await editor().getByRole("button", { name: "Keep editing" }).click();
  await editor().getByRole("button", { name: "Cancel" }).click();
  await editor().getByRole("button", { name: "Discard" }).click();
  await editor().waitFor({ state: "detached" });
  await p.page.clock.runFor(450);
  expect(await p.fake(`f.named("SaveChanges").length`)).toBe(0);
});

it("tries a rule for its length, clears a held test, and shows a failure", async () => {
  await alerts({ alerts: [rule({})] });
  await p.page.locator("li.row .open").first().click();
  const test = editor().getByRole("button", { name: /^Test/ });
  await test.click();
  await expect.poll(() => text(test)).toBe("Testing…");
  expect(await p.fake(`f.named("TryRule").map((c) => c.args[0].event)`)).toEqual(["build.failed"]);
  // A flash plays 900 ms; the test ends 200 ms after it.
  await p.page.clock.runFor(1000);
  expect(await text(test)).toBe("Testing…");
  await p.page.clock.runFor(150);
  await expect.poll(() => text(test)).toBe("Test");

  await editor().getByRole("radio", { name: "Hold" }).click();
  await test.click();
  await editor().getByRole("button", { name: "Clear test" }).click();
  await expect.poll(() => p.fake(`f.named("ClearAlerts").length`)).toBe(1);

  await p.fake(`f.fail("TryRule", "the keyboard is gone")`);
  await editor().getByRole("button", { name: "Test" }).click();
  await expect.poll(() => text(editor().getByRole("alert"))).toBe("the keyboard is gone");
  expect(await editor().getByRole("button", { name: "Test" }).isEnabled()).toBe(true);
});

it("catches the next event of the rule's source", async () => {
  await alerts({ alerts: [rule({})] }, {}, true);
  await p.page.locator("li.row .open").first().click();
  await editor().getByRole("button", { name: "Catch next" }).click();
  await p.shot("rule-editor-catching-dark");
  expect(await text(editor().getByRole("status"))).toBe("Waiting for the next event from this computer… Run your build, or any command that sends one. Stop");
  await p.fake(`f.emit("alerted", { source: "webhook", name: "doorbell", rules: [], at: "2026-12-17T09:01:00+11:00" })`);
  await p.fake(`f.emit("alerted", { source: "cli", name: "test.failed", rules: [], at: "2026-12-17T09:01:00+11:00" })`);
  await expect.poll(() => editor().getByLabel("Event").inputValue()).toBe("test.failed");
  expect(await editor().getByRole("button", { name: "Catch next" }).isVisible()).toBe(true);
});

it("shows the last event under the preview, then what plays with Clear", async () => {
  await alerts({ alerts: [rule({ name: "Escape red" })] }, {}, true);
  const under = p.page.getByTestId("under-preview");
  expect(await text(under)).toBe("Rules play on top of the equaliser; keys they leave dark keep the bars or your layout.");
  await p.fake(`f.emit("alerted", { source: "cli", name: "build.failed", rules: ["Escape red"], at: new Date(Date.now() - 130000).toISOString() })`);
  await expect.poll(() => text(under)).toBe("Last: build.failed, 2 m ago · Escape red");
  expect(await text(p.page.locator("li.row .age"))).toBe("2 m");
  await p.fake(`f.emit("frame", { rows: 6, cols: 23, keys: [], alerts: ["Escape red"] })`);
  await expect.poll(() => text(under)).toBe("Playing Escape red Clear");
  await p.shot("alerts-playing-dark");
  await under.getByRole("button", { name: "Clear" }).click();
  await expect.poll(() => p.fake(`f.named("ClearAlerts").length`)).toBe(1);
});

it("opens a new rule from the address, refuses a 51st rule, and saves an edit in place", async () => {
  const many = Array.from({ length: 50 }, (_, i) => rule({ id: `r${i}`, name: `Rule ${i}` }));
  p = await open({ clock: true, hash: "#/alerts/new", model: { Settings: { ...defaultSettings(), alerts: many } } });
  await pastLoading(p);
  // Without the developer flag only the system templates are offered.
  expect(await editor().locator("h4").allTextContents()).toEqual(["System"]);
  await editor().getByRole("button", { name: /Memory full: top row red/ }).click();
  expect(await text(editor().getByTestId("rule-sentence"))).toBe("When Memory nearly full, hold 23 keys red until memory back to normal.");
  await editor().getByRole("button", { name: "Save rule" }).click();
  await expect.poll(() => text(p.page.getByTestId("status"))).toContain("That's more than 50 rules; there's room for 0 more.");
  await editor().getByRole("button", { name: "Cancel" }).click();
  await editor().waitFor({ state: "detached" });

  await p.page.locator("li.row .open").nth(1).click();
  await editor().getByLabel("Name").fill("Renamed");
  await editor().getByRole("button", { name: "Save rule" }).click();
  const rules = await savedRules();
  expect(rules).toHaveLength(50);
  expect(rules[1]).toMatchObject({ id: "r1", name: "Renamed" });
});

it("closes the rule editor with Back before going back a page", async () => {
  await alerts({ developer: true });
  await p.page.getByRole("button", { name: "New rule" }).click();
  await editor().waitFor();
  // The mouse's back button, as the window hears it.
  await p.page.evaluate(() => window.dispatchEvent(new MouseEvent("mouseup", { button: 3 })));
  await editor().waitFor({ state: "detached" });
  expect(new URL(p.page.url()).hash).toBe("#/alerts");
});
