// Figures for the page, printed rather than asserted: the main-thread time that one preview frame
// costs on a 6 × 23 board in Chromium (goal: under 2 ms), and the bundle's size (goal: app.js
// under 200 KB gzipped). Run with `npm run bench` after `npm run build`.
import { readFileSync, statSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { it } from "vitest";
import { open } from "../e2e/support.ts";

const frames = 400;

it("frame recolour and bundle size", async () => {
  const p = await open();
  await p.page.getByTestId("loading").waitFor({ state: "detached" });
  const cdp = await p.context.newCDPSession(p.page);
  await cdp.send("Performance.enable");
  const names = ["TaskDuration", "ScriptDuration", "RecalcStyleDuration", "LayoutDuration"];
  const taskTimes = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return names.map((n) => metrics.find((m: { name: string }) => m.name === n)!.value * 1000);
  };

  // The page's own work per frame: the event, the recolour, style and layout, timed in the page;
  // and every main-thread task of the run, with the same run without frames taken away.
  const run = (emit: boolean) =>
    p.page.evaluate(
      async ({ frames, emit }) => {
        const rows = 6;
        const cols = 23;
        const hex = (n: number) => n.toString(16).padStart(2, "0");
        const spent: number[] = [];
        for (let f = 0; f < frames; f++) {
          const keys = Array.from({ length: rows * cols }, (_, i) => `#${hex((f * 7 + i) % 256)}${hex((i * 13) % 256)}${hex(200)}`);
          if (emit) {
            const t0 = performance.now();
            window.glintry!.emit("frame", { rows, cols, keys });
            await Promise.resolve();
            await Promise.resolve();
            void document.body.offsetHeight;
            spent.push(performance.now() - t0);
          }
          await new Promise((r) => setTimeout(r, 25));
        }
        return spent;
      },
      { frames, emit },
    );

  const delta = async (emit: boolean) => {
    const before = await taskTimes();
    const spent = await run(emit);
    const after = await taskTimes();
    return { spent, ms: after.map((a, i) => a - before[i]) };
  };
  const idle = await delta(false);
  const busy = await delta(true);
  const spent = busy.spent;
  const perFrame = names
    .map((n, i) => `${n.replace("Duration", "")} ${((busy.ms[i] - idle.ms[i]) / frames).toFixed(3)}`)
    .join(", ");
  spent.sort((a, b) => a - b);
  const q = (x: number) => spent[Math.floor(x * (spent.length - 1))].toFixed(3);
  const lit = await p.page.locator(".key.lit").count();

  const dist = resolve(import.meta.dirname, "../dist/assets");
  const size = (f: string) => {
    const raw = readFileSync(resolve(dist, f));
    return `${(statSync(resolve(dist, f)).size / 1024).toFixed(1)} KB, ${(gzipSync(raw, { level: 9 }).length / 1024).toFixed(1)} KB gzipped`;
  };
  console.log(
    [
      `frames: ${frames} on a 6 × 23 board (${lit} keys lit at the end), one every 25 ms`,
      `in-page time per frame (event, recolour, style, layout): median ${q(0.5)} ms, p95 ${q(0.95)} ms, max ${q(1)} ms`,
      `main-thread time per frame from Chromium's counters, idle run subtracted (ms): ${perFrame}`,
      `machine load while measuring: ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`,
      `app.js: ${size("app.js")}`,
      `style.css: ${size("style.css")}`,
    ].join("\n"),
  );
  await p.context.close();
}, 120_000);
