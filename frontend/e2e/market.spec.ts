// The Marketplace page in Chromium against the fake service: listing with type-ahead, filters and
// sort, the installed view and update plan, one operation at a time against a slow market, the
// newest opened item winning, trying and stopping on leaving, the offline list and errors.
import { afterEach, describe, expect, it, vi } from "vitest";
import { marketModel } from "./fake-app.ts";
import { open, pastLoading, text, type Opened, type OpenOptions } from "./support.ts";

// Each case opens the page afresh; on a loaded two-core machine that alone may take many seconds.
vi.setConfig({ testTimeout: 90_000 });

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

async function market(o: OpenOptions = {}) {
  p = await open({ clock: true, hash: "#/market", ...o });
  await pastLoading(p);
  await p.page.getByRole("heading", { name: "CI lights" }).waitFor();
}

const pane = () => p.page.getByTestId("item-pane");
const list = () => p.page.getByRole("list", { name: "Items" });
const listCalls = () => p.fake<unknown[][]>(`f.named("MarketList").map((c) => c.args)`);
const button = (name: string) => pane().getByRole("button", { name, exact: true });

describe("listing", () => {
  it("loads at once, opens the first item, reloads 250 ms after typing and at once on type and sort", async () => {
    await market();
    expect(await listCalls()).toEqual([["", "popular", ""]]);
    expect(await p.fake(`f.named("MarketItem").map((c) => c.args[0])`)).toEqual(["ci-pack"]);
    expect(await text(list().getByRole("listitem").first())).toBe("CI lights Rule pack · @ann · ↑ 40");
    await expect(text(list().getByRole("listitem").nth(2))).resolves.toBe("Night rain Scene · @bob · new creator · ↑ 26");
    await p.shot("market");

    const search = p.page.getByRole("searchbox", { name: "Search the marketplace" });
    await search.pressSequentially("rain");
    await p.page.clock.runFor(249);
    expect(await listCalls()).toHaveLength(1);
    await p.page.clock.runFor(1);
    expect((await listCalls()).at(-1)).toEqual(["", "popular", "rain"]);

    await p.page.getByRole("button", { name: "Scenes", exact: true }).click();
    expect((await listCalls()).at(-1)).toEqual(["ambient", "popular", "rain"]);
    await p.page.getByRole("button", { name: "Latest", exact: true }).click();
    expect((await listCalls()).at(-1)).toEqual(["ambient", "latest", "rain"]);
    await expect(text(list().getByRole("listitem").first())).resolves.toBe("CI lights Rule pack · @ann · 2 Nov 2026");
  });

  it("shows the built-in items with a note when the market can't be reached, without counts", async () => {
    const offline = { ...(marketModel().MarketList as object), offline: true };
    await market({ model: { MarketList: offline }, dark: true });
    await p.page.getByText("Can't reach glintry.pro, so these are glintry' own items, built into the app.").waitFor();
    expect(await text(list().getByRole("listitem").first())).toBe("CI lights Rule pack · @ann");
    await p.shot("market-offline-dark");
  });

  it("keeps the previous list when a reload fails, and reads Nothing matches. for an empty one", async () => {
    await market();
    await p.fake(`f.fail("MarketList", "the market is down")`);
    await p.page.getByRole("button", { name: "Looks", exact: true }).click();
    await pane().getByText("the market is down").waitFor();
    expect(await list().getByRole("listitem").count()).toBe(5);
    await p.fake(`(f.pass("MarketList"), f.set("MarketList", { items: [], offline: false }))`);
    await p.page.getByRole("button", { name: "Key maps", exact: true }).click();
    await list().getByText("Nothing matches.").waitFor();
  });
});

