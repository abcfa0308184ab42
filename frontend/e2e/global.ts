// One Chromium and one static server for the whole end-to-end run.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { chromium, type BrowserServer } from "playwright-core";
import type { TestProject } from "vitest/node";
import { serve } from "./server.ts";

declare module "vitest" {
  export interface ProvidedContext {
    browser: string;
    site: string;
  }
}

export const chromiumArgs = [
  "--no-sandbox",
  "--headless",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

export default async function setup(project: TestProject) {
  const dist = resolve(import.meta.dirname, "../dist");
  if (!existsSync(resolve(dist, "index.html"))) throw new Error("build the page first (npm run build)");
  const executablePath = process.env.CHROMIUM ?? "/usr/bin/chromium";
  const browser: BrowserServer = await chromium.launchServer({ executablePath, args: chromiumArgs, headless: true });
  const site = await serve(dist);
  project.provide("browser", browser.wsEndpoint());
  project.provide("site", site.url);
  return async () => {
    await site.close();
    await browser.close();
  };
}
