// The ideas form: when similar ideas are looked up, status labels, the often choice and the idea
// sent.
import { describe, expect, it } from "vitest";
import * as ideas from "../lib/logic/ideas.ts";

describe("similar ideas are asked for", () => {
  it.each([
    ["", null],
    ["abc", null],
    ["  abc   ", null],
    ["abcd", "abcd"],
    ["  dark mode  ", "dark mode"],
    ["ñañá", "ñañá"],
  ])("%j → %j", (title, want) => expect(ideas.similarWords(title)).toBe(want));
});

it.each([
  ["review", "Under review"],
  ["planned", "Planned"],
  ["progress", "In progress"],
  ["shipped", "Shipped"],
  ["declined", "Not planned"],
  ["merged", "merged"],
])("status %j reads %j", (status, want) => expect(ideas.statusLabel(status)).toBe(want));

it.each([
  ["", "daily", "daily"],
  ["weekly", "daily", "daily"],
  ["daily", "daily", ""],
])("often %j, choosing %j gives %j", (current, id, want) => expect(ideas.toggleOften(current, id)).toBe(want));

it.each([
  ["a title and a problem", "Dark mode", "The light hurts", true],
  ["a blank title", "   ", "x", false],
  ["a blank problem", "Dark mode", " \n", false],
])("sending with %s: %s", (_, title, problem, want) => expect(ideas.canSendIdea(title, problem)).toBe(want));

describe("the idea sent", () => {
  const draft = { title: " Per-app colours ", problem: " One colour per app \n", answers: { 1: " Slack blue " }, often: "daily", replyTo: "", public: true };

  it("has one trimmed answer per question of the category, empty when unanswered", () => {
    const cat = { id: "lighting", name: "Lighting", for: "", questions: [{ q: "A", hint: "", long: false }, { q: "B", hint: "", long: true }, { q: "C", hint: "", long: false }] };
    expect(ideas.buildIdea(cat, draft)).toEqual({
      category: "lighting",
      title: "Per-app colours",
      problem: "One colour per app",
      answers: ["", "Slack blue", ""],
      often: "daily",
      replyTo: "",
      public: true,
    });
  });

  it("drops answers of another category's questions", () => {
    expect(ideas.buildIdea({ id: "other", name: "Other", for: "", questions: null }, draft).answers).toEqual([]);
  });
});
