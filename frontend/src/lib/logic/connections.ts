// The Connections page's words and rules: providers, service states, quick-setup starters, the
// commands that send events, repositories, own rules and the any-webhook samples.
import type { Layout, Received, Rule } from "../api.ts";
import type { ServiceStatus } from "../wire.ts";
import { catalogue, colourOf, effectName, gridLEDs, newId, paint, rowLEDs, untilText, type AlertRule, type Grid } from "./vocab.ts";

// The keys a starter paints: Escape (the top row's first LED), the top row, the top-right key (the
// top row's last LED) or every key.
export type KeyGroup = "esc" | "top-row" | "top-right" | "all";

export const keyGroupWords: Record<KeyGroup, string> = { esc: "Escape", "top-row": "Top row", "top-right": "Top-right key", all: "Every key" };

export function groupLEDs(g: Grid | undefined, group: KeyGroup): number[] {
  if (!g?.cols) return [];
  const top = rowLEDs(g, 0);
  if (group === "esc") return top.slice(0, 1);
  if (group === "top-right") return top.slice(-1);
  if (group === "top-row") return top;
  return gridLEDs(g);
}

const inCatalogue = (source: string, event: string): boolean => !!catalogue(source)?.some(([e]) => e === event);

export type { ServiceStatus };

export type Kind = ServiceStatus["kind"];

export interface Provider {
  kind: Kind;
  name: string;
  mark: string;
  where: string;
  events: string[];
  testNote: string;
  note?: string;
}

export const providers: Provider[] = [
  {
    kind: "github",
    name: "GitHub",
    mark: "GH",
    where:
      "In a repository or organisation: Settings, Webhooks, Add webhook. Paste the address as the Payload URL and the secret as the Secret, set Content type to application/json, and pick these events:",
    events: ["Pull requests", "Pull request reviews", "Workflow runs", "Releases", "Pushes", "Issues"],
    testNote: "GitHub sends a test delivery when you save the webhook; this step ticks itself when it arrives.",
  },
  {
    kind: "forgejo",
    name: "Codeberg",
    mark: "CB",
    where:
      "On Codeberg, or any Forgejo server, in a repository, organisation or your user settings: Webhooks, Add webhook, Forgejo. Paste the address as the Target URL and the secret as the Secret, keep POST and application/json, and under Custom events tick:",
    events: ["Push", "Pull request", "Pull request reviewed", "Release", "Issues", "Action run failure", "Action run success", "Action run recover"],
    testNote:
      "On a repository's webhook, press Test delivery at the foot of its page. User and organisation webhooks have no test, so push or open an issue instead; this step ticks itself when anything arrives.",
    note: "On your own Forgejo server, action runs need Forgejo 12 or later. Finished runs only are sent, so there's no Workflow running from Codeberg.",
  },
  { kind: "webhook", name: "Any webhook", mark: "{}", where: "", events: [], testNote: "" },
];

export const provider = (kind: string): Provider => providers.find((p) => p.kind === kind) ?? providers[2];

export function stateDot(s: ServiceStatus): "accent" | "danger" | "warn" {
  if (s.state === "gone") return "danger";
  return s.state === "connected" && s.pinged ? "accent" : "warn";
}

export const countRules = (n: number): string => (n === 0 ? "no rules yet" : `${n} ${n === 1 ? "rule" : "rules"}`);

export interface Starter {
  group: string;
  event: string;
  name: string;
  keys: KeyGroup;
  colour: string; // a named colour's name
  effect: string;
  clearOn?: string;
  seconds?: number;
  suggested: boolean;
}

const s = (group: string, event: string, name: string, keys: KeyGroup, colour: string, effect: string, clearOn = "", seconds = 0, suggested = false): Starter => ({
  group,
  event,
  name,
  keys,
  colour,
  effect,
  ...(clearOn ? { clearOn } : {}),
  ...(seconds ? { seconds } : {}),
  suggested,
});

