// Places, history, routes, titles and the sidebar's items.
import { describe, expect, it } from "vitest";
import { back, direction, forward, go, headerTitle, historyLimit, navKey, pages, parseRoute, routeOf, shownPlace, sidebarItems, startPlaces, type PageId } from "../lib/logic/nav.ts";

describe("routes", () => {
  it.each([
    ["#/app-settings", { place: { page: "app" } }],
    ["#/devices", { place: { page: "devices" } }],
    ["#/events", { place: { page: "events" } }],
    ["#/alerts/new", { place: { page: "alerts" }, newRule: true }],
    ["#/connections/github", { place: { page: "connections", source: "github" } }],
    ["#/connections/webhook", { place: { page: "connections", source: "webhook" } }],
    ["#/connections/gitlab", { place: { page: "equaliser" } }],
    ["#/find-keys", { place: { page: "equaliser" }, findKeys: true }],
    ["#/app", { place: { page: "equaliser" } }],
    ["", { place: { page: "equaliser" } }],
    ["#/../../etc", { place: { page: "equaliser" } }],
  ])("%s", (hash, want) => expect(parseRoute(hash)).toEqual(want));

  // The address a page keeps opens the same place again, for every page and every source.
  const places = [
    ...pages.map((p) => ({ page: p.id })),
    ...(["cli", "github", "forgejo", "webhook"] as const).map((source) => ({ page: "connections" as const, source })),
  ];
  it.each(places)("$page $source opens again from its address", (place) => expect(parseRoute(routeOf(place))).toEqual({ place }));
});

describe("header title", () => {
  it.each([
    [{ page: "connections", source: "github" }, undefined, "Connect GitHub"],
    [{ page: "connections", source: "forgejo" }, undefined, "Connect Codeberg"],
    [{ page: "connections", source: "cli" }, undefined, "This computer"],
    [{ page: "connections", source: "webhook" }, undefined, "Connect any webhook"],
    [{ page: "focus" }, undefined, "Focus and timers"],
    [{ page: "alerts" }, { isNew: true, name: "x", event: "e" }, "New rule"],
    [{ page: "alerts" }, { isNew: false, name: "", event: "agent.done" }, "agent.done"],
    [{ page: "alerts" }, { isNew: false, name: "Builds", event: "agent.done" }, "Builds"],
  ] as const)("%j %j", (place, editing, want) => expect(headerTitle(place, editing)).toBe(want));
});

describe("history", () => {
  it("goes, backs and forwards, emptying forward on a new place", () => {
    let h = startPlaces({ page: "equaliser" });
    h = go(h, { page: "ambient" });
    h = go(h, { page: "alerts" });
    h = back(h)!;
    expect(h.current.page).toBe("ambient");
    expect(h.forward.map((p) => p.page)).toEqual(["alerts"]);
    h = forward(h)!;
    expect(h.current.page).toBe("alerts");
    h = back(h)!;
    h = go(h, { page: "devices" });
    expect(h.forward).toEqual([]);
    expect(h.back.map((p) => p.page)).toEqual(["equaliser", "ambient"]);
  });

  it("leaves the history alone when going to the current place", () => {
    const h = go(startPlaces({ page: "equaliser" }), { page: "ambient" });
    expect(go(h, { page: "ambient" })).toBe(h);
    expect(back(startPlaces({ page: "equaliser" }))).toBeNull();
    expect(forward(h)).toBeNull();
  });

  it("keeps the newest 50 earlier places", () => {
    const ids: PageId[] = ["equaliser", "ambient", "focus"];
    let h = startPlaces({ page: "app" });
    for (let i = 0; i < 60; i++) h = go(h, { page: ids[i % 3] });
    expect(h.back).toHaveLength(historyLimit);
    let steps = 0;
    for (let b = back(h); b; b = back(b)) steps++;
    expect(steps).toBe(historyLimit);
  });
});

describe("sidebar", () => {
  const base = { current: "equaliser" as PageId, hide: [], developer: false, typingKeyboard: false, plays: "music" };
  it.each([
    { name: "plain", in: {}, want: ["equaliser", "ambient", "focus", "system", "alerts", "market", "devices", "app"] },
    { name: "developer", in: { developer: true }, want: ["equaliser", "ambient", "focus", "system", "alerts", "connections", "agents", "events", "market", "devices", "app"] },
    { name: "typing on a ZSA board", in: { typingKeyboard: true }, want: ["equaliser", "ambient", "focus", "system", "typing", "alerts", "market", "devices", "app"] },
    { name: "typing while it plays", in: { plays: "typing" }, want: ["equaliser", "ambient", "focus", "system", "typing", "alerts", "market", "devices", "app"] },
    { name: "hidden items, but not the current page", in: { hide: ["ambient", "equaliser", "alerts"] }, want: ["equaliser", "focus", "system", "market", "devices", "app"] },
    { name: "typing page shown while on it", in: { current: "typing" as PageId }, want: ["equaliser", "ambient", "focus", "system", "typing", "alerts", "market", "devices", "app"] },
  ])("$name", ({ in: over, want }) => expect(sidebarItems({ ...base, ...over })).toEqual(want));

  it("replaces a Developer page by Alerts while the flag is off", () => {
    expect(shownPlace({ page: "events" }, false)).toEqual({ page: "alerts" });
    expect(shownPlace({ page: "events" }, true)).toEqual({ page: "events" });
    expect(shownPlace({ page: "devices" }, false)).toEqual({ page: "devices" });
  });

  it("slides along the sidebar order", () => {
    expect(direction("equaliser", "app")).toBe(1);
    expect(direction("app", "alerts")).toBe(-1);
    expect(direction("alerts", "alerts")).toBe(0);
  });
});

describe("keys", () => {
  const k = { altKey: false, metaKey: false, ctrlKey: false, typing: false };
  it.each([
    [{ ...k, key: "ArrowLeft", altKey: true }, "back"],
    [{ ...k, key: "ArrowRight", altKey: true }, "forward"],
    [{ ...k, key: "[", metaKey: true }, "back"],
    [{ ...k, key: "]", metaKey: true }, "forward"],
    [{ ...k, key: "ArrowLeft", altKey: true, typing: true }, null],
    [{ ...k, key: "\\", ctrlKey: true }, "fold"],
    [{ ...k, key: "\\", ctrlKey: true, typing: true }, "fold"],
    [{ ...k, key: "ArrowLeft" }, null],
  ])("%j", (input, want) => expect(navKey(input)).toBe(want));
});
