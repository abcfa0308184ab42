// How the window looks to a user in Chromium against the fake service: the header on one line at
// every width the window allows, the shared button and slider look, the switch inside a dialog,
// the sidebar's icons, the pop-up menus' focus, and axe-core's accessibility audit of every page
// and a dialog in light and dark. The header is saved as screenshots at 1120 and 900 pixels.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { afterEach, describe, expect, it } from "vitest";
import { defaultSettings } from "./fake-app.ts";
import { open, pastLoading, type Opened } from "./support.ts";

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

const developerOnMessage = "Developer tools are on: an alert came in from outside System";
const developer = { Settings: { ...defaultSettings(), developer: true } };

describe("header", () => {
  // 1120 is the window's default width, 900×640 its smallest size, and 560 the default at 200 % zoom.
  it.each([
    [1120, 780, false],
    [1120, 780, true],
    [900, 640, false],
    [900, 640, true],
    [560, 450, false],
  ])("keeps every control visible on one line at %i×%i (dark %s) with a long status", async (width, height, dark) => {
    p = await open({ clock: true, width, height, dark });
    await pastLoading(p);
    await p.fake(`f.emit("settings", { ...f.model.Settings, developer: true })`);
    await p.page.clock.runFor(10);
    const status = p.page.getByTestId("status");
    await status.waitFor();
    expect(await status.getAttribute("title")).toBe(developerOnMessage);

    const header = (await p.page.locator("header.header").boundingBox())!;
    const parts = await p.page.locator("header.header > *:not(.spacer)").evaluateAll((els) =>
      els.map((el) => {
        const r = el.getBoundingClientRect();
        const line = parseFloat(getComputedStyle(el).lineHeight) || 20;
        return { what: el.getAttribute("aria-label") ?? el.className, left: r.left, right: r.right, top: r.top, height: r.height, line };
      }),
    );
    // The nav's two buttons, the title, the status, the plays menu, the health line, On and the switch.
    expect(parts.length).toBeGreaterThanOrEqual(7);
    for (const part of parts) {
      expect.soft(part.left, part.what).toBeGreaterThanOrEqual(header.x);
      expect.soft(part.right, part.what).toBeLessThanOrEqual(header.x + header.width);
      expect.soft(part.height, part.what).toBeLessThan(part.line * 1.8);
    }
    const [back, forward] = await p.page.locator(".nav button").evaluateAll((els) => els.map((el) => el.getBoundingClientRect().top));
    expect(back).toBe(forward);
    const toggle = (await p.page.getByRole("switch", { name: "Light the keyboard" }).boundingBox())!;
    expect(toggle.x + toggle.width).toBeLessThanOrEqual(header.x + header.width);
    if (width === 1120) {
      // With room to spare only the status gives way; the health line shows whole.
      expect(await p.page.locator(".health .words").evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
    }
    if (width <= 900) {
      // Too long for the room left: shortened with an ellipsis, its whole text on hover.
      expect(await status.evaluate((el) => el.scrollWidth > el.clientWidth && getComputedStyle(el).textOverflow === "ellipsis")).toBe(true);
    }
    await p.shot(`header-${width}${dark ? "-dark" : ""}`);
  });
});

describe("controls", () => {
  it("gives the Alerts page's buttons the shared look, the accent to primary ones", async () => {
    p = await open({ hash: "#/alerts", reducedMotion: true, dark: true });
    await p.page.getByTestId("loading").waitFor({ state: "detached" });
    const look = (name: string) =>
      p.page.getByRole("button", { name, exact: true }).evaluate((el) => {
        const s = getComputedStyle(el);
        return { radius: s.borderRadius, border: s.borderTopColor, background: s.backgroundColor, colour: s.color };
      });
    const colours = await p.page.evaluate(() => {
      const probe = document.createElement("span");
      document.body.append(probe);
      const read = (v: string) => ((probe.style.color = `var(${v})`), getComputedStyle(probe).color);
      const out = { line: read("--line"), panel: read("--panel"), text: read("--text"), accent: read("--accent") };
      probe.remove();
      return out;
    });
    for (const name of ["Limits on System", "Packs ▾", "Escape red when a build fails", "Green wave when it passes"]) {
      expect(await look(name), name).toEqual({ radius: "6px", border: colours.line, background: colours.panel, colour: colours.text });
    }
    expect(await look("New rule")).toEqual({ radius: "6px", border: colours.accent, background: colours.accent, colour: colours.panel });
    await p.shot("alerts-buttons-dark");
  });

  it("draws an off switch inside a dialog as a switch", async () => {
    p = await open({ clock: true, dark: true });
    await pastLoading(p);
    await p.fake(`f.emit("report")`);
    const sw = p.page.getByRole("dialog", { name: "Report a problem" }).getByRole("switch", { name: "Include diagnostics" });
    if ((await sw.getAttribute("aria-checked")) === "true") await sw.click();
    expect(await sw.getAttribute("aria-checked")).toBe("false");
    const drawn = await sw.evaluate((el) => {
      const s = getComputedStyle(el);
      const probe = document.createElement("span");
      probe.style.color = "var(--key-unlit)";
      el.append(probe);
      const unlit = getComputedStyle(probe).color;
      probe.remove();
      return { background: s.backgroundColor, unlit, radius: s.borderRadius, width: s.width };
    });
    expect(drawn).toEqual({ background: drawn.unlit, unlit: drawn.unlit, radius: "10px", width: "34px" });
    await p.shot("switch-in-dialog-dark");
  });

  it("puts the Ambient sliders in the theme's accent", async () => {
    p = await open({ hash: "#/ambient", reducedMotion: true });
    await p.page.getByTestId("loading").waitFor({ state: "detached" });
    const sliders = p.page.locator('input[type="range"]');
    expect(await sliders.count()).toBe(2);
    const accents = await sliders.evaluateAll((els) => els.map((el) => getComputedStyle(el).accentColor));
    const accent = await p.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--accent").trim());
    expect(accents).toEqual([accent, accent].map((c) => `rgb(${[1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16)).join(", ")})`));
  });

  it("shows the sidebar's pages as icons from one set, folded too", async () => {
    p = await open({ width: 900, height: 640, reducedMotion: true, model: developer });
    await p.page.getByTestId("loading").waitFor({ state: "detached" });
    const icons = await p.page.locator("nav.sidebar .item .icon").evaluateAll((els) =>
      els.map((el) => ({ svg: el.querySelector("svg")?.getAttribute("class") ?? "", text: el.textContent?.trim() ?? "" })),
    );
    expect(icons.length).toBe(12); // the eleven pages shown (Typing wants a keyboard that reports keys) and the fold button
    for (const icon of icons) {
      expect(icon.svg).toContain("lucide");
      expect(icon.text).toBe("");
    }
    await p.shot("sidebar-icons-folded");
  });

  it("moves the focus into a pop-up menu, along it with the arrows, and back on Escape", async () => {
    p = await open({ hash: "#/alerts", reducedMotion: true });
    await p.page.getByTestId("loading").waitFor({ state: "detached" });
    const packs = p.page.getByRole("button", { name: "Packs ▾" });
    await packs.click();
    const focused = () => p.page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");
    await expect.poll(focused).toMatch(/^Find packs/);
    // "Share rules…" is disabled with no rules, so the arrows stay on the one item left.
    await p.page.keyboard.press("ArrowDown");
    expect(await focused()).toMatch(/^Find packs/);
    await p.page.keyboard.press("Escape");
    await p.page.getByRole("menu").waitFor({ state: "detached" });
    expect(await packs.evaluate((el) => el === document.activeElement)).toBe(true);
  });
});

// axe-core's WCAG 2.1 A and AA rules; only serious and critical findings fail.
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
interface Finding {
  id: string;
  impact: string;
  nodes: { target: string[] }[];
}
async function audit(o: Opened, where: string): Promise<string[]> {
  const has = await o.page.evaluate(() => "axe" in window);
  if (!has) await o.page.evaluate(axeSource);
  const found = await o.page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(c: Document, o: object): Promise<{ violations: Finding[] }> } }).axe;
    const r = await axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => ({ target: n.target })) }));
  });
  return found
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${where}: ${v.id} (${v.impact}) at ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

describe("accessibility", () => {
  it.each([false, true])("finds nothing serious on any page or in a dialog (dark %s)", async (dark) => {
    p = await open({ reducedMotion: true, dark, model: developer });
    await p.page.getByTestId("loading").waitFor({ state: "detached" });
    const ids = await p.page.locator("nav.sidebar .item[data-page]").evaluateAll((els) => els.map((el) => el.getAttribute("data-page") ?? ""));
    expect(ids.length).toBe(11);
    const findings: string[] = [];
    for (const id of ids) {
      await p.page.locator(`nav.sidebar .item[data-page="${id}"]`).click();
      await p.page.locator(`.content [data-page="${id}"]`).first().waitFor();
      findings.push(...(await audit(p, id)));
    }
    await p.fake(`f.emit("report")`);
    await p.page.getByRole("dialog", { name: "Report a problem" }).waitFor();
    findings.push(...(await audit(p, "report dialog")));
    expect(findings).toEqual([]);
  });
});
