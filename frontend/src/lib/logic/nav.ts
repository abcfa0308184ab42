// The window's pages, the places the user goes, the history of places, the address routes read at
// start and the header's title.

export const pages = [
  { id: "equaliser", title: "Equaliser", group: "Lighting" },
  { id: "ambient", title: "Ambient", group: "Lighting" },
  { id: "focus", title: "Focus and timers", group: "Lighting" },
  { id: "system", title: "System", group: "Lighting" },
  { id: "typing", title: "Typing", group: "Lighting" },
  { id: "alerts", title: "Alerts", group: "Alerts" },
  { id: "connections", title: "Connections", group: "Developer" },
  { id: "agents", title: "Coding agents", group: "Developer" },
  { id: "events", title: "Event log", group: "Developer" },
  { id: "market", title: "Marketplace", group: "" },
  { id: "devices", title: "Devices", group: "" },
  { id: "app", title: "Settings", group: "" },
] as const;

export type PageId = (typeof pages)[number]["id"];
export type Source = "cli" | "github" | "forgejo" | "webhook";

export interface Place {
  page: PageId;
  source?: Source;
}

export const pageTitle = (id: PageId): string => pages.find((p) => p.id === id)?.title ?? id;
export const pageOrder = (id: PageId): number => pages.findIndex((p) => p.id === id);
export const isDeveloperPage = (id: PageId): boolean => pages.find((p) => p.id === id)?.group === "Developer";

export const samePlace = (a: Place, b: Place): boolean => a.page === b.page && a.source === b.source;

export const historyLimit = 50;

export interface Places {
  back: Place[]; // oldest first
  current: Place;
  forward: Place[]; // nearest first
}

export const startPlaces = (current: Place): Places => ({ back: [], current, forward: [] });

// Going to a new place; the same place gives the same history (the caller only closes the editor).
export function go(h: Places, to: Place): Places {
  if (samePlace(h.current, to)) return h;
  const last = h.back.at(-1);
  const back = last && samePlace(last, h.current) ? [...h.back] : [...h.back, h.current];
  return { back: back.slice(-historyLimit), current: to, forward: [] };
}

export function back(h: Places): Places | null {
  const to = h.back.at(-1);
  if (!to) return null;
  return { back: h.back.slice(0, -1), current: to, forward: [h.current, ...h.forward] };
}

export function forward(h: Places): Places | null {
  const [to, ...rest] = h.forward;
  if (!to) return null;
  return { back: [...h.back, h.current].slice(-historyLimit), current: to, forward: rest };
}

// Which way a page change slides: +1 down the sidebar, -1 up, 0 on the same page.
export const direction = (from: PageId, to: PageId): number => Math.sign(pageOrder(to) - pageOrder(from));

export interface Route {
  place: Place;
  newRule?: boolean;
  findKeys?: boolean;
}

const plainRoutes = ["devices", "alerts", "system", "focus", "typing", "market", "ambient", "agents", "events", "connections"];
const sources = ["cli", "github", "forgejo", "webhook"];

// The place an address fragment opens.
export function parseRoute(hash: string): Route {
  const path = hash.replace(/^#\/?/, "");
  if (path === "app-settings") return { place: { page: "app" } };
  if (path === "alerts/new") return { place: { page: "alerts" }, newRule: true };
  if (path === "find-keys") return { place: { page: "equaliser" }, findKeys: true };
  if (plainRoutes.includes(path)) return { place: { page: path as PageId } };
  const m = /^connections\/(\w+)$/.exec(path);
  if (m && sources.includes(m[1])) return { place: { page: "connections", source: m[1] as Source } };
  return { place: { page: "equaliser" } };
}

// The address fragment that opens a place again: the page keeps it in its address, so the window
// can make the page anew where it was.
export function routeOf(place: Place): string {
  if (place.page === "equaliser") return "#/";
  if (place.page === "app") return "#/app-settings";
  if (place.page === "connections" && place.source) return `#/connections/${place.source}`;
  return `#/${place.page}`;
}

const sourceNames: Record<string, string> = { github: "GitHub", forgejo: "Codeberg" };

export interface Editing {
  isNew: boolean;
  name: string;
  event: string;
}

export function headerTitle(place: Place, editing?: Editing): string {
  if (editing) return editing.isNew ? "New rule" : editing.name || editing.event;
  if (place.page === "connections" && place.source) {
    if (place.source === "cli") return "This computer";
    if (place.source === "webhook") return "Connect any webhook";
    return `Connect ${sourceNames[place.source]}`;
  }
  return pageTitle(place.page);
}

// The place actually shown: Developer pages give way to Alerts while the flag is off.
export const shownPlace = (place: Place, developer: boolean): Place =>
  !developer && isDeveloperPage(place.page) ? { page: "alerts" } : place;

export interface SidebarInput {
  current: PageId;
  hide: readonly string[];
  developer: boolean;
  typingKeyboard: boolean; // a ZSA board, or no keyboard at all
  plays: string;
}

// The sidebar's items in order.
export function sidebarItems(s: SidebarInput): PageId[] {
  return pages
    .filter(({ id, group }) => {
      if (id === s.current) return true;
      if (s.hide.includes(id)) return false;
      if (group === "Developer" && !s.developer) return false;
      if (id === "typing") return s.typingKeyboard || s.plays === "typing";
      return true;
    })
    .map((p) => p.id);
}

export type NavKey = "back" | "forward" | "fold" | null;

export interface KeyInput {
  key: string;
  altKey: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  typing: boolean; // the focus is in a text field, text area, list or editable element
}

// What a key press does to the navigation.
export function navKey(k: KeyInput): NavKey {
  if (k.key === "\\" && (k.ctrlKey || k.metaKey)) return "fold";
  if (k.typing) return null;
  if ((k.altKey && k.key === "ArrowLeft") || (k.metaKey && k.key === "[")) return "back";
  if ((k.altKey && k.key === "ArrowRight") || (k.metaKey && k.key === "]")) return "forward";
  return null;
}
