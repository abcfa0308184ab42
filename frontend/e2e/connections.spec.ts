// The Connections page in Chromium against the fake service: the overview and command line, a
// provider's steps and quick setup, and the any-webhook view. Screenshots under test-results/screens.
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

const dev = (over: object = {}) => ({ Settings: { ...defaultSettings(), developer: true, ...over } });
const svc = (kind: string, over: object = {}) => ({ id: `${kind}-1`, kind, url: `https://relay.example/h/${kind}1`, secret: "s3cret-value", added: "2026-12-17T08:00:00+11:00", state: "connected", requireSecret: false, ...over });
const rule = (id: string, over: object = {}) => ({ id, name: id, on: true, source: "cli", event: "x", keys: { "0": "#ff3b30" }, effect: "flash", ...over });

describe("overview", () => {
  it("lists this computer, connected services with their rules, and the ones to connect", async () => {
    const pinged = svc("github", { pinged: "2026-12-17T08:59:00+11:00" });
    p = await open({ clock: true, hash: "#/connections", model: { ...dev({ alerts: [rule("a", { source: "github" }), rule("b", { source: "github" })] }), Services: [pinged] } });
    await pastLoading(p);
    const sources = p.page.getByTestId("sources");
    await expect(text(sources.locator("[data-kind=github]"))).resolves.toBe("GH GitHub Connected · 2 rules");
    expect(await sources.locator("[data-kind=github] .dev-dot").getAttribute("class")).toContain("accent");
    await sources.getByRole("button", { name: "+ Connect Codeberg" }).waitFor();
    await sources.getByRole("button", { name: "+ Add any webhook" }).waitFor();
    expect(await sources.getByRole("button", { name: "+ Connect GitHub" }).count()).toBe(0);
    await expect(text(sources.locator("code"))).resolves.toBe("glintry-pro run -- make test");
    await p.shot("connections-overview");
    await p.page.emulateMedia({ colorScheme: "dark" });
    await p.shot("connections-overview-dark");
    await p.page.emulateMedia({ colorScheme: "light" });
    await sources.getByRole("button", { name: "Set up" }).click();
    await p.page.getByTestId("cli-view").waitFor();
    await p.page.locator("h1.title").getByText("This computer").waitFor();
  });

  it("installs the command-line tool and shows where, then offers Remove", async () => {
    p = await open({ clock: true, hash: "#/connections", model: dev() });
    await pastLoading(p);
    const cli = p.page.getByTestId("cli-section");
    await expect(text(cli.getByTestId("cli-state"))).resolves.toBe("Adds it to /home/me/.local/bin; nothing else on your computer changes.");
    await p.fake(`f.hold("InstallCLI")`);
    await cli.getByRole("button", { name: "Install the command-line tool" }).click();
    await cli.getByRole("button", { name: "Installing…" }).waitFor();
    await p.fake(`f.release("InstallCLI")`);
    await cli.getByRole("button", { name: "Remove" }).waitFor();
    await expect(text(cli.getByTestId("cli-state"))).resolves.toBe(
      "Installed in /home/me/.local/bin. That folder isn't on your PATH yet: add it in your shell's settings, or open a new terminal on Windows.",
    );
    await cli.getByText("claude mcp add glintry -- glintry-pro mcp").waitFor();
    await p.shot("connections-cli-installed");
    await p.fake(`f.fail("RemoveCLI", "can't remove /usr/local/bin/glintry-pro: permission denied")`);
    await cli.getByRole("button", { name: "Remove" }).click();
    await cli.getByRole("alert").getByText("permission denied").waitFor();
    await cli.getByRole("button", { name: "Remove" }).waitFor();
  });

  it("keeps Install disabled until the status is known", async () => {
    p = await open({ clock: true, hash: "#/connections", model: dev() });
    await p.fake(`f.hold("CLIStatus")`);
    await pastLoading(p);
    // The hold came after the first ask; go again so the page asks while held.
    await p.page.getByRole("button", { name: "Set up" }).click();
    await p.page.getByRole("button", { name: "Back", exact: true }).click();
    expect(await p.page.getByRole("button", { name: "Install the command-line tool" }).isDisabled()).toBe(true);
    await p.fake(`f.release("CLIStatus")`);
    expect(await p.page.getByRole("button", { name: "Install the command-line tool" }).isEnabled()).toBe(true);
  });
});

