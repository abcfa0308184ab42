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
    writeFileSync(join(home, "config/glintry-pro/settings.json"), JSON.stringify({ welcomed: true, developer: true, plays: "music", equaliser: { openrgb: simAddr } }));
    // One event the lights missed, not yet seen in the window.
    const at = new Date(Date.now() - 60_000).toISOString().replace(/\.\d+Z$/, "Z");
    writeFileSync(join(home, "config/glintry-pro/history.json"), JSON.stringify({ events: [{ source: "cli", name: "build.failed", rules: [], at, missed: "off" }] }));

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
      // A market that can't be reached: the Marketplace lists the built-in items at once.
      GLINTRY_MARKET: "http://127.0.0.1:9",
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
    if (home) rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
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

  // The foot pages against the service: a Settings edit reaches settings.json, Devices shows the
  // simulated keyboard and checks again, and a built-in look installs into both files.
  it("saves the Settings page's edits, checks the devices again and installs a built-in look", async () => {
    const context = await (await connect()).newContext({ viewport: { width: 1120, height: 780 } });
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    const settingsFile = join(home, "config/glintry-pro/settings.json");
    const stored = () => JSON.parse(readFileSync(settingsFile, "utf8"));
    const nav = page.getByRole("navigation", { name: "Pages" });
    try {
      await page.goto(address);
      await page.getByTestId("loading").waitFor({ state: "detached", timeout: 30_000 });

      await nav.getByRole("button", { name: "Settings" }).click();
      await page.getByRole("group", { name: "Transitions" }).getByRole("button", { name: "Slow" }).click();
      await until("the transition in settings.json", () => stored().transitionsMs === 2500, 30_000);
      await page.getByRole("button", { name: "Copy", exact: true }).click();
      await page.getByRole("button", { name: "Copied", exact: true }).waitFor({ timeout: 30_000 });
      expect(await page.evaluate(() => navigator.clipboard.readText())).toContain("glintry Pro");

      await nav.getByRole("button", { name: "Devices" }).click();
      const keyboard = page.getByTestId("keyboard");
      await keyboard.getByText("Connected").waitFor({ timeout: 30_000 });
      expect(await text(page.getByTestId("connection"))).toBe("OpenRGB");
      await page.getByTestId("openrgb").getByText("Running").waitFor({ timeout: 30_000 });
      const details = page.getByRole("button", { name: /Details: speed, LEDs, frame rate/ });
      if ((await details.getAttribute("aria-expanded")) !== "true") await details.click();
      await page.getByTestId("checks").getByRole("button", { name: "Check again" }).click();
      await page.getByTestId("checks").getByRole("button", { name: "Check again" }).waitFor({ timeout: 30_000 });
      await page.screenshot({ path: resolve(screens, "real-devices.png") });

      await nav.getByRole("button", { name: "Marketplace" }).click();
      await page.getByText(/^Can't reach .*, so these are glintry' own items, built into the app\.$/).waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "Looks", exact: true }).click();
      await page.getByRole("list", { name: "Items" }).getByText("Mint Chip").click();
      const pane = page.getByTestId("item-pane");
      await pane.getByRole("heading", { name: "Mint Chip" }).waitFor({ timeout: 30_000 });
      await pane.getByRole("button", { name: "Install", exact: true }).click();
      await pane.getByText("Applied. Remove puts your look back.").waitFor({ timeout: 30_000 });
      expect(stored().equaliser.colours).toEqual(["#2b1a0e", "#00c896", "#7fffd4"]);
      const record = JSON.parse(readFileSync(join(home, "config/glintry-pro/market.json"), "utf8"));
      expect(record.map((r: { id: string }) => r.id)).toEqual(["mint-chip"]);
      await page.getByRole("button", { name: "Installed · 1", exact: true }).waitFor();
      await page.screenshot({ path: resolve(screens, "real-market.png") });
      expect(problems).toEqual([]);
    } catch (e) {
      throw new Error(`${e}\nprogram log:\n${log.join("").slice(-3000)}`);
    } finally {
      await context.close();
    }
  }, 120_000);

  // The mode pages against the service: the focus timer starts and stops, the System page reads
  // this computer and saves a limit, the Typing target and a scene made in the scene maker reach
  // settings.json, the painted scene passing the service's own checks.
  it("runs the focus timer, reads this computer, and saves the mode pages' edits and a painted scene", async () => {
    const context = await (await connect()).newContext({ viewport: { width: 1120, height: 780 } });
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    const stored = () => JSON.parse(readFileSync(join(home, "config/glintry-pro/settings.json"), "utf8"));
    const nav = page.getByRole("navigation", { name: "Pages" });
    try {
      await page.goto(address + "#/focus");
      await page.getByTestId("loading").waitFor({ state: "detached", timeout: 30_000 });
      await page.getByRole("button", { name: "Start focus" }).click();
      await page.getByTestId("focus-state").getByText("Focusing").waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "Stop", exact: true }).click();
      await page.getByTestId("focus-state").getByText("Ready").waitFor({ timeout: 30_000 });

      await nav.getByRole("button", { name: "System" }).click();
      await page.getByTestId("cores").getByText(/^\d+ cores$/).waitFor({ timeout: 30_000 });
      const cpu = page.getByLabel("CPU busy at");
      await cpu.fill("80");
      await cpu.press("Tab");
      await until("the CPU limit in settings.json", () => stored().system?.cpu === 80, 30_000);
      await page.screenshot({ path: resolve(screens, "real-system.png") });

      await nav.getByRole("button", { name: "Ambient" }).click();
      await page.getByRole("button", { name: "+ New scene" }).click();
      await page.getByRole("button", { name: "Start with a fade" }).click();
      await page.getByRole("button", { name: "Save", exact: true }).click();
      const saved = await until("the painted scene in settings.json", () => stored().ambient?.mine?.[0], 30_000);
      expect(saved).toMatchObject({ name: "Colour fade", fps: 1, smooth: true });
      expect(saved.frames).toHaveLength(3);
      expect(stored().ambient.scene).toBe(`mine:${saved.id}`);
      expect(stored().plays).toBe("ambient");
      await page.getByRole("button", { name: "Colour fade", exact: true }).waitFor();

      // Typing is off the sidebar for a keyboard that can't report presses; its address opens it.
      await page.goto(address + "#/typing");
      await page.reload();
      await page.getByTestId("loading").waitFor({ state: "detached", timeout: 30_000 });
      const target = Number(await page.getByTestId("target").textContent());
      await page.getByRole("button", { name: "Slower target" }).click();
      await until("the typing target in settings.json", () => stored().typing?.target === Math.max(20, target - 10), 30_000);
      expect(problems).toEqual([]);
    } catch (e) {
      throw new Error(`${e}\nprogram log:\n${log.join("").slice(-3000)}`);
    } finally {
      await context.close();
    }
  }, 120_000);

  // Opens the page at an address, runs `use`, and adds the program's log to a failure.
  async function onPage(hash: string, use: (page: import("playwright-core").Page) => Promise<void>) {
    const context = await (await connect()).newContext({ viewport: { width: 1120, height: 780 } });
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    try {
      await page.goto(address + hash);
      await page.getByTestId("loading").waitFor({ state: "detached", timeout: 30_000 });
      await use(page);
      expect(problems).toEqual([]);
    } catch (e) {
      throw new Error(`${e}\nprogram log:\n${log.join("").slice(-3000)}`);
    } finally {
      await context.close();
    }
  }

  const stored = () => JSON.parse(readFileSync(join(home, "config/glintry-pro/settings.json"), "utf8"));

  it("adds this computer's suggested starters to settings.json", async () => {
    await onPage("#/connections/cli", async (page) => {
      await page.getByRole("button", { name: "Add 2 rules" }).click({ timeout: 30_000 });
      await page.getByTestId("status").getByText("Saved").waitFor({ timeout: 30_000 });
      const rules = stored().alerts as { source: string; event: string; clearOn?: string }[];
      expect(rules.slice(0, 2).map((r) => [r.source, r.event, r.clearOn])).toEqual([
        ["cli", "build.failed", "build.passed"],
        ["cli", "build.running", "build.passed build.failed"],
      ]);
      await page.getByRole("button", { name: "Added" }).first().waitFor();
    });
  });

  it("saves the agent key's rules", async () => {
    await onPage("#/agents", async (page) => {
      await page.getByRole("button", { name: "Add these rules" }).click({ timeout: 30_000 });
      await page.getByTestId("status").getByText("Saved").waitFor({ timeout: 30_000 });
      const rules = stored().alerts as { id: string }[];
      expect(rules.slice(0, 3).map((r) => r.id)).toEqual(["agent-working", "agent-waiting", "agent-done"]);
      expect(rules.filter((r) => !r.id.startsWith("agent-"))).toHaveLength(2);
    });
  });

  it("marks the history seen, so the missed event's dot is gone on the next visit", async () => {
    await onPage("#/events", async (page) => {
      await page.getByRole("img", { name: "new" }).waitFor({ timeout: 30_000 });
      await until("the seen mark in history.json", () => !!JSON.parse(readFileSync(join(home, "config/glintry-pro/history.json"), "utf8")).seen, 30_000);
    });
    await onPage("#/events", async (page) => {
      await page.locator("tbody tr").first().waitFor({ timeout: 30_000 });
      expect(await page.getByRole("img", { name: "new" }).count()).toBe(0);
    });
  });

  // The live preview reaches a page driven through the bridge, and the window's own rules let the
  // dark theme draw its data: images there as in the window.
  it("delivers the live preview's frames and draws the dark theme without a policy violation", async () => {
    const context = await (await connect()).newContext({ viewport: { width: 1120, height: 780 }, colorScheme: "dark" });
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    page.on("console", (m) => {
      if (/Content Security Policy|Refused to load/i.test(m.text())) problems.push(m.text());
    });
    let frames = 0;
    page.on("websocket", (ws) => ws.on("framereceived", (f) => void (/^\{"event":"frame"/.test(String(f.payload)) && frames++)));
    const cli = resolve(dirname(program), "../cli/glintry-pro-cli");
    try {
      await page.goto(address);
      await page.getByTestId("loading").waitFor({ state: "detached", timeout: 30_000 });
      // The test music moves the preview whether or not this machine plays sound.
      const test = spawnSync(cli, ["test"], { env: { ...process.env, XDG_RUNTIME_DIR: join(home, "run") }, encoding: "utf8" });
      expect(test.status, test.stderr).toBe(0);
      await until("preview frames through the bridge", () => frames >= 5, 30_000);
      await page.getByTestId("analyser").getByText(/^\d+ bands$/).waitFor({ timeout: 30_000 });
      await page.screenshot({ path: resolve(screens, "real-dark-preview.png") });
      spawnSync(cli, ["test", "stop"], { env: { ...process.env, XDG_RUNTIME_DIR: join(home, "run") } });
      expect(problems).toEqual([]);
    } catch (e) {
      throw new Error(`${e}\nprogram log:\n${log.join("").slice(-3000)}`);
    } finally {
      await context.close();
    }
  }, 120_000);

  it("saves the Equaliser form's fields as the service describes them", async () => {
    const context = await (await connect()).newContext({ viewport: { width: 1120, height: 780 } });
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    const file = join(home, "config/glintry-pro/settings.json");
    const equaliser = () => JSON.parse(readFileSync(file, "utf8")).equaliser;
    try {
      await page.goto(address);
      await page.getByTestId("loading").waitFor({ state: "detached", timeout: 30_000 });
      const form = page.getByTestId("eq-settings");
      const peaks = !!equaliser().peaks;
      await form.getByRole("switch", { name: "Peak dots" }).click();
      await until("the peak dots saved", () => equaliser().peaks === !peaks, 30_000);
      await form.getByRole("button", { name: "All settings" }).click();
      await form.getByRole("tab", { name: "Audio" }).click();
      const high = form.locator("[data-field=highHz] input");
      await high.fill("30000");
      await high.press("Tab");
      await until("the highest frequency held at 20000", () => equaliser().highHz === 20000, 30_000);
      expect(await high.inputValue()).toBe("20000");
      await page.screenshot({ path: resolve(screens, "real-equaliser.png") });
      expect(problems).toEqual([]);
    } catch (e) {
      throw new Error(`${e}\nprogram log:\n${log.join("").slice(-3000)}`);
    } finally {
      await context.close();
    }
  });

  it("saves a rule made in the rule editor to settings.json", async () => {
    const context = await (await connect()).newContext({ viewport: { width: 1120, height: 780 } });
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    const rules = () => (JSON.parse(readFileSync(join(home, "config/glintry-pro/settings.json"), "utf8")).alerts ?? []) as Record<string, unknown>[];
    const before = rules().length;
    try {
      // Other cases may have added rules already: the editor is opened by its address.
      await page.goto(address + "#/alerts/new");
      await page.getByTestId("loading").waitFor({ state: "detached", timeout: 30_000 });
      const editor = page.getByTestId("rule-editor");
      await editor.getByRole("button", { name: /^Escape red / }).click({ timeout: 30_000 });
      await editor.getByRole("button", { name: "Save rule" }).click();
      await until("the rule in settings.json", () => rules().length === before + 1, 30_000);
      const rule = rules()[0];
      expect(rule).toMatchObject({ name: "Escape red", source: "cli", event: "build.failed", effect: "hold", clearOn: "build.passed", seconds: 1800 });
      expect(Object.values(rule.keys as Record<string, string>)).toEqual(["#ff3b30"]);
      expect(problems).toEqual([]);
    } catch (e) {
      throw new Error(`${e}\nprogram log:\n${log.join("").slice(-3000)}`);
    } finally {
      await context.close();
    }
  }, 120_000);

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
