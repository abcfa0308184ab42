// The Event log page in Chromium against the fake service: the table, filters and search, new
// events, "new" dots and the seen mark, the side panel's actions, and clearing.
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings } from "./fake-app.ts";
import { open, pastLoading, text, type Opened } from "./support.ts";

// Every step waits for a condition; on a loaded two-core machine a whole case can still take a while.
vi.setConfig({ testTimeout: 120_000 });

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

// The page's clock reads 09:01 on Thursday 17 December 2026, Sydney time, the browser's zone here.
const events = [
  { source: "github", name: "ci.failed", repo: "me/app", branch: "main", number: 42, rules: ["CI failed"], at: "2026-12-17T09:00:30+11:00" },
  { source: "webhook", name: "doorbell", rules: [], at: "2026-12-17T08:30:00+11:00", missed: "off" },
  { source: "cli", name: "build.passed", rules: [], at: "2026-12-17T07:05:00+11:00" },
  { source: "system", name: "cpu.high", rules: [], at: "2026-12-15T10:00:00+11:00", missed: "focus" },
];
const rule = { id: "r1", name: "CI failed", on: true, source: "github", event: "ci.failed", keys: { "0": "#ff3b30" }, effect: "hold" };
const cpu = { id: "r2", name: "CPU light", on: true, source: "system", event: "cpu.high", keys: { "1": "#ffb000" }, effect: "flash" };
const model = (seen?: string) => ({ Settings: { ...defaultSettings(), developer: true, alerts: [rule, cpu] }, History: { events, ...(seen ? { seen } : {}) } });

