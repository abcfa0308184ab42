// The bridge over the web view's message handler, the events, and the method list held against
// the service's own table.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { methods } from "../lib/api.ts";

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
    await expect(b.call("X")).resolves.toEqual(want);
  });

  it("hands the service's message over unchanged", async () => {
    const b = await fresh(async () => {
      throw new Error('colour "#zz": want #rrggbb');
    });
    await expect(b.call("Apply", {})).rejects.toThrow('colour "#zz": want #rrggbb');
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
  const table = readFileSync(resolve(__dirname, "../../../src/app/dispatch.cpp"), "utf8");
  const registered = new Set([...table.matchAll(/\badd\("(\w+)"/g)].map((m) => m[1]));

  it("finds the service's table", () => expect(registered.size).toBeGreaterThan(20));
  it.each(methods)("%s is registered", (m) => expect(registered).toContain(m));
});
