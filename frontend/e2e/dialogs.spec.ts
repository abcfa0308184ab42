// The dialogs in Chromium against the fake service: the modal frame, Find keys, Share and the
// licences. Each state is also saved as a screenshot under test-results/screens.
import { afterEach, describe, expect, it } from "vitest";
import { callArgs, inDialog } from "./dialogs-support.ts";
import { open, pastLoading, text, type Opened } from "./support.ts";

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

const dialog = (name: string | RegExp) => inDialog(p, name);
const args = (method: string) => callArgs(p, method);
const lit = async () => (await args("FindLight")).map((a) => a[0]);

describe("find keys", () => {
  it("walks a split board's 52 LEDs, goes back and skips by key, and saves the grid", async () => {
    p = await open({ clock: true, hash: "#/devices", model: { FindStart: { keyboard: "ZSA Voyager", leds: 52 } } });
    await pastLoading(p);
    await p.fake(`f.hold("FindStart")`);
    await p.page.getByRole("button", { name: "Find keys" }).click();
    const d = dialog(/^Find keys/);
    await d.getByText("Taking over the keyboard…").waitFor();
    await p.fake(`f.release("FindStart")`);
    await dialog("Find keys: ZSA Voyager").waitFor();
    await expect(text(d.getByTestId("prompt"))).resolves.toBe("LED 1 of 52 is lit on your keyboard. Click that key.");
    expect(await d.getByRole("combobox").inputValue()).toBe("split");
    expect(await lit()).toEqual([0]);
    expect(await d.getByRole("button", { name: "Save map" }).isDisabled()).toBe(true);
    await p.shot("find-keys-start");

    const keys = d.getByTestId("shape").getByRole("button");
    expect(await keys.count()).toBe(76);
    // The first 51 in one go, the last as a user would.
    await d.getByTestId("shape").evaluate((el) => [...el.querySelectorAll("button")].slice(0, 51).forEach((b) => b.click()));
    await keys.nth(51).click();
    await expect(text(d.getByTestId("prompt"))).resolves.toBe("All 52 LEDs done: 52 placed. Save the map, or go back to fix one.");
    expect((await lit()).at(-1)).toBe(-1);
    expect(await d.getByRole("button", { name: "Skip" }).isDisabled()).toBe(true);
    await p.shot("find-keys-done");

    // Backspace takes LED 52 off its key and lights it again; S passes it by.
    await p.page.keyboard.press("Backspace");
    await expect(text(d.getByTestId("prompt"))).resolves.toBe("LED 52 of 52 is lit on your keyboard. Click that key.");
    expect((await lit()).at(-1)).toBe(51);
    expect(await keys.nth(51).getAttribute("title")).toBe("Click when this key is lit");
    await p.page.keyboard.press("s");
    await expect(text(d.getByTestId("prompt"))).resolves.toBe("All 52 LEDs done: 51 placed. Save the map, or go back to fix one.");

    await d.getByRole("button", { name: "Save map" }).click();
    await d.waitFor({ state: "detached" });
    const [grid] = (await args("SaveMap"))[0] as number[][][];
    expect(grid).toHaveLength(6);
    expect(grid[0]).toEqual([0, 1, 2, 3, 4, 5, 6, -1, 7, 8, 9, 10, 11, 12, 13]);
    expect(grid[3][7]).toBe(-1);
    expect(grid[3].slice(8)).toEqual([49, 50, -1, -1, -1, -1, -1]);
    expect((await args("FindStop")).length).toBe(1);
  });

  it("moves an LED placed twice, restarts on a new shape, and keeps trying after a failed save", async () => {
    p = await open({ clock: true, hash: "#/find-keys", model: { FindStart: { keyboard: "Test Board", leds: 10, names: ["Esc", "F1"] } } });
    await pastLoading(p);
    const d = dialog("Find keys: Test Board");
    await expect(text(d.getByTestId("prompt"))).resolves.toBe("LED 1 of 10 is lit on your keyboard (Esc). Click that key.");
    expect(await d.getByRole("combobox").inputValue()).toBe("standard");
    const key = (i: number) => d.getByTestId("shape").getByRole("button").nth(i);
    const esc = key(0);
    const f1 = key(1);
    await esc.click(); // LED 1
    await f1.click(); // LED 2
    await d.getByRole("button", { name: "Skip" }).click(); // LED 3 passed by
    await esc.click(); // LED 4 takes Esc from LED 1
    expect(await esc.getAttribute("title")).toBe("LED 4");
    expect(await text(esc)).toBe("Esc 4");
    expect(await f1.getAttribute("title")).toBe("LED 2");
    expect(await d.locator(".key.placed").count()).toBe(2);
    await p.shot("find-keys-standard");

    await d.getByRole("combobox").selectOption("split");
    expect(await d.locator(".key.placed").count()).toBe(0);
    expect((await lit()).at(-1)).toBe(0);
    await expect(text(d.getByTestId("prompt"))).resolves.toBe("LED 1 of 10 is lit on your keyboard (Esc). Click that key.");

    await d.getByTestId("shape").getByRole("button").nth(3).click();
    await p.fake(`f.fail("SaveMap", "map: 1 LED placed twice")`);
    await d.getByRole("button", { name: "Save map" }).click();
    await d.getByRole("alert").filter({ hasText: "map: 1 LED placed twice" }).waitFor();
    await p.fake(`f.fail("SaveMap", undefined)`);
    await d.getByRole("button", { name: "Save map" }).click();
    await d.waitFor({ state: "detached" });
    expect((await args("SaveMap")).length).toBe(2);
  });

  it("ends the search when the service stops it", async () => {
    p = await open({ clock: true, hash: "#/find-keys" });
    await pastLoading(p);
    await dialog("Find keys: Test Board").waitFor();
    await p.fake(`f.emit("findStopped")`);
    await dialog(/^Find keys/).waitFor({ state: "detached" });
    expect((await args("FindStop")).length).toBe(1);
  });

  it("shows a failed start in place", async () => {
    p = await open({ clock: true, hash: "#/devices" });
    await pastLoading(p);
    await p.fake(`f.fail("FindStart", "no keyboard to take over")`);
    await p.page.getByRole("button", { name: "Find keys" }).click();
    const d = dialog("Find keys");
    await d.getByRole("alert").filter({ hasText: "no keyboard to take over" }).waitFor();
    await d.getByRole("button", { name: "Cancel" }).click();
    await d.waitFor({ state: "detached" });
    expect((await args("FindStop")).length).toBe(1);
  });
});

