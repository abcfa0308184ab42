// The problem report: the opening area, the reply-to check, when it can be sent, the composed
// text and the words for when a crash happened.
import { describe, expect, it } from "vitest";
import * as rp from "../lib/logic/report.ts";

describe("opening area", () => {
  it.each([
    [undefined, null, "keyboard"],
    [undefined, "audio", "audio"],
    ["alerts", "audio", "alerts"],
    [undefined, "gone-area", "keyboard"],
    ["nonsense", "other", "other"],
    ["crash", null, "crash"],
  ])("given %j with %j stored opens on %j", (given, stored, want) => {
    expect(rp.openingArea(given, stored)).toBe(want);
  });
});

describe("reply-to address", () => {
  it.each([
    ["a@b.c", true],
    ["  someone@example.com  ", true],
    ["first.last@mail.example.org", true],
    ["a@bc", false], // no dot after the at sign
    ["a.b@c", false],
    ["@b.c", false],
    ["a@.c", false], // nothing between the at sign and the dot
    ["a@b.c.d", true],
    ["a@b.", false],
    ["", false],
    ["   ", false],
  ])("%j is %s", (address, want) => {
    expect(rp.replyToOK(address)).toBe(want);
  });
});

describe("can send", () => {
  it.each([
    { name: "a description and an address", crash: false, description: "It flickers", replyTo: "a@b.c", want: true },
    { name: "a blank description", crash: false, description: "  \n ", replyTo: "a@b.c", want: false },
    { name: "a crash without a description", crash: true, description: "", replyTo: "a@b.c", want: true },
    { name: "a crash with an address missing its dot", crash: true, description: "x", replyTo: "a@b", want: false },
    { name: "no address", crash: false, description: "x", replyTo: "", want: false },
  ])("$name: $want", ({ want, ...o }) => {
    expect(rp.canSend(o)).toBe(want);
  });
});

describe("composed report", () => {
  it.each([
    {
      name: "with diagnostics",
      o: { area: "audio", description: "  No bars \n", replyTo: " me@x.org ", diagnostics: "glintry Pro 1.2\nlog" },
      want: "Audio and the equaliser\n\nNo bars\n\nReply to: me@x.org\n\nglintry Pro 1.2\nlog",
    },
    {
      name: "without diagnostics",
      o: { area: "crash", description: "", replyTo: "me@x.org" },
      want: "It closed unexpectedly\n\n\n\nReply to: me@x.org",
    },
  ])("$name", ({ o, want }) => {
    expect(rp.composeReport(o)).toBe(want);
  });

  it("names the area in the e-mail subject", () => {
    expect(rp.emailSubject("alerts")).toBe("glintry Pro: Alerts, webhooks and agents");
  });
});

describe("when a crash happened", () => {
  const now = new Date(2026, 11, 17, 0, 1); // Thursday, one minute past midnight
  it.each([
    ["earlier today", new Date(2026, 11, 17, 0, 0), "today at 12:00 am"],
    ["two minutes before, across midnight", new Date(2026, 11, 16, 23, 59), "yesterday at 11:59 pm"],
    ["early yesterday", new Date(2026, 11, 16, 0, 5), "yesterday at 12:05 am"],
    ["two days before", new Date(2026, 11, 15, 21, 30), "on Tuesday at 9:30 pm"],
    ["last week", new Date(2026, 11, 10, 9, 5), "on Thursday at 9:05 am"],
  ])("%s", (_, at, want) => {
    expect(rp.crashWhen(at, now, "en-AU")).toBe(want);
  });

  it("writes the time in the given locale, in lower case", () => {
    expect(rp.crashWhen(new Date(2026, 11, 17, 9, 5), new Date(2026, 11, 17, 10), "en-US")).toBe("today at 9:05 am");
    expect(rp.crashWhen(new Date(2026, 11, 17, 21, 5), new Date(2026, 11, 17, 22), "de-DE")).toBe("today at 21:05");
  });

  it("starts with the version, and leaves out a time it can't read", () => {
    const at = new Date(2026, 11, 16, 14, 0).toISOString();
    expect(rp.crashLine({ at, version: "1.4.0" }, new Date(2026, 11, 17, 8), "en-AU")).toBe(
      "glintry Pro 1.4.0 closed unexpectedly yesterday at 2:00 pm",
    );
    expect(rp.crashLine({ at: "", version: "1.4.0" }, new Date())).toBe("glintry Pro 1.4.0 closed unexpectedly");
  });
});
