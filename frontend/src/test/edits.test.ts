// The edit loop under a stepped clock: Apply pacing, the save after a pause, and when outside
// changes are taken.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditLoop, type EditCalls } from "../lib/logic/edits.ts";

interface S {
  v: number;
  outside?: boolean;
}

// A service whose answers can be held back; it records every call.
function service() {
  const applied: number[] = [];
  const saves: { base: S; next: S; answer: (s: S) => void; fail: (e: Error) => void }[] = [];
  const log: string[] = [];
  let applyFails = false;
  const calls: EditCalls<S> = {
    apply: async (s) => {
      applied.push(s.v);
      if (applyFails) throw new Error("the keyboard said no");
    },
    saveChanges: (base, next) => new Promise((answer, fail) => saves.push({ base, next, answer, fail })),
    applyFailed: (m) => log.push(`apply: ${m}`),
    saved: (s, working) => log.push(`saved ${s.v} ${working ? "working" : "base only"}`),
    saveFailed: (m) => log.push(`save: ${m}`),
  };
  return { calls, applied, saves, log, failApply: () => (applyFails = true) };
}

describe("edit loop", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("applies about every 33 ms with the newest value and saves once, 400 ms after the last edit", async () => {
    const svc = service();
    const loop = new EditLoop<S>(svc.calls);
    loop.load({ v: 0 });
    // A slider dragged for two seconds: an edit every 5 ms.
    for (let i = 1; i <= 400; i++) {
      loop.edit({ v: i });
      await vi.advanceTimersByTimeAsync(5);
    }
    expect(svc.applied.length).toBeGreaterThanOrEqual(55);
    expect(svc.applied.length).toBeLessThanOrEqual(62);
    expect(svc.saves).toHaveLength(0);
    // 5 ms of the pause have passed with the last step.
    await vi.advanceTimersByTimeAsync(394);
    expect(svc.saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(svc.saves).toHaveLength(1);
    expect(svc.saves[0].base).toEqual({ v: 0 });
    expect(svc.saves[0].next).toEqual({ v: 400 });
    expect(svc.applied.at(-1)).toBe(400);
    // Every value sent was newer than the one before.
    expect([...svc.applied].sort((a, b) => a - b)).toEqual(svc.applied);
  });

  it("never has two Apply calls in flight", async () => {
    let inFlight = 0;
    let most = 0;
    const svc = service();
    const loop = new EditLoop<S>({
      ...svc.calls,
      apply: () => {
        most = Math.max(most, ++inFlight);
        return new Promise<void>((r) => setTimeout(() => (inFlight--, r()), 100));
      },
    });
    for (let i = 0; i < 50; i++) {
      loop.edit({ v: i });
      await vi.advanceTimersByTimeAsync(10);
    }
    await vi.advanceTimersByTimeAsync(1000);
    expect(most).toBe(1);
  });

  it("keeps a further edit when a save answers late, and saves that edit next", async () => {
    const svc = service();
    const loop = new EditLoop<S>(svc.calls);
    loop.load({ v: 0 });
    loop.edit({ v: 1 });
    await vi.advanceTimersByTimeAsync(400);
    loop.edit({ v: 2 });
    svc.saves[0].answer({ v: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(svc.log).toEqual(["saved 1 base only"]);
    expect(loop.base).toEqual({ v: 1 });
    await vi.advanceTimersByTimeAsync(400);
    expect(svc.saves[1].base).toEqual({ v: 1 });
    expect(svc.saves[1].next).toEqual({ v: 2 });
  });

  it("ignores outside settings while dirty and takes them once saved", async () => {
    const svc = service();
    const loop = new EditLoop<S>(svc.calls);
    loop.load({ v: 0 });
    expect(loop.offer({ v: 0, outside: true })).toBe(true);
    loop.edit({ v: 1 });
    expect(loop.offer({ v: 9, outside: true })).toBe(false);
    await vi.advanceTimersByTimeAsync(400);
    // The save began but has not answered: still the page's own edit.
    expect(loop.offer({ v: 9, outside: true })).toBe(false);
    svc.saves[0].answer({ v: 1, outside: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(loop.offer({ v: 10, outside: true })).toBe(true);
    expect(loop.base).toEqual({ v: 10, outside: true });
  });

  it("reports failures and goes on", async () => {
    const svc = service();
    svc.failApply();
    const loop = new EditLoop<S>(svc.calls);
    loop.edit({ v: 1 });
    await vi.advanceTimersByTimeAsync(400);
    svc.saves[0].fail(new Error("settings.json: disk full"));
    await vi.advanceTimersByTimeAsync(0);
    expect(svc.log).toEqual(["apply: the keyboard said no", "save: settings.json: disk full"]);
    // With no base known the save merged against the edited value itself.
    expect(svc.saves[0].base).toEqual({ v: 1 });
    expect(loop.dirty).toBe(false);
    loop.edit({ v: 2 });
    await vi.advanceTimersByTimeAsync(400);
    expect(svc.saves).toHaveLength(2);
  });
});
