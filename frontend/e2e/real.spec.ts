// The page against the real service: the program under a private X server and session bus serves
// the page and its calls on the loopback test bridge, with the OpenRGB simulator as its keyboard.
// An edit made in the page must reach settings.json and the simulated keyboard. Runs when
// GLINTRY_PROGRAM names a test build's glintry-pro (scripts/frontend check PROGRAM).
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { connect, screens, text } from "./support.ts";

const program = process.env.GLINTRY_PROGRAM ?? "";
const present = (cmd: string) => spawnSync("sh", ["-c", `command -v ${cmd}`]).status === 0;
const runnable = !!program && existsSync(program) && present("xvfb-run") && present("dbus-run-session");

// Polls `check` until it gives a value, for up to `ms` (generous: sanitizer builds start slowly).
async function until<T>(what: string, check: () => T | undefined | false, ms = 60_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Ends a process started in a group of its own, with everything it started.
function end(child: ChildProcess | undefined) {
  if (child?.pid && child.exitCode === null) {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
}

const ledPackets = (record: string) =>
  existsSync(record) ? readFileSync(record, "utf8").split("\n").filter((l) => / id=1050 /.test(l)).length : 0;

describe.skipIf(!runnable)("the real service", () => {
  let home = "";
  let sim: ChildProcess | undefined;
  let app: ChildProcess | undefined;
  let address = "";
  const log: string[] = [];

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "glintry-page-"));
    for (const d of ["config/glintry-pro", "cache", "data", "run"]) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
    const simPath = process.env.GLINTRY_SIM ?? resolve(dirname(program), "../../tools/openrgb-sim/openrgb-sim");
    sim = spawn(simPath, ["--port", "0", "--record", join(home, "record")], { detached: true, stdio: ["ignore", "pipe", "inherit"] });
    let simOut = "";
    sim.stdout?.on("data", (b) => (simOut += String(b)));
    const simAddr = await until("the simulator", () => /listening on (\S+)/.exec(simOut)?.[1], 10_000);
    writeFileSync(join(home, "config/glintry-pro/settings.json"), JSON.stringify({ welcomed: true, plays: "music", equaliser: { openrgb: simAddr } }));

    const env = {
      ...process.env,
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_CACHE_HOME: join(home, "cache"),
      XDG_DATA_HOME: join(home, "data"),
      XDG_RUNTIME_DIR: join(home, "run"),
      GLINTRY_TEST_BRIDGE: join(home, "bridge"),
      GLINTRY_DEBUG: "1",
      NO_AT_BRIDGE: "1",
      DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(home, "no-system-bus")}`,
      ASAN_OPTIONS: "detect_leaks=0",
    };
    app = spawn("xvfb-run", ["-a", "-s", "-screen 0 1280x900x24", "dbus-run-session", "--", program], {
      env,
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
    });
    app.stdout?.on("data", (b) => log.push(String(b)));
    app.stderr?.on("data", (b) => log.push(String(b)));
    const bridge = join(home, "bridge");
    address = await until("the test bridge's address", () => existsSync(bridge) && readFileSync(bridge, "utf8").trim());
  }, 120_000);

  afterAll(() => {
    end(app);
    end(sim);
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it("saves an edit made in the page and plays it on the keyboard", async () => {
    const context = await (await connect()).newContext({ viewport: { width: 1120, height: 780 } });
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    try {
      await page.goto(address);
      const plays = page.getByLabel("What the keyboard plays");
      await plays.waitFor({ timeout: 30_000 });
      await page.getByTestId("loading").waitFor({ state: "detached", timeout: 30_000 });
      await page.screenshot({ path: resolve(screens, "real-service.png") });
      const record = join(home, "record");
      const before = ledPackets(record);
      await plays.selectOption("cpu");
      await page.getByTestId("status").getByText("Saved").waitFor({ timeout: 30_000 });
      const settings = JSON.parse(readFileSync(join(home, "config/glintry-pro/settings.json"), "utf8"));
      expect(settings.plays).toBe("cpu");
      expect(settings.equaliser.openrgb).toMatch(/^127\.0\.0\.1:\d+$/);
      await until("colours on the simulated keyboard", () => ledPackets(record) > before, 30_000);
      expect(await text(page.locator("h1"))).toBe("Equaliser");
      expect(problems).toEqual([]);
    } catch (e) {
      throw new Error(`${e}\nprogram log:\n${log.join("").slice(-3000)}`);
    } finally {
      await context.close();
    }
  });
  it("finds keys on the simulated keyboard: each click lights the next LED, and Cancel ends the search", async () => {
    const context = await (await connect()).newContext({ viewport: { width: 1120, height: 780 } });
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    try {
      await page.goto(`${address}#/find-keys`);
      const d = page.getByRole("dialog", { name: /^Find keys: / });
      await d.getByTestId("prompt").waitFor({ timeout: 30_000 });
      await page.getByTestId("loading").waitFor({ state: "detached", timeout: 30_000 });
      const record = join(home, "record");
      const keys = d.getByTestId("shape").getByRole("button");
      // Esc, F1 and F2 of the standard shape: columns 0, 2 and 3 of the top row.
      for (const i of [0, 1, 2]) {
        const before = ledPackets(record);
        await keys.nth(i).click();
        await until("the next LED lit on the simulated keyboard", () => ledPackets(record) > before, 30_000);
      }
      await page.screenshot({ path: resolve(screens, "real-find-keys.png") });
      // Cancel gives the keyboard back: the mode's frames reach it again.
      await d.getByRole("button", { name: "Cancel" }).click();
      await d.waitFor({ state: "detached", timeout: 30_000 });
      const after = ledPackets(record);
      await until("the equaliser back on the simulated keyboard", () => ledPackets(record) > after + 5, 30_000);
      expect(problems).toEqual([]);
    } catch (e) {
      await page.screenshot({ path: resolve(screens, "real-find-keys-failed.png") });
      throw new Error(`${e}\nprogram log:\n${log.join("").slice(-3000)}`);
    } finally {
      await context.close();
    }
  }, 120_000);
});
