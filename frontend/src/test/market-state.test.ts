// The Marketplace page's state against a stubbed service: what another page asked for, the first
// item opened only when nothing is, and the installed view.
import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: { method: string; args: unknown[] }[] = [];
const listing = {
  items: [
    { id: "a", type: "look", name: "A", author: "x", description: "", version: "1.0", official: true, week: 1, created: "", newCreator: false },
    { id: "p", type: "pack", name: "P", author: "x", description: "", version: "1.1", official: true, week: 1, created: "", newCreator: false },
  ],
  offline: false,
};
const answers: Record<string, (...args: unknown[]) => unknown> = {
  marketList: () => listing,
  marketItem: (id) => ({ item: { id, type: id === "p" ? "pack" : "look", name: String(id), author: "x", version: "1.1" }, fromMarket: true }),
  marketInstalledRecords: () => [{ id: "p", type: "pack", name: "P", version: "1.0" }],
  marketUpdatePlan: () => ({ from: "1.0", to: "1.1", added: ["n"], updated: [], kept: [], removed: [] }),
  ambientScenes: () => [],
  marketStopTry: () => null,
};

vi.mock("../lib/api.ts", () => ({
  api: new Proxy(
    {},
    {
      get: (_, method: string) =>
        (...args: unknown[]) => {
          calls.push({ method, args });
          return Promise.resolve(answers[method]?.(...args));
        },
    },
  ),
}));

const { Market } = await import("../lib/market.svelte.ts");
const settle = () => new Promise((r) => setTimeout(r, 0));
const named = (m: string) => calls.filter((c) => c.method === m).map((c) => c.args);

describe("marketplace state", () => {
  beforeEach(() => void (calls.length = 0));

  it("opens the item another page asked for, on its type, and not the first listed", async () => {
    const m = new Market();
    const stop = m.start({ type: "pack", item: "p" });
    await settle();
    expect(named("marketList")).toEqual([["pack", "popular", ""]]);
    expect(named("marketItem")).toEqual([["p"]]);
    expect(m.opened?.item.id).toBe("p");
    // An installed pack asks for its update plan.
    expect(m.plan?.added).toEqual(["n"]);
    stop();
  });

  it("opens the first listed item when none was asked for, and lists only installed ones in that view", async () => {
    const m = new Market();
    const stop = m.start({});
    await settle();
    expect(named("marketItem")).toEqual([["a"]]);
    expect(m.plan).toBeUndefined();
    m.chooseType("look");
    m.showInstalled();
    await settle();
    expect(named("marketList").at(-1)).toEqual(["", "popular", ""]);
    expect(m.shown.map((s) => s.id)).toEqual(["p"]);
    stop();
    expect(named("marketStopTry")).toEqual([]);
  });

  it("ends a running try when the page closes", async () => {
    const m = new Market();
    const stop = m.start({});
    await settle();
    m.trying = "a";
    stop();
    expect(named("marketStopTry")).toEqual([[]]);
  });
});