describe("GitHub and Codeberg", () => {
  it("makes an address, shows the secret masked, and ticks the first step", async () => {
    p = await open({ clock: true, hash: "#/connections/github", model: dev() });
    await pastLoading(p);
    await p.page.getByText("Make an address for GitHub").waitFor();
    await p.shot("connections-github-new");
    await p.fake(`(f.set("Services", [${JSON.stringify(svc("github"))}]), f.hold("AddService"))`);
    await p.page.getByRole("button", { name: "Make an address" }).click();
    await p.page.getByRole("button", { name: "Making…" }).waitFor();
    await p.fake(`f.release("AddService")`);
    expect(await p.fake(`f.named("AddService").map((c) => c.args)`)).toEqual([["github"]]);
    await p.page.getByText("glintry made a private address for you").waitFor();
    await expect(text(p.page.getByTestId("secret"))).resolves.toBe("•".repeat(24));
    await p.page.getByRole("button", { name: "Show" }).click();
    await expect(text(p.page.getByTestId("secret"))).resolves.toBe("s3cret-value");
    await p.page.getByRole("button", { name: "Hide" }).waitFor();
    await p.page.getByText("Waiting for GitHub…").waitFor();
    await p.page.getByTestId("quick-setup").waitFor();
    await p.shot("connections-github-waiting");
  });

  it("Codeberg's quick setup has no CI running, and adds the ticked starters first", async () => {
    const existing = [rule("keep")];
    p = await open({ clock: true, hash: "#/connections/forgejo", model: { ...dev({ alerts: existing }), Services: [svc("forgejo", { pinged: "2026-12-17T08:41:00+11:00" })] } });
    await pastLoading(p);
    await p.page.getByText("Codeberg is connected").waitFor();
    await expect(text(p.page.getByText("A delivery arrived"))).resolves.toBe("A delivery arrived 20 min ago. Choose what lights up below.");
    const quick = p.page.getByTestId("quick-setup");
    expect(await quick.locator("[data-event='ci.running']").count()).toBe(0);
    await expect(text(quick.locator("[data-event='ci.failed'] .summary"))).resolves.toBe("Escape red, hold until workflow passed or 1 h");
    // Suggested: CI failed, Review requested, Pull request merged.
    await expect(text(quick.getByTestId("count"))).resolves.toBe("3 new rules on main");
    await quick.locator("[data-event='push']").getByRole("button", { name: "Change" }).click();
    await quick.getByRole("button", { name: "Pink" }).click();
    await expect(text(quick.locator("[data-event='push'] .summary"))).resolves.toBe("Top row pink, wave");
    await expect(text(quick.getByTestId("count"))).resolves.toBe("4 new rules on main");
    await p.shot("connections-forgejo-quick");
    await p.page.emulateMedia({ colorScheme: "dark" });
    await p.shot("connections-forgejo-quick-dark");
    await p.page.emulateMedia({ colorScheme: "light" });
    await quick.getByRole("button", { name: "Add 4 rules" }).click();
    await p.page.clock.runFor(500);
    const saved = await p.fake<{ id: string; event: string; source: string; branch: string; clearOn?: string; keys: Record<string, string> }[]>(`f.model.Settings.alerts`);
    expect(saved.map((r) => r.event)).toEqual(["ci.failed", "pull_request.review_requested", "pull_request.merged", "push", "x"]);
    expect(saved[0]).toMatchObject({ source: "forgejo", branch: "main", clearOn: "ci.passed", keys: { "0": "#ff3b30" } });
    expect(Object.values(saved[3].keys)).toEqual(Array(23).fill("#ff3df2"));
    // Added starters show "Added" and a locked tick.
    await expect(text(quick.getByTestId("count"))).resolves.toBe("Nothing ticked");
    expect(await quick.locator("[data-event='push']").getByRole("checkbox").isDisabled()).toBe(true);
    await quick.locator("[data-event='push']").getByRole("button", { name: "Added" }).waitFor();
  });

  it("refuses a quick setup past 50 rules with the shell's message", async () => {
    const many = Array.from({ length: 48 }, (_, i) => rule(`r${i}`));
    p = await open({ clock: true, hash: "#/connections/github", model: { ...dev({ alerts: many }), Services: [svc("github")] } });
    await pastLoading(p);
    await p.page.getByTestId("quick-setup").getByRole("button", { name: /^Add \d+ rules$/ }).click();
    await p.page.getByTestId("status").getByText("That's more than 50 rules; there's room for 2 more.").waitFor();
    await p.page.clock.runFor(500);
    expect(await p.fake(`f.named("SaveChanges").length`)).toBe(0);
  });

  it("adds for the other provider too, skipping its missing events, and removes with a confirmation", async () => {
    p = await open({ clock: true, hash: "#/connections/github", model: { ...dev(), Services: [svc("github"), svc("forgejo")] } });
    await pastLoading(p);
    const quick = p.page.getByTestId("quick-setup");
    await quick.getByRole("checkbox", { name: "Also for Codeberg" }).check();
    // 4 suggested for GitHub; Codeberg has no CI running.
    await quick.getByRole("button", { name: "Add 7 rules" }).click();
    await p.page.clock.runFor(500);
    const saved = await p.fake<{ source: string; event: string; clearOn?: string }[]>(`f.model.Settings.alerts`);
    expect(saved.filter((r) => r.source === "forgejo").map((r) => r.event)).toEqual(["ci.failed", "pull_request.review_requested", "pull_request.merged"]);
    expect(saved.find((r) => r.source === "forgejo" && r.event === "ci.failed")?.clearOn).toBe("ci.passed");
    await p.page.getByRole("button", { name: "Remove GitHub" }).click();
    await p.page.getByText("The address stops working; GitHub's webhook then fails until you delete it there.").waitFor();
    await p.page.getByRole("button", { name: "Keep it" }).click();
    expect(await p.fake(`f.named("RemoveService").length`)).toBe(0);
    await p.page.getByRole("button", { name: "Remove GitHub" }).click();
    await p.fake(`f.set("Services", [${JSON.stringify(svc("forgejo"))}])`);
    await p.page.getByRole("alertdialog").getByRole("button", { name: "Remove GitHub" }).click();
    await p.page.getByTestId("sources").waitFor();
    expect(await p.fake(`f.named("RemoveService").map((c) => c.args)`)).toEqual([["github-1"]]);
    await p.page.getByRole("button", { name: "+ Connect GitHub" }).waitFor();
  });

  it("follows the service's state on its connection line", async () => {
    p = await open({ clock: true, hash: "#/connections/github", model: { ...dev(), Services: [svc("github", { state: "connecting" })] } });
    await pastLoading(p);
    const line = p.page.getByTestId("conn-line");
    await expect(text(line)).resolves.toBe("Connecting to the relay…");
    const states = [
      { state: "gone", want: "The relay no longer knows this address. Remove it and make a new one." },
      { state: "offline", error: "dial tcp: refused", want: "Can't reach the relay; trying again. dial tcp: refused" },
    ];
    for (const { state, error, want } of states) {
      await p.fake(`f.emit("services", [${JSON.stringify(svc("github", { state, ...(error ? { error } : {}) }))}])`);
      await line.getByText(want).waitFor();
    }
    await p.fake(`f.emit("services", [${JSON.stringify(svc("github"))}])`);
    await line.waitFor({ state: "detached" });
  });
});

