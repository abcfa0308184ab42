// Opening the page with the fake service, and what the specs share.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { inject } from "vitest";
import { defaultModel, installFakeApp, type FakeModel } from "./fake-app.ts";

export const screens = resolve(import.meta.dirname, "../test-results/screens");
mkdirSync(screens, { recursive: true });

let browser: Browser | undefined;

export async function connect(): Promise<Browser> {
  browser ??= await chromium.connect(inject("browser"));
  return browser;
}

// An element's text as a reader sees it in one line.
export const text = async (l: { textContent(): Promise<string | null> }) => ((await l.textContent()) ?? "").replace(/\s+/g, " ").trim();

export interface Opened {
  page: Page;
  context: BrowserContext;
  problems: string[]; // console errors, page errors and policy violations
  fake<T = unknown>(script: string): Promise<T>;
  shot(name: string): Promise<void>;
}

export interface OpenOptions {
  model?: Partial<FakeModel>;
  hash?: string;
  clock?: boolean; // install Playwright's clock before the page loads
  dark?: boolean;
  width?: number;
  height?: number;
  reducedMotion?: boolean;
  timezone?: string; // the browser's time zone, for pages that show local times
}

export async function open(o: OpenOptions = {}): Promise<Opened> {
  const context = await (await connect()).newContext({
    viewport: { width: o.width ?? 1120, height: o.height ?? 780 },
    colorScheme: o.dark ? "dark" : "light",
    locale: "en-AU",
    reducedMotion: o.reducedMotion ? "reduce" : "no-preference",
    ...(o.timezone ? { timezoneId: o.timezone } : {}),
  });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error" || /Content Security Policy/i.test(m.text())) problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  if (o.clock) {
    // Time stands still until a spec moves it, so timers depend on the spec alone.
    const start = new Date("2026-12-17T09:00:00+11:00").getTime();
    await page.clock.install({ time: start });
    await page.clock.pauseAt(start + 60_000);
  }
  await page.addInitScript(installFakeApp, { ...defaultModel(), ...o.model });
  await page.goto(inject("site") + (o.hash ?? ""));
  return {
    page,
    context,
    problems,
    fake: (script) => page.evaluate(`(() => { const f = window.fakeApp; return ${script}; })()`),
    shot: async (name) => void (await page.screenshot({ path: resolve(screens, `${name}.png`) })),
  };
}

// Lets the loading screen go (settled steps, 0.9 s) under an installed clock.
export async function pastLoading(p: Opened): Promise<void> {
  await p.page.clock.runFor(2100);
  await p.page.getByTestId("loading").waitFor({ state: "detached" });
}
