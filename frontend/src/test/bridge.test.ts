// The bridge over the web view's message handler, the events, and the page's calls held against
// the service's own table.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { methodNames } from "../lib/wire.ts";

async function fresh(handler: (msg: string) => Promise<unknown>) {
  vi.resetModules();
  window.webkit = { messageHandlers: { glintry: { postMessage: handler } } };
  return import("../lib/bridge.ts");
}

describe("bridge", () => {
  beforeEach(() => delete window.webkit);

  it("sends the method and its arguments and parses the answer", async () => {
    const sent: string[] = [];
    const b = await fresh(async (msg) => {
      sent.push(msg);
      return JSON.stringify({ plays: "music" });
    });
    await expect(b.call("Settings")).resolves.toEqual({ plays: "music" });
    await b.call("SetPaused", true);
    expect(sent.map((s) => JSON.parse(s))).toEqual([
      { method: "Settings", args: [] },
      { method: "SetPaused", args: [true] },
    ]);
  });

  it.each([
    ["", undefined],
    ["null", null],
    ["false", false],
    ['"text"', "text"],
  ])("answer %j gives %j", async (answer, want) => {
    const b = await fresh(async () => answer);
    await expect(b.call("Version")).resolves.toEqual(want);
  });

  it("hands the service's message over unchanged", async () => {
    const b = await fresh(async () => {
      throw new Error('colour "#zz": want #rrggbb');
    });
    await expect(b.call("SetPaused", true)).rejects.toThrow('colour "#zz": want #rrggbb');
  });

  it("delivers events through the program's global, survives a failing listener and removes listeners", async () => {
    const b = await fresh(async () => "");
    const got: unknown[] = [];
    vi.spyOn(console, "error").mockImplementation(() => {});
    b.on("paused", () => {
      throw new Error("listener broke");
    });
    const off = b.on("paused", (v) => got.push(v));
    window.glintry!.emit("paused", true);
    off();
    window.glintry!.emit("paused", false);
    expect(got).toEqual([true]);
  });

  it("refuses calls when there is no service", async () => {
    vi.resetModules();
    const b = await import("../lib/bridge.ts");
    await expect(b.call("Settings")).rejects.toThrow("no service to talk to");
  });
});

describe("method names", () => {
  // Every wrapper the page calls through names a method of the generated list, which is written
  // from the service's own table.
  it("every api call names a method the service serves", async () => {
    const sent: string[] = [];
    await fresh(async (msg) => {
      sent.push(JSON.parse(msg).method);
      return "";
    });
    const { api } = await import("../lib/api.ts");
    const { dialogApi } = await import("../dialogs/calls.ts");
    const wrappers = [...Object.values(api), ...Object.values(dialogApi)] as ((...a: unknown[]) => Promise<unknown>)[];
    await Promise.all(wrappers.map((f) => f()));
    expect(sent.length).toBe(wrappers.length);
    const served = new Set<string>(methodNames);
    expect(sent.filter((m) => !served.has(m))).toEqual([]);
  });
});