const remoteStarters: Starter[] = [
  s("CI", "ci.failed", "CI failed", "esc", "Red", "hold", "ci.passed", 3600, true),
  s("CI", "ci.running", "CI running", "top-row", "Amber", "chase", "ci.passed ci.failed", 900, true),
  s("CI", "ci.passed", "CI passed", "all", "Green", "wave"),
  s("Pull requests", "pull_request.review_requested", "Review requested", "top-right", "Blue", "breathe", "review.approved review.changes_requested pull_request.merged pull_request.closed", 3600, true),
  s("Pull requests", "pull_request.merged", "Pull request merged", "all", "Purple", "sparkle", "", 0, true),
  s("Pull requests", "pull_request.opened", "Pull request opened", "top-right", "White", "flash"),
  s("Pull requests", "pull_request.closed", "Closed without merging", "top-right", "Red", "flash"),
  s("Reviews", "review.changes_requested", "Changes requested", "top-right", "Amber", "hold", "review.approved pull_request.merged pull_request.closed", 3600),
  s("Reviews", "review.approved", "Review approved", "top-right", "Green", "pulse"),
  s("Other", "push", "Push", "top-row", "Cyan", "wave"),
  s("Other", "release.published", "Release published", "all", "Pink", "sparkle"),
  s("Other", "issue.opened", "Issue opened", "top-right", "White", "flash"),
];

const cliStarters: Starter[] = [
  s("Builds and tests", "build.failed", "Build failed", "esc", "Red", "hold", "build.passed", 1800, true),
  s("Builds and tests", "build.running", "Building", "top-row", "Amber", "chase", "build.passed build.failed", 900, true),
  s("Builds and tests", "build.passed", "Build passed", "all", "Green", "wave"),
  s("Builds and tests", "test.failed", "Tests failed", "esc", "Red", "hold", "test.passed", 1800),
  s("Deploys", "deploy.failed", "Deploy failed", "esc", "Red", "hold", "deploy.done"),
  s("Deploys", "deploy.done", "Deployed", "all", "Green", "wave"),
];

// A starter kept to a catalogue: left out when its event isn't there, its clearing events filtered.
export function forCatalogue(st: Starter, source: string): Starter | undefined {
  if (!catalogue(source)) return st;
  if (!inCatalogue(source, st.event)) return undefined;
  const clearOn = (st.clearOn ?? "").split(" ").filter((e) => e && inCatalogue(source, e)).join(" ");
  const { clearOn: _, ...rest } = st;
  return clearOn ? { ...rest, clearOn } : rest;
}

export function startersFor(source: string): Starter[] {
  if (source === "cli") return cliStarters;
  if (source === "webhook") return [];
  return remoteStarters.flatMap((st) => forCatalogue(st, source) ?? []);
}

export interface Scope {
  source: string;
  repo: string;
  branch: string;
}

export function starterRule(st: Starter, scope: Scope, layout: Layout | undefined, id = newId()): AlertRule {
  return {
    id,
    name: st.name,
    on: true,
    source: scope.source,
    event: st.event,
    ...(scope.repo ? { repo: scope.repo } : {}),
    ...(scope.branch ? { branch: scope.branch } : {}),
    keys: paint(groupLEDs(layout, st.keys), colourOf(st.colour)),
    effect: st.effect,
    ...(st.clearOn ? { clearOn: st.clearOn } : {}),
    ...(st.seconds ? { seconds: st.seconds } : {}),
  };
}

const same = (a: unknown, b: unknown) => String(a ?? "").toLowerCase() === String(b ?? "").toLowerCase();

// The rule that makes a starter already added in this scope, if any.
export const addedRule = <R extends Rule>(st: Starter, scope: Scope, rules: readonly R[]): R | undefined =>
  rules.find((r) => r.source === scope.source && same(r.event, st.event) && same(r.repo, scope.repo) && (r.branch ?? "") === scope.branch);

export function starterSummary(st: Starter, source: string): string {
  const until = untilText({ id: "", name: "", on: true, source, event: st.event, keys: {}, effect: st.effect, clearOn: st.clearOn, seconds: st.seconds });
  return `${keyGroupWords[st.keys]} ${st.colour.toLowerCase()}, ${effectName(st.effect).toLowerCase()}${until ? ` ${until}` : ""}`;
}