describe("share", () => {
  it("makes the item first on every button, then saves, copies and opens the publish page", async () => {
    p = await open({ clock: true, hash: "#/devices" });
    await p.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await pastLoading(p);
    await p.page.getByRole("button", { name: "Share map…" }).click();
    const d = dialog("Share this key map");
    await expect(text(d.locator("p").first())).resolves.toBe(
      "Makes a .glintry file anyone can install. Rules name keys by where they are, so they fit other keyboards.",
    );
    const name = d.getByLabel("Name");
    expect(await name.getAttribute("placeholder")).toBe("Acme TKL");
    expect(await d.getByLabel("Version").inputValue()).toBe("1.0");
    expect(await d.getByLabel("Licence").inputValue()).toBe("MIT");

    await d.getByRole("button", { name: "Save .glintry file…" }).click();
    await d.getByRole("alert").filter({ hasText: "Give it a name, as the marketplace will show it." }).waitFor();
    expect(await args("ShareItem")).toEqual([]);

    await name.fill("  Test board ");
    await d.getByLabel("Description").fill(" For the test board ");
    await d.getByLabel("Licence").selectOption("CC0-1.0");
    await d.getByRole("button", { name: "Save .glintry file…" }).click();
    await d.getByText("Saved /home/me/Test board.glintry.").waitFor();
    const item = { id: "test-board", name: "Test board", type: "map" };
    const request = { type: "map", name: "Test board", description: "For the test board", version: "1.0", licence: "CC0-1.0" };
    expect(await args("ShareItem")).toEqual([[request]]);
    expect(await args("SaveItem")).toEqual([[item]]);
    await d.getByText("Saved map of Test Board").waitFor();
    await expect(text(d.getByTestId("item-id"))).resolves.toBe("test-board · glintry-pro market install test-board once it's published");
    await p.shot("share-saved");

    await d.getByRole("button", { name: "Copy", exact: true }).click();
    await d.getByText("Copied. Paste it on the publish page, or send it to someone.").waitFor();
    await expect.poll(() => p.page.evaluate(() => navigator.clipboard.readText())).toBe('{"id":"test-board"}');
    await d.getByRole("button", { name: "Publish on glintry.pro" }).click();
    await d.getByText("Opened glintry.pro: sign in, then pick the saved file or paste it there.").waitFor();
    expect((await args("ShareItem")).length).toBe(3);
    expect((await args("OpenPublish")).length).toBe(1);

    await p.fake(`f.fail("ShareItem", "map: no saved map for Test Board")`);
    await d.getByRole("button", { name: "Save .glintry file…" }).click();
    await d.getByRole("alert").filter({ hasText: "map: no saved map for Test Board" }).waitFor();
    expect(await name.inputValue()).toBe("  Test board ");
    expect((await args("SaveItem")).length).toBe(1);
  });
});

describe("licences", () => {
  it("shows the app's notices and the window's file, keeps the focus inside, and closes on Escape", async () => {
    p = await open({ clock: true, hash: "#/app-settings" });
    await pastLoading(p);
    const view = p.page.getByRole("button", { name: "View" });
    await view.click();
    const d = dialog("Open source licences");
    await expect(text(d.getByTestId("app-notices"))).resolves.toBe("glintry Pro uses: example-lib (MIT)");
    await expect(text(d.getByTestId("window-notices"))).resolves.toContain("svelte");
    await p.shot("licences");
    for (let i = 0; i < 4; i++) {
      await p.page.keyboard.press(i % 2 ? "Shift+Tab" : "Tab");
      expect(await d.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    }
    await p.page.getByRole("heading", { name: "Settings" }).click({ force: true });
    expect(await d.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    await p.page.keyboard.press("Escape");
    await d.waitFor({ state: "detached" });
    expect(await view.evaluate((el) => el === document.activeElement)).toBe(true);
  });

  it("notes a missing licences.txt in its place", async () => {
    p = await open({ clock: true, hash: "#/app-settings" });
    await p.page.route("**/licences.txt", (r) => r.fulfill({ status: 404, body: "" }));
    await pastLoading(p);
    await p.page.getByRole("button", { name: "View" }).click();
    const d = dialog("Open source licences");
    await d.getByTestId("window-missing").waitFor();
    await d.getByTestId("app-notices").waitFor();
    await d.getByRole("button", { name: "Close" }).click();
    await d.waitFor({ state: "detached" });
    // The 404 was the page's own doing: not a problem to report.
    p.problems.splice(0, p.problems.length, ...p.problems.filter((m) => !/404/.test(m)));
  });
});
