// Report a problem, the crash report and Suggest a feature in Chromium against the fake service:
// what is stored, sent, copied and shown. Each state is also saved as a screenshot.
import { afterEach, describe, expect, it } from "vitest";
import { callArgs, inDialog } from "./dialogs-support.ts";
import { open, pastLoading, text, type Opened } from "./support.ts";

let p: Opened;
afterEach(async () => {
  expect(p.problems).toEqual([]);
  await p.context.close();
});

const dialog = (name: string | RegExp) => inDialog(p, name);
const args = (method: string) => callArgs(p, method);
const stored = (key: string) => p.page.evaluate((k) => localStorage.getItem(k), key);
const clipboard = () => p.page.evaluate(() => navigator.clipboard.readText());
// The text as drawn, block elements apart.
const seen = async (l: { innerText(): Promise<string> }) => (await l.innerText()).replace(/\s+/g, " ").trim();
const diagText = "glintry Pro 1.0.0\nsystem: Linux\n<token> removed";

async function openReport(): Promise<ReturnType<typeof dialog>> {
  await p.fake(`f.emit("report")`);
  const d = dialog("Report a problem");
  await d.waitFor();
  return d;
}

describe("report a problem", () => {
  it("keeps the draft and the area, checks the address, and sends with the diagnostics", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    let d = await openReport();
    await d.getByText("glintry Pro 1.0.0 on Linux").waitFor();
    await expect(seen(d.getByTestId("summary"))).resolves.toBe("glintry Pro 1.0.0 on Linux Keyboard: Test Board");
    await d.getByText("2 taken out").waitFor();
    const send = d.getByRole("button", { name: "Send report" });
    await d.getByLabel("What went wrong?").fill("  The bars freeze  ");
    await d.getByLabel("Where").selectOption("audio");
    const replyTo = d.getByLabel("Reply to");
    for (const [address, enabled] of [["me@example", false], ["@example.com", false], ["me@example.com", true]] as const) {
      await replyTo.fill(address);
      expect(await send.isEnabled(), address).toBe(enabled);
    }
    expect(await stored("report-draft")).toBe("  The bars freeze  ");
    expect(await stored("report-area")).toBe("audio");
    await p.shot("report-form");

    // Closed and opened again: the draft and the area come back, the address was never sent.
    await p.page.keyboard.press("Escape");
    await d.waitFor({ state: "detached" });
    d = await openReport();
    expect(await d.getByLabel("What went wrong?").inputValue()).toBe("  The bars freeze  ");
    expect(await d.getByLabel("Where").inputValue()).toBe("audio");
    expect(await d.getByLabel("Reply to").inputValue()).toBe("");

    await d.getByLabel("Reply to").fill(" me@example.com ");
    await d.getByRole("button", { name: "Send report" }).click();
    await d.getByTestId("sent").waitFor();
    expect(await args("SendReport")).toEqual([[{ area: "audio", message: "The bars freeze", replyTo: "me@example.com", report: diagText }]]);
    await expect(text(d.getByTestId("sent"))).resolves.toBe(
      "Sent GP-7F3A Thanks. Your report reached us. We'll endeavour to get back to you at me@example.com as soon as possible. Quote GP-7F3A if you write again about this.",
    );
    expect(await stored("report-draft")).toBe("");
    expect(await stored("report-reply-to")).toBe("me@example.com");
    await p.shot("report-sent");
    await d.getByRole("button", { name: "Done" }).click();
    await d.waitFor({ state: "detached" });
    expect(await args("ForgetCrash")).toEqual([]);
  });

  it("on a failed send puts the report on the clipboard and offers e-mail, then tries again", async () => {
    p = await open({ clock: true });
    await p.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await pastLoading(p);
    await p.page.evaluate(() => localStorage.setItem("report-reply-to", "me@example.com"));
    const d = await openReport();
    await d.getByLabel("What went wrong?").fill("No sound");
    await d.getByRole("switch", { name: "Include diagnostics" }).click();
    await p.fake(`f.fail("SendReport", "glintry.pro didn't answer")`);
    await d.getByRole("button", { name: "Send report" }).click();
    const failed = d.getByTestId("not-sent");
    await failed.waitFor();
    await expect(text(failed)).resolves.toBe(
      "Not sent glintry.pro didn't answer Your report is on the clipboard. Paste it into an email to: support@glintry.pro Copy address",
    );
    const report = "Keyboard and connection\n\nNo sound\n\nReply to: me@example.com";
    await expect.poll(clipboard).toBe(report);
    expect(await d.getByLabel("What went wrong?").inputValue()).toBe("No sound");
    await p.shot("report-not-sent");

    await d.getByRole("button", { name: "Copy address" }).click();
    await d.getByRole("button", { name: "Copied" }).waitFor();
    await expect.poll(clipboard).toBe("support@glintry.pro");
    await p.page.clock.runFor(1500);
    await d.getByRole("button", { name: "Copy address" }).waitFor();

    await d.getByRole("button", { name: "Open in my email app" }).click();
    await expect.poll(() => args("OpenEmail")).toEqual([["glintry Pro: Keyboard and connection", report]]);
    await p.fake(`f.fail("SendReport", undefined)`);
    await d.getByRole("button", { name: "Try again" }).click();
    await d.getByTestId("sent").waitFor();
    expect((await args("SendReport"))[1]).toEqual([{ area: "keyboard", message: "No sound", replyTo: "me@example.com", report: "" }]);
  });

  it("shows exactly what is sent, and copies the report instead", async () => {
    p = await open({ clock: true });
    await p.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await pastLoading(p);
    const d = await openReport();
    await d.getByRole("button", { name: "See exactly what's sent" }).click();
    const view = dialog("What's sent");
    await expect(text(view.getByTestId("diagnostics-text"))).resolves.toBe(diagText.replaceAll("\n", " "));
    await p.shot("report-diagnostics");
    await view.getByRole("button", { name: "Back to the report" }).click();
    await d.getByLabel("What went wrong?").fill("Flicker");
    await d.getByLabel("Reply to").fill("a@b.co");
    await d.getByRole("button", { name: "Copy instead" }).click();
    await expect.poll(clipboard).toBe(`Keyboard and connection\n\nFlicker\n\nReply to: a@b.co\n\n${diagText}`);
  });
});