describe("installed items", () => {
  const installedPack = [{ id: "ci-pack", type: "pack", name: "CI lights", version: "1.0" }];

  it("marks an older installed pack for update, shows its plan, and updates it with one operation at a time", async () => {
    await market({ model: { MarketInstalled: installedPack } });
    expect(await text(list().getByRole("listitem").first())).toBe("CI lights Update Rule pack · @ann · ↑ 40");
    await pane().getByTestId("plan").getByText("From v1.0: Adds 1 rule and updates 1 rule.").waitFor();
    expect(await p.fake(`f.named("MarketUpdatePlan").map((c) => c.args[0].item.id)`)).toEqual(["ci-pack"]);
    await p.shot("market-update-plan");

    await p.fake(`f.hold("MarketInstall")`);
    await button("Update to v1.1").click();
    for (const name of ["Update to v1.1", "Try on my keyboard", "Remove"]) expect(await button(name).isDisabled()).toBe(true);
    await button("Remove").click({ force: true });
    expect(await p.fake(`f.named("MarketRemove").length`)).toBe(0);
    await p.fake(`f.release("MarketInstall")`);
    await pane().getByText("Updated to v1.1. Adds 1 rule and updates 1 rule.").waitFor();
    expect(await button("Install again").isDisabled()).toBe(false);
    expect(await p.fake(`f.named("MarketInstall").map((c) => c.args[0].item.id)`)).toEqual(["ci-pack"]);
    expect(await text(list().getByRole("listitem").first())).toBe("CI lights Installed Rule pack · @ann · ↑ 40");
  });

  it("lists only installed items in the Installed view, with the type cleared, and removes one", async () => {
    await market({ model: { MarketInstalled: installedPack } });
    await p.page.getByRole("button", { name: "Scenes", exact: true }).click();
    await p.page.getByRole("button", { name: "Installed · 1", exact: true }).click();
    expect((await listCalls()).at(-1)).toEqual(["", "popular", ""]);
    await list().getByRole("listitem").nth(1).waitFor({ state: "detached" });
    expect(await text(list())).toBe("CI lights Update Rule pack · @ann · ↑ 40");

    await button("Remove").click();
    await pane().getByText("Removed. Things are back as they were.").waitFor();
    expect(await p.fake(`f.named("MarketRemove").map((c) => c.args)`)).toEqual([["ci-pack"]]);
    await list().getByText("Nothing installed from the marketplace yet.").waitFor();
    await p.page.getByRole("button", { name: "Installed", exact: true }).waitFor();
  });

  it("shows an install's error under the pane and lets the next one run", async () => {
    await market();
    await p.fake(`f.fail("MarketInstall", "a look can't hold 21 colours")`);
    await button("Install").click();
    await pane().getByRole("alert").getByText("a look can't hold 21 colours").waitFor();
    expect(await button("Install").isDisabled()).toBe(false);
  });
});

describe("items", () => {
  it("shows only the item opened last when answers come out of order", async () => {
    await market();
    await p.fake(`f.hold("MarketItem")`);
    await list().getByText("Ice look").click();
    await list().getByText("Night rain").click();
    await p.fake(`f.releaseNewest("MarketItem")`);
    await pane().getByRole("heading", { name: "Night rain" }).waitFor();
    await p.fake(`f.release("MarketItem")`);
    await p.page.clock.runFor(10);
    expect(await text(pane().getByRole("heading"))).toBe("Night rain");
    expect(await text(pane())).toContain("Aurora in its own colours. Installing adds it to your scenes on Ambient.");
    expect(await text(pane())).toContain("Based on Ice look by glintry.");
    await pane().getByRole("button", { name: "Ice look" }).click();
    await pane().getByRole("heading", { name: "Ice look" }).waitFor();
  });

  it("tries an item, stops it by button, and stops a running try on leaving the page", async () => {
    await market();
    await button("Try on my keyboard").click();
    await p.page.clock.runFor(10);
    await pane().getByText("Playing each rule on your keyboard in turn; nothing's saved.").waitFor();
    expect(await p.fake(`f.named("MarketTry").map((c) => c.args[0].id)`)).toEqual(["ci-pack"]);
    await p.shot("market-trying");
    await button("Stop trying").click();
    await p.page.clock.runFor(10);
    await button("Try on my keyboard").waitFor();

    await list().getByText("Ice look").click();
    expect(await button("Try on my keyboard").getAttribute("title")).toBe("On your keyboard for 10 seconds");
    await button("Try on my keyboard").click();
    await p.page.clock.runFor(10);
    await pane().getByText("Playing on your keyboard for 10 seconds; nothing's saved.").waitFor();
    await p.page.getByRole("navigation", { name: "Pages" }).getByRole("button", { name: "Devices" }).click();
    await p.page.locator('section[data-page="devices"]').waitFor();
    expect(await p.fake(`f.named("MarketStopTry").length`)).toBe(2);
  });

  it("offers a key map without a try and an integration only through its page", async () => {
    await market();
    await list().getByText("K map").click();
    await pane().getByText("For a Test Board. Installing saves it as that keyboard's map; Remove puts the old one back.").waitFor();
    expect(await button("Try on my keyboard").count()).toBe(0);
    await button("Install").click();
    await pane().getByText("Saved the map for Test Board.").waitFor();

    await list().getByText("Hooky").click();
    await pane().getByText("Integrations install from their own page; glintry doesn't run code.").waitFor();
    expect(await button("Install").count()).toBe(0);
    await button("Open its page").click();
    expect(await p.fake(`f.named("OpenLink").map((c) => c.args)`)).toEqual([["https://example.test/hooky"]]);
  });
});
