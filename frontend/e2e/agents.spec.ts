// The Coding agents page in Chromium against the fake service: the tab shown first, set up and take
// out, the copy button, and the agent key's rules. Screenshots under test-results/screens.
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

const agent = (id: string, name: string, over: object = {}) => ({
  id,
  name,
  file: `~/.${id}/settings.json`,
  snippet: `{"hooks": "${id}"}`,
  sends: ["agent.working", "agent.waiting", "agent.done"],
  found: false,
  setUp: false,
  ...over,
});
const rule = (id: string, over: object = {}) => ({ id, name: id, on: true, source: "cli", event: "x", keys: { "0": "#ff3b30" }, effect: "flash", ...over });
const model = (agents: object[], alerts: object[] = []) => ({ Settings: { ...defaultSettings(), developer: true, alerts }, Agents: agents });

describe("agent tools", () => {
  it("opens on the first found tool, sets it up, and disables set-up for a missing one", async () => {
    const missing = agent("claude", "Claude Code", { sends: ["agent.waiting"] });
    const found = agent("codex", "Codex", { found: true });
    p = await open({ clock: true, hash: "#/agents", model: model([missing, found]) });
    await p.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await pastLoading(p);
    const tool = p.page.getByTestId("agent");
    await tool.getByText("Codex is on this computer").waitFor();
    await tool.getByText("keeps a copy of the file as ~/.codex/settings.json.glintry-backup.").waitFor();
    await p.shot("agents-found");
    await p.page.emulateMedia({ colorScheme: "dark" });
    await p.shot("agents-found-dark");
    await p.page.emulateMedia({ colorScheme: "light" });

    await tool.getByRole("button", { name: "Copy" }).click();
    await tool.getByRole("button", { name: "Copied" }).waitFor();
    expect(await p.page.evaluate(() => navigator.clipboard.readText())).toBe('{"hooks": "codex"}');
    await p.page.clock.runFor(1600);
    await tool.getByRole("button", { name: "Copy" }).waitFor();

    await p.fake(`(f.hold("SetUpAgent"), f.set("SetUpAgent", [${JSON.stringify(missing)}, ${JSON.stringify({ ...found, setUp: true })}]))`);
    await tool.getByRole("button", { name: "Set up for me" }).click();
    await tool.getByRole("button", { name: "Setting up…" }).waitFor();
    await p.fake(`f.release("SetUpAgent")`);
    await tool.getByText("Codex is set up").waitFor();
    expect(await p.fake(`f.named("SetUpAgent").map((c) => c.args)`)).toEqual([["codex"]]);
    await p.fake(`f.fail("RemoveAgent", "can't write ~/.codex/config.toml")`);
    await tool.getByRole("button", { name: "Take the hooks out" }).click();
    await p.page.getByRole("alert").getByText("can't write ~/.codex/config.toml").waitFor();

    await p.page.getByRole("tab", { name: "Claude Code" }).click();
    await tool.getByText("Claude Code isn't on this computer").waitFor();
    expect(await tool.getByRole("button", { name: "Set up for me" }).isDisabled()).toBe(true);
    await expect(text(tool.getByText("agent.working").locator(".."))).resolves.toBe("– agent.working not offered by Claude Code");
    await expect(text(tool.getByText("agent.waiting").locator(".."))).resolves.toBe("✓ agent.waiting when it needs your answer or approval");
  });

  it("shows the manual note instead of a button when a tool is set up by hand", async () => {
    p = await open({ clock: true, hash: "#/agents", model: model([agent("cursor", "Cursor", { found: true, manual: "Add it in Cursor's hooks panel." })]) });
    await pastLoading(p);
    await p.page.getByText("Add it in Cursor's hooks panel.").waitFor();
    expect(await p.page.getByRole("button", { name: /Set up for me|Take the hooks out/ }).count()).toBe(0);
  });
});

describe("the agent key", () => {
  it("adds the three states on the top row's last key", async () => {
    p = await open({ clock: true, hash: "#/agents", model: model([agent("claude", "Claude Code")], [rule("mine")]) });
    await pastLoading(p);
    const key = p.page.getByTestId("agent-key");
    expect(await key.locator("[aria-pressed=true]").getAttribute("title")).toBe("LED 22");
    await key.getByTitle("LED 5", { exact: true }).click();
    await p.page.getByRole("group", { name: "Done" }).getByRole("button", { name: "Purple" }).click();
    await p.shot("agents-key");
    await p.page.emulateMedia({ colorScheme: "dark" });
    await p.shot("agents-key-dark");
    await p.page.emulateMedia({ colorScheme: "light" });
    await p.page.getByRole("button", { name: "Add these rules" }).click();
    await p.page.getByRole("button", { name: "Saved" }).waitFor();
    await p.page.clock.runFor(2100);
    await p.page.getByRole("button", { name: "Update the rules" }).waitFor();
    const saved = await p.fake<{ id: string; keys: object; name: string }[]>(`f.model.Settings.alerts`);
    expect(saved.map((r) => r.id)).toEqual(["agent-working", "agent-waiting", "agent-done", "mine"]);
    expect(saved.map((r) => r.keys)).toEqual([{ "5": "#ffb000" }, { "5": "#2f80ff" }, { "5": "#a855f7" }, { "0": "#ff3b30" }]);
    expect(saved[1].name).toBe("Agent waiting for you");
    await p.page.getByRole("button", { name: "+ Custom rule" }).click();
    await expect(text(p.page.getByTestId("rule-editor").getByTestId("rule-sentence"))).resolves.toBe("When agent.waiting from this computer, flash 0 keys.");
  });

  it("saving with only Done ticked removes the working and waiting rules", async () => {
    const alerts = [rule("agent-working", { keys: { "7": "#ffb000" } }), rule("agent-waiting", { keys: { "7": "#2f80ff" } }), rule("mine")];
    p = await open({ clock: true, hash: "#/agents", model: model([agent("claude", "Claude Code")], alerts) });
    await pastLoading(p);
    expect(await p.page.getByTestId("agent-key").locator("[aria-pressed=true]").getAttribute("title")).toBe("LED 7");
    const tick = (name: string) => p.page.getByRole("group", { name }).getByRole("checkbox");
    expect([await tick("Working").isChecked(), await tick("Waiting for you").isChecked(), await tick("Done").isChecked()]).toEqual([true, true, false]);
    await tick("Working").uncheck();
    await tick("Waiting for you").uncheck();
    expect(await p.page.getByRole("button", { name: "Update the rules" }).isDisabled()).toBe(true);
    await tick("Done").check();
    await p.page.getByRole("button", { name: "Update the rules" }).click();
    await p.page.clock.runFor(500);
    const saved = await p.fake<{ id: string; keys: object }[]>(`f.model.Settings.alerts`);
    expect(saved.map((r) => r.id)).toEqual(["agent-done", "mine"]);
    expect(saved[0].keys).toEqual({ "7": "#00e676" });
  });
});