describe("crash report", () => {
  // A day before the stepped clock's start: "yesterday" in any time zone.
  const crash = { at: "2026-12-16T09:00:00+11:00", version: "1.3.0", error: "" };

  it("opens at start, sends without a description, and forgets the crash when closed", async () => {
    p = await open({ clock: true, model: { LastCrash: crash } });
    await pastLoading(p);
    const d = dialog("Report a crash");
    await d.waitFor();
    const said = await text(d.getByTestId("crash"));
    expect(said).toMatch(/^glintry Pro 1\.3\.0 closed unexpectedly yesterday at \d{1,2}:\d{2}( [ap]m)? /);
    expect(said).toContain("It stopped without saying why, as when the system ends it.");
    expect(await d.getByLabel("What were you doing? (optional)").getAttribute("rows")).toBe("3");
    expect(await d.getByLabel("Where").inputValue()).toBe("crash");
    await d.getByLabel("Reply to").fill("me@example.com");
    await p.shot("crash-report");
    await d.getByRole("button", { name: "Send report" }).click();
    await d.getByTestId("sent").waitFor();
    expect(await args("SendReport")).toEqual([[{ area: "crash", message: "", replyTo: "me@example.com", report: diagText }]]);
    expect(await args("ForgetCrash")).toEqual([]);
    await d.getByRole("button", { name: "Done" }).click();
    await expect.poll(() => args("ForgetCrash")).toEqual([[]]);
  });

  it("'Not now' closes it and forgets the crash; the error is shown as it came", async () => {
    p = await open({ clock: true, model: { LastCrash: { ...crash, error: "panic: index out of range" } } });
    await pastLoading(p);
    const d = dialog("Report a crash");
    await d.getByText("panic: index out of range").waitFor();
    await d.getByRole("button", { name: "Not now" }).click();
    await d.waitFor({ state: "detached" });
    await expect.poll(() => args("ForgetCrash")).toEqual([[]]);
  });
});