describe("any webhook", () => {
  it("builds the address and samples from a valid event name, and requires the secret", async () => {
    const recent = [
      { source: "webhook", name: "doorbell", rules: [], at: "2026-12-17T08:58:00+11:00" },
      { source: "cli", name: "build.failed", rules: [], at: "2026-12-17T08:57:00+11:00" },
    ];
    p = await open({ clock: true, hash: "#/connections/webhook", model: { ...dev(), Services: [svc("webhook")], Recent: recent } });
    await pastLoading(p);
    const view = p.page.getByTestId("webhook-view");
    await expect(text(view.getByTestId("address"))).resolves.toBe("https://relay.example/h/webhook1/deploy.done");
    expect(await p.fake(`f.named("Recent").length`)).toBe(1);
    await expect(view.getByTestId("received").allTextContents()).resolves.toEqual(["doorbell 3 min"]);
    const name = view.getByLabel("Event name");
    await name.fill("Deploy Done");
    expect(await name.getAttribute("aria-invalid")).toBe("true");
    await expect(text(view.getByTestId("address"))).resolves.toBe("https://relay.example/h/webhook1/deploy.done");
    await name.fill("backup.failed");
    expect(await name.getAttribute("aria-invalid")).toBe("false");
    await expect(text(view.getByTestId("sample"))).resolves.toBe("curl -X POST https://relay.example/h/webhook1/backup.failed");
    await view.getByRole("tab", { name: "Home Assistant" }).click();
    await view.getByTestId("sample").getByText("glintry_backup_failed:", { exact: false }).waitFor();
    await p.fake(`f.emit("alerted", { source: "webhook", name: "backup.failed", rules: [], at: "2026-12-17T09:01:00+11:00" })`);
    await view.getByTestId("received").first().getByText("backup.failed").waitFor();
    await expect(view.getByTestId("received").allTextContents()).resolves.toEqual(["backup.failed now", "doorbell 3 min"]);
    await p.shot("connections-webhook");
    await p.page.emulateMedia({ colorScheme: "dark" });
    await p.shot("connections-webhook-dark");
    await p.page.emulateMedia({ colorScheme: "light" });

    await p.fake(`f.set("Services", [${JSON.stringify(svc("webhook", { requireSecret: true }))}])`);
    await view.getByRole("switch", { name: "Require the secret" }).click();
    expect(await p.fake(`f.named("RequireSecret").map((c) => c.args)`)).toEqual([["webhook-1", true]]);
    await expect(text(view.getByTestId("secret"))).resolves.toBe("•".repeat(24));
    await view.getByTestId("sample").getByText("authorization: !secret glintry_bearer", { exact: false }).waitFor();

    await p.fake(`f.fail("TestService", "the relay said no")`);
    await view.getByRole("button", { name: "Send a test" }).click();
    await view.getByRole("alert").getByText("the relay said no").waitFor();

    await view.getByRole("button", { name: "Add a rule for backup.failed" }).click();
    await expect(text(p.page.getByTestId("rule-editor").getByTestId("rule-sentence"))).resolves.toBe("When backup.failed from a webhook, wave 138 keys green.");
  });
});