const rows = (p: Opened) => p.page.locator("tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll("td")].map((td) => (td.textContent ?? "").replace(/\s+/g, " ").trim())));

describe("event log", () => {
  it("lists the history, marks new misses, and marks the history seen", async () => {
    p = await open({ clock: true, timezone: "Australia/Sydney", hash: "#/events", model: model("2026-12-17T08:00:00+11:00"), width: 1300 });
    await pastLoading(p);
    await p.page.locator("tbody tr").first().waitFor();
    const got = await rows(p);
    expect(got[0]).toEqual(["just now", "GitHub", "Workflow failed", "me/app on main #42", "CI failed"]);
    expect(got[1]).toEqual(["31 m ago", "Any webhook", "doorbell", "–", "Missed · lights off"]);
    expect(got[2]).toEqual(["Today 07:05", "This computer", "build.passed", "–", "No rule"]);
    expect(got[3]).toEqual(["Tue 10:00", "System", "CPU busy", "–", "Missed · focus"]);
    // Only the miss after the seen time carries a dot.
    expect(await p.page.getByRole("img", { name: "new" }).count()).toBe(1);
    await expect(text(p.page.getByTestId("shown"))).resolves.toBe("4 of 4 events");
    expect(await p.fake(`f.calls.map((c) => c.method).filter((m) => m === "History" || m === "SeenHistory").slice(-2)`)).toEqual(["History", "SeenHistory"]);
    await p.shot("events-list");
    await p.page.emulateMedia({ colorScheme: "dark" });
    await p.shot("events-list-dark");
    await p.page.emulateMedia({ colorScheme: "light" });

    await p.fake(`f.emit("alerted", { source: "forgejo", name: "push", repo: "me/lib", rules: [], at: "2026-12-17T09:01:00+11:00" })`);
    await p.page.getByText("5 of 5 events").waitFor();
    expect((await rows(p))[0].slice(1, 3)).toEqual(["Codeberg", "Push"]);
  });

  it("shows no dots once the history is seen", async () => {
    p = await open({ clock: true, timezone: "Australia/Sydney", hash: "#/events", model: model("2026-12-17T09:00:00+11:00") });
    await pastLoading(p);
    await p.page.locator("tbody tr").first().waitFor();
    expect(await p.page.getByRole("img", { name: "new" }).count()).toBe(0);
  });

  it("filters by kind, source and search", async () => {
    p = await open({ clock: true, timezone: "Australia/Sydney", hash: "#/events", model: model() });
    await pastLoading(p);
    await p.page.locator("tbody tr").first().waitFor();
    const search = p.page.getByPlaceholder("Search events, repos, rules");
    const cases = [
      { act: () => p.page.getByRole("button", { name: "Missed" }).click(), want: ["doorbell", "CPU busy"] },
      { act: () => p.page.getByRole("button", { name: "No rule" }).click(), want: ["build.passed"] },
      { act: () => p.page.getByRole("button", { name: "All" }).click(), want: ["Workflow failed", "doorbell", "build.passed", "CPU busy"] },
      { act: () => p.page.getByLabel("Source").selectOption("system").then(() => {}), want: ["CPU busy"] },
      { act: () => p.page.getByLabel("Source").selectOption("").then(() => search.fill("ME/APP")), want: ["Workflow failed"] },
      { act: () => search.fill("ci fail"), want: ["Workflow failed"] }, // a played rule's name
      { act: () => search.fill("workflow fail"), want: ["Workflow failed"] }, // the display name
      { act: () => search.fill("door"), want: ["doorbell"] },
      { act: () => search.fill("main"), want: ["Workflow failed"] }, // the branch
    ];
    expect(await p.page.getByLabel("Source").locator("option").allTextContents()).toEqual(["Every source", "This computer", "GitHub", "System", "Any webhook"]);
    for (const c of cases) {
      await c.act();
      await expect(rows(p).then((r) => r.map((x) => x[2]))).resolves.toEqual(c.want);
      await expect(text(p.page.getByTestId("shown"))).resolves.toBe(`${c.want.length} of 4 events`);
    }
  });

  it("says so when nothing matches or nothing arrived", async () => {
    p = await open({ clock: true, timezone: "Australia/Sydney", hash: "#/events", model: model() });
    await pastLoading(p);
    await p.page.getByPlaceholder("Search events, repos, rules").fill("nothing like it");
    await p.page.getByText("No events match.").waitFor();
    await p.page.getByText("The last 100 events, kept on this computer").getByRole("button", { name: "Clear history" }).click();
    await p.page.getByRole("alertdialog").getByRole("button", { name: "Keep" }).click();
    expect(await p.fake(`f.named("ClearHistory").length`)).toBe(0);
    await p.page.getByText("The last 100 events, kept on this computer").getByRole("button", { name: "Clear history" }).click();
    await p.page.getByRole("alertdialog").getByText("Forget every event?").waitFor();
    await p.page.getByRole("alertdialog").getByRole("button", { name: "Clear history" }).click();
    await p.page.getByText("Nothing yet. Every event that arrives is listed here, whether it lit keys or not.").waitFor();
    expect(await p.fake(`f.named("ClearHistory").length`)).toBe(1);
    expect(await p.page.getByRole("button", { name: "Clear history" }).count()).toBe(0);
  });
});

describe("side panel", () => {
  it("opens GitHub at the issue and plays the played rule again", async () => {
    p = await open({ clock: true, timezone: "Australia/Sydney", hash: "#/events", model: model(), width: 1300 });
    await pastLoading(p);
    await p.page.locator("tbody tr").first().click();
    const panel = p.page.getByTestId("event-panel");
    await expect(panel.locator("dd").allTextContents()).resolves.toEqual(["17/12/2026, 9:00:30 am", "GitHub", "ci.failed", "me/app", "main", "#42", "CI failed"]);
    await p.shot("events-panel");
    await p.page.emulateMedia({ colorScheme: "dark" });
    await p.shot("events-panel-dark");
    await p.page.emulateMedia({ colorScheme: "light" });
    await panel.getByRole("button", { name: "Open on GitHub" }).click();
    expect(await p.fake(`f.named("OpenLink").map((c) => c.args)`)).toEqual([["https://github.com/me/app/issues/42"]]);
    await panel.getByRole("button", { name: "Play again" }).click();
    expect(await p.fake(`f.named("TryRule").map((c) => c.args[0].id)`)).toEqual(["r1"]);
  });

  it.each([
    { row: 1, key: "Enter", says: "The lights were off, so nothing lit.", rules: "none matched", action: "Make a rule" },
    { row: 3, key: " ", says: "Focus was on, so only rules that hold their keys played. CPU light would have.", rules: "held back", action: "Play again" },
  ])("row $row by keyboard explains the miss", async ({ row, key, says, rules, action }) => {
    p = await open({ clock: true, timezone: "Australia/Sydney", hash: "#/events", model: model() });
    await pastLoading(p);
    await p.page.locator("tbody tr").nth(row).focus();
    await p.page.keyboard.press(key === " " ? "Space" : key);
    const panel = p.page.getByTestId("event-panel");
    await expect(text(panel.locator("p").first())).resolves.toBe(says);
    await expect(text(panel.locator("dd").last())).resolves.toBe(rules);
    await panel.getByRole("button", { name: action }).waitFor();
    expect(await panel.getByRole("button", { name: "Open on GitHub" }).count()).toBe(0);
    await panel.getByRole("button", { name: action }).click();
    if (action === "Play again") expect(await p.fake(`f.named("TryRule").map((c) => c.args[0].id)`)).toEqual(["r2"]);
    else await expect(text(p.page.getByTestId("rule-editor").getByTestId("rule-sentence"))).resolves.toBe("When doorbell from a webhook, hold 1 key red until build.passed or 30 min.");
  });
});