describe("suggest a feature", () => {
  it("looks up similar ideas 350 ms after typing, and sends the idea with its answers", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    await p.page.evaluate(() => localStorage.setItem("report-reply-to", "me@example.com"));
    await p.fake(`f.hold("IdeaForm")`);
    await p.fake(`f.emit("idea")`);
    const d = dialog("Suggest a feature");
    await d.getByText("Loading…").waitFor();
    await p.fake(`f.release("IdeaForm")`);
    const lighting = d.getByRole("button", { name: "Lighting" });
    expect(await lighting.getAttribute("aria-pressed")).toBe("true");
    expect(await lighting.getAttribute("title")).toBe("Effects, colours and modes");
    expect(await d.getByLabel("Reply to").inputValue()).toBe("me@example.com");

    const title = d.getByLabel("In a line");
    await title.fill("Per");
    await p.page.clock.runFor(400);
    expect(await args("SimilarIdeas")).toEqual([]);
    await title.fill("Per-ap");
    await p.page.clock.runFor(200);
    await title.fill("Per-app");
    await p.page.clock.runFor(349);
    expect(await args("SimilarIdeas")).toEqual([]);
    await p.page.clock.runFor(1);
    await expect.poll(() => args("SimilarIdeas")).toEqual([["Per-app"]]);
    const similar = d.getByTestId("similar");
    await similar.waitFor();
    await expect(seen(similar)).resolves.toBe(
      "Already asked? Vote for it on the board instead. " +
        "Per-app colours Lighting · 12 votes · Planned Vote " +
        "Colour per window Lighting · 3 votes · merged Vote " +
        "Per-app profiles Lighting · 30 votes · Under review Vote",
    );
    await similar.getByRole("button", { name: "Vote" }).first().click();
    await expect.poll(() => args("OpenIdeas")).toEqual([[41]]);
    await p.shot("idea-similar");

    const sendIdea = d.getByRole("button", { name: "Send idea" });
    expect(await sendIdea.isDisabled()).toBe(true);
    await d.getByLabel("What problem would it solve?").fill("One colour for every app");
    expect(await d.locator("textarea").count()).toBe(2); // the long question is a text area
    await d.getByRole("button", { name: "Something else" }).click();
    expect(await d.locator("textarea").count()).toBe(1);
    await d.getByLabel(/Anything like it you use\?/).fill("  Yes  ");
    const daily = d.getByRole("button", { name: "Every day" });
    await daily.click();
    await daily.click();
    await d.getByRole("button", { name: "Every week" }).click();
    await d.getByRole("checkbox").uncheck();
    await sendIdea.click();
    const sent = d.getByTestId("idea-sent");
    await sent.waitFor();
    expect(await args("SendIdea")).toEqual([
      [{ category: "other", title: "Per-app", problem: "One colour for every app", answers: ["Yes"], often: "weekly", replyTo: "me@example.com", public: false }],
    ]);
    await expect(text(sent)).resolves.toBe(
      "Sent Idea 77 Thanks: it reached us, and we read every one. glintry.pro has opened in your browser: sign in there to post it on the board for others to vote on.",
    );
    await p.shot("idea-sent");
    await d.getByRole("button", { name: "See the ideas board" }).click();
    await expect.poll(() => args("OpenIdeas")).toEqual([[41], [0]]);
  });

  it("says the web site is needed when the form can't be had, and shows a failed send in the form", async () => {
    p = await open({ clock: true });
    await pastLoading(p);
    await p.fake(`f.fail("IdeaForm", "glintry.pro didn't answer")`);
    await p.fake(`f.emit("idea")`);
    const d = dialog("Suggest a feature");
    await d.getByRole("alert").filter({ hasText: "glintry.pro didn't answer" }).waitFor();
    await d.getByText("Suggesting a feature needs glintry.pro. Try again when you're online.").waitFor();
    await p.page.keyboard.press("Escape");
    await d.waitFor({ state: "detached" });

    await p.fake(`(f.fail("IdeaForm", undefined), f.fail("SendIdea", "the ideas board is closed"))`);
    await p.fake(`f.emit("idea")`);
    await d.getByLabel("In a line").fill("Dim");
    await d.getByLabel("What problem would it solve?").fill("Too bright");
    await d.getByRole("button", { name: "Send idea" }).click();
    await d.getByRole("alert").filter({ hasText: "the ideas board is closed" }).waitFor();
    expect(await d.getByLabel("In a line").inputValue()).toBe("Dim");
  });
});