// The repositories known for a source: from the history's events, then the rules, each once.
export function repositories(events: readonly Received[], rules: readonly Rule[], source: string): { repo: string; rules: number }[] {
  const out: { repo: string; rules: number }[] = [];
  const names = [...events.filter((e) => e.source === source).map((e) => e.repo), ...rules.filter((r) => r.source === source).map((r) => r.repo)];
  for (const n of names) {
    if (!n || out.some((o) => same(o.repo, n))) continue;
    out.push({ repo: n, rules: rules.filter((r) => r.source === source && same(r.repo, n)).length });
  }
  return out;
}

// The user's own rules of a scope: not agent rules, and not standing in for a starter.
export const ownRules = <R extends Rule>(rules: readonly R[], scope: Scope, starters: readonly Starter[]): R[] =>
  rules.filter(
    (r) =>
      r.source === scope.source &&
      same(r.repo, scope.repo) &&
      !r.id.startsWith("agent-") &&
      !starters.some((st) => st.event === r.event && (r.branch ?? "") === scope.branch),
  );

export const webhookEventPattern = /^[a-z0-9][a-z0-9._-]{0,63}$/;
export const defaultWebhookEvent = "deploy.done";
export const webhookEvent = (name: string): string => (webhookEventPattern.test(name) ? name : defaultWebhookEvent);

export const maskedSecret = "•".repeat(24);

export type SampleTab = "curl" | "Home Assistant" | "Uptime Kuma" | "GitHub Actions";
export const sampleTabs: SampleTab[] = ["curl", "Home Assistant", "Uptime Kuma", "GitHub Actions"];

export function sample(tab: SampleTab, url: string, event: string, secret: boolean): string {
  const target = `${url}/${event}`;
  switch (tab) {
    case "curl":
      return [`curl -X POST ${target}${secret ? " \\" : ""}`, ...(secret ? ['  -H "Authorization: Bearer $GLINTRY_SECRET"'] : [])].join("\n");
    case "Home Assistant":
      return [
        "# configuration.yaml",
        "rest_command:",
        `  glintry_${event.replace(/[^a-z0-9]/g, "_")}:`,
        `    url: "${target}"`,
        "    method: post",
        ...(secret ? ["    headers:", '      authorization: !secret glintry_bearer'] : []),
        "# Call it from an automation's actions.",
      ].join("\n");
    case "Uptime Kuma":
      return [
        "Notification type: Webhook",
        `Post URL: ${url}/site.changed`,
        "Request body: preset application/json",
        ...(secret ? ['Additional headers: {"Authorization": "Bearer <your secret>"}'] : []),
        "# The monitor posts when it goes down and when it is back up.",
      ].join("\n");
    case "GitHub Actions":
      return [
        "- name: Tell my keyboard",
        "  if: always()",
        `  run: curl -X POST ${url}/deploy.\${{ job.status }}${secret ? ' -H "Authorization: Bearer ${{ secrets.GLINTRY_SECRET }}"' : ""}`,
      ].join("\n");
  }
}

const minute = 60_000;

// When a delivery arrived, on a provider's set-up view.
export function deliveryAge(at: string, now: number): string {
  const t = Date.parse(at);
  const ago = now - t;
  if (ago < minute) return "a moment ago";
  if (ago < 60 * minute) return `${Math.round(ago / minute)} min ago`;
  return new Date(t).toLocaleString("en-AU", { dateStyle: "medium", timeStyle: "short" });
}

// A received webhook event's age.
export function shortAge(at: string, now: number): string {
  const t = Date.parse(at);
  const ago = now - t;
  if (ago < minute) return "now";
  if (ago < 60 * minute) return `${Math.round(ago / minute)} min`;
  if (ago < 24 * 60 * minute) return `${Math.round(ago / (60 * minute))} h`;
  return new Date(t).toLocaleDateString("en-AU");
}
