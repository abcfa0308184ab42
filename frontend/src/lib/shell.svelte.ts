// The page shell's state: what the service told the page, where the user is, the edit loop, and
// the start-up calls and events that keep them current.
import { api, type Devices, type History, type Imported, type Layout, type MediaStatus,
  type Preview, type Release, type Rival, type Rule, type Settings, type Step, type TestStatus } from "./api.ts";
import { on } from "./bridge.ts";
import type { Events, Installed, ServiceStatus } from "./wire.ts";
import { EditLoop } from "./logic/edits.ts";
import * as nav from "./logic/nav.ts";
import { Latest } from "./logic/seq.ts";
import { addRules, deleteRule, ruleLimit, saveRule } from "./logic/rules.ts";
import type { AlertRule } from "./logic/vocab.ts";
import { replaceStep, viewSteps, type StepView } from "./logic/steps.ts";
import { sceneNamesOf } from "./logic/scenes.ts";
import { applyTheme } from "./logic/theme.ts";
import { readFlag, writeFlag, writeStored } from "./logic/storage.ts";
import type { Field } from "./logic/fields.ts";
import type { CrashSeen } from "../dialogs/calls.ts";
import { reveal } from "./logic/reveal.ts";

export type StatusKind = "error" | "saved";

export interface ImportNotice {
  from: string;
  notes: string[];
  before: Settings;
}

export const developerOnMessage = "Developer tools are on: an alert came in from outside System";
const stepsPollMs = 2000;

// The place shown is kept in the page's address (replaced, so history does not grow), which the
// window reads to make the page anew where it was.
function keepRoute(place: nav.Place): void {
  history.replaceState(history.state, "", nav.routeOf(place));
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The window's modal dialogs; the shell keeps at most one of each kind open.
export type Dialog =
  | { kind: "find-keys" }
  | { kind: "report"; area?: string; crash?: boolean }
  | { kind: "idea" }
  | { kind: "share"; type: "look" | "pack" | "map" | "ambient" }
  | { kind: "welcome" }
  | { kind: "licences" }
  | { kind: "scene-maker"; scene?: string }
  // The rule editor on a stored rule (`id`), a new rule made elsewhere (`rule`), or a blank one,
  // offering the "Start from" choice when `startFrom` is set.
  | { kind: "rule"; id?: string; rule?: AlertRule; startFrom?: boolean };

export class Shell {
  settings = $state<Settings>();
  schema = $state<Field[]>();
  layout = $state<Layout>();
  frame = $state.raw<Preview>();
  steps = $state<Step[]>([]);
  stepView = $state<StepView>(viewSteps([], false));
  rivals = $state<Rival[]>([]);
  media = $state<MediaStatus>();
  services = $state<ServiceStatus[]>([]);
  paused = $state(false);
  test = $state<TestStatus>({ running: false, elapsed: 0, length: 30, part: "" });
  testError = $state("");
  release = $state<Release | null>(null);
  hasTray = $state(false);
  typingKeyboard = $state(false);
  focusRuns = $state(false);
  missed = $state(0);
  version = $state("");
  sceneNames = $state<Record<string, string>>({});
  marketLooks = $state<{ name: string; colours: string[] }[]>([]);
  ambientItems = $state<Installed[]>([]);
  status = $state<{ kind: StatusKind; text: string }>();
  places = $state<nav.Places>(nav.startPlaces({ page: "equaliser" }));
  slide = $state(0);
  folded = $state(readFlag("sidebar-folded"));
  narrow = $state(false);
  imported = $state<ImportNotice>();
  lastKeyboard = $state<string>();
  crashed = $state(false);
  findKeys = $state(false);
  newRuleAsked = $state(false);
  dialogs = $state<Dialog[]>([]);
  // Goes up when a step event completes the first start: the health line then arrives with its transition.
  healthArrivals = $state(0);
  crash = $state<CrashSeen>();
  // What another page asked the Marketplace to show; the sidebar clears it.
  marketAsk = $state<{ type?: string; item?: string }>({});
  // The Equaliser form group another page asked to be chosen, with all settings shown.
  equaliserGroup = $state<string>();

  readonly edits: EditLoop<Settings>;
  private stepsSeq = new Latest();
  private poll: ReturnType<typeof setInterval> | undefined;
  private offs: (() => void)[] = [];

  constructor() {
    this.edits = new EditLoop<Settings>({
      apply: (s) => api.apply(s),
      saveChanges: (b, n) => api.saveChanges(b, n),
      applyFailed: (m) => this.fail(m),
      saved: (result, working) => {
        if (working) {
          this.settings = result;
          this.keepDeveloperRule();
        }
        this.status = { kind: "saved", text: "Saved" };
        this.refreshLayout();
      },
      saveFailed: (m) => this.fail(m),
    });
  }

  openDialog(d: Dialog): void {
    this.dialogs = [...this.dialogs.filter((x) => x.kind !== d.kind), d];
  }

  closeDialog(kind: Dialog["kind"]): void {
    const d = this.dialogs.find((x) => x.kind === kind);
    if (d?.kind === "report" && d.crash) this.forgetCrash();
    this.dialogs = this.dialogs.filter((x) => x.kind !== kind);
  }

  get place(): nav.Place {
    return this.places.current;
  }

  // A Developer page that is current while the flag is off gives way to the Alerts page.
  private keepDeveloperRule(): void {
    const shown = nav.shownPlace(this.places.current, this.settings?.developer ?? false);
    if (shown !== this.places.current) this.places = { ...this.places, current: shown };
  }

  fail(text: string): void {
    this.status = { kind: "error", text };
  }

  // The start-up calls and the events followed for the page's life; the returned function stops them.
  start(hash: string): () => void {
    const route = nav.parseRoute(hash);
    this.places = nav.startPlaces(route.place);
    keepRoute(route.place);
    this.findKeys = !!route.findKeys;
    this.newRuleAsked = !!route.newRule;
    this.follow();
    const quiet = <T>(p: Promise<T>, use: (v: T) => void) => p.then(use, () => {});
    quiet(api.ambientScenes(), (v) => (this.sceneNames = sceneNamesOf(v)));
    this.collectMarket();
    quiet(api.version(), (v) => (this.version = v));
    quiet(api.lastCrash(), (v) => this.sawCrash(v));
    quiet(api.media(), (v) => (this.media = v));
    quiet(api.services(), (v) => (this.services = v ?? []));
    quiet(api.devices(), (d: Devices) => {
      this.typingKeyboard = !d.keyboard || d.keyboard.via === "usb";
      this.rivals = d.rivals ?? [];
    });
    this.refreshSteps();
    quiet(api.history(), (h: History) => {
      const seen = h.seen ? Date.parse(h.seen) : -Infinity;
      this.missed = h.events.filter((e) => e.missed && Date.parse(e.at) > seen).length;
    });
    Promise.all([api.settings(), api.schema(), api.layout(), api.paused(), api.hasTray()]).then(
      ([s, schema, layout, paused, tray]) => {
        this.schema = schema;
        this.layout = layout;
        this.paused = paused;
        this.hasTray = tray;
        this.settings = s;
        this.edits.load(s);
        this.storeTheme(s);
        this.keepDeveloperRule();
        quiet(api.update(), (r) => (this.release = r ?? null));
      },
      (e) => this.fail(message(e)),
    );
    return () => {
      for (const off of this.offs) off();
      clearInterval(this.poll);
    };
  }

  private follow(): void {
    const o = <E extends keyof Events>(name: E, fn: (v: Events[E]) => void) => this.offs.push(on(name, fn));
    o("frame", (f: Preview) => (this.frame = f));
    o("paused", (v: boolean) => (this.paused = v));
    o("media", (v: MediaStatus) => (this.media = v));
    o("rivals", (v) => (this.rivals = v ?? []));
    o("test", (v: TestStatus) => (this.test = v));
    o("services", (v) => (this.services = v ?? []));
    o("update", (v) => (this.release = v ?? null));
    o("focus", (v) => (this.focusRuns = !!v?.phase));
    o("alerted", (v) => {
      if (v?.missed && this.place.page !== "events") this.missed++;
    });
    o("step", (s: Step) => {
      const startedBefore = this.stepView.started;
      this.setSteps(replaceStep(this.steps, s));
      if (!startedBefore && this.stepView.started) this.healthArrivals++;
      this.refreshSteps();
      this.refreshLayout();
    });
    o("settings", (s: Settings) => this.offerSettings(s));
    o("imported", (v: Imported) => this.adoptImport(v));
    o("importFailed", (v) => this.fail(String(v)));
    o("report", () => this.openDialog({ kind: "report" }));
    o("idea", () => this.openDialog({ kind: "idea" }));
  }

  private setSteps(steps: Step[]): void {
    this.steps = steps;
    this.stepView = viewSteps(steps, this.stepView.started);
    const kb = steps.find((s) => s.id === "keyboard");
    if (kb?.state === "done" && kb.detail) this.lastKeyboard = kb.detail.split(" · ")[0];
    const polling = this.stepView.starting || this.stepView.unplugged;
    if (polling && this.poll === undefined) this.poll = setInterval(() => this.refreshSteps(), stepsPollMs);
    if (!polling && this.poll !== undefined) {
      clearInterval(this.poll);
      this.poll = undefined;
    }
  }

  refreshSteps(): void {
    const n = this.stepsSeq.next();
    api.steps().then(
      (steps) => this.stepsSeq.isLatest(n) && this.setSteps(steps ?? []),
      () => {},
    );
  }

  refreshLayout(): void {
    api.layout().then(
      (l) => (this.layout = l),
      () => {},
    );
  }

  private collectMarket(): void {
    api.marketInstalled().then(
      (items) => {
        const all = items ?? [];
        this.marketLooks = all.flatMap((i) => {
          const colours = i.set?.["equaliser.colours"] ?? null;
          return i.type === "look" && Array.isArray(colours) ? [{ name: i.name, colours: colours as string[] }] : [];
        });
        this.ambientItems = all.filter((i) => i.type === "ambient");
      },
      () => {},
    );
  }

  private storeTheme(s: Settings): void {
    writeStored("theme", s.theme);
    writeStored("palette", s.palette);
    applyTheme(document.documentElement, s.theme, s.palette, matchMedia("(prefers-color-scheme: dark)").matches);
  }

  private offerSettings(s: Settings): void {
    const wasDeveloper = this.settings?.developer ?? false;
    if (this.edits.offer(s)) {
      this.settings = s;
      this.storeTheme(s);
      this.keepDeveloperRule();
      if (!wasDeveloper && s.developer) this.status = { kind: "saved", text: developerOnMessage };
    }
    this.collectMarket();
  }

  // Every page edits by handing over a complete new value.
  edit(next: Settings): void {
    const ambientBefore = JSON.stringify(this.settings?.ambient);
    this.settings = next;
    this.keepDeveloperRule();
    this.edits.edit($state.snapshot(next));
    if (JSON.stringify(next.ambient) !== ambientBefore) this.collectMarket();
  }

  go(to: nav.Place): void {
    const from = this.place.page;
    const next = nav.go(this.places, this.settings ? nav.shownPlace(to, this.settings.developer) : to);
    if (next === this.places) return;
    this.show(next, from);
  }

  back(): void {
    // Back first closes the rule editor when one is open.
    if (this.dialogs.some((d) => d.kind === "rule")) {
      this.closeDialog("rule");
      return;
    }
    const next = nav.back(this.places);
    if (next) this.show(next, this.place.page);
  }

  forward(): void {
    const next = nav.forward(this.places);
    if (next) this.show(next, this.place.page);
  }

  private show(next: nav.Places, from: nav.PageId): void {
    this.places = next;
    keepRoute(this.place);
    this.slide = nav.direction(from, this.place.page);
    if (this.place.page === "events") this.missed = 0;
  }

  fold(on = !this.folded): void {
    this.folded = on;
    writeFlag("sidebar-folded", on);
  }

  setPaused(): void {
    api.setPaused(!this.paused).catch((e) => this.fail(message(e)));
  }

  // Pasted or opened settings; kept only once the settings have loaded.
  adoptImport(v: Imported | null): void {
    if (!v || !this.settings) return;
    this.imported = { from: v.from, notes: v.notes ?? [], before: $state.snapshot(this.settings) };
    if (this.place.page !== "equaliser") this.go({ page: "equaliser" });
    this.edit(v.settings);
  }

  importText(text: string): void {
    api.importText(text).then(
      (v) => this.adoptImport(v),
      (e) => this.fail(message(e)),
    );
  }

  undoImport(): void {
    if (!this.imported) return;
    const before = this.imported.before;
    this.imported = undefined;
    this.edit(before);
  }

  addRules(rules: AlertRule[]): void {
    if (!this.settings) return;
    const r = addRules(this.settings.alerts ?? [], rules);
    if ("error" in r) return this.fail(r.error);
    this.edit({ ...this.settings, alerts: r.rules });
  }

  startTest(): void {
    this.testError = "";
    api.startTest().then(
      () => (this.test = { running: true, elapsed: 0, length: this.test.length, part: "" }),
      (e) => (this.testError = message(e)),
    );
  }

  openUpdate(): void {
    api.openUpdate().catch((e) => this.fail(message(e)));
  }

  // A crash of the last run opens the report in its crash form; closing that report forgets it.
  private sawCrash(c: CrashSeen | null): void {
    this.crashed = c != null;
    this.crash = c ?? undefined;
    if (c) this.openDialog({ kind: "report", area: "crash", crash: true });
  }

  private forgetCrash(): void {
    this.crashed = false;
    this.crash = undefined;
    api.forgetCrash().catch((e) => this.fail(message(e)));
  }

  setPlays(plays: string): void {
    if (this.settings) this.edit({ ...this.settings, plays });
  }

  // ----- alert rules

  openRule(d: Omit<Extract<Dialog, { kind: "rule" }>, "kind"> = {}): void {
    this.openDialog({ kind: "rule", ...d });
  }

  // A list handed over replaces the settings' rules.
  setRules(rules: AlertRule[]): void {
    if (this.settings) this.edit({ ...this.settings, alerts: rules });
  }

  // A new rule goes first, within the rule limit; a stored one is replaced by id. False when refused.
  saveRule(rule: AlertRule, isNew: boolean): boolean {
    const rules = this.settings?.alerts ?? [];
    if (isNew && rules.length >= ruleLimit) {
      this.fail(`That's more than ${ruleLimit} rules; there's room for 0 more.`);
      return false;
    }
    this.setRules(saveRule(rules, rule, isNew));
    return true;
  }

  deleteRule(id: string): void {
    this.setRules(deleteRule(this.settings?.alerts ?? [], id));
  }

  // Opens the Marketplace on a type and an item (from the Alerts and Ambient pages).
  openMarket(ask: { type?: string; item?: string } = {}): void {
    this.marketAsk = ask;
    this.go({ page: "market" });
  }

  // Opens the Equaliser with all settings shown and a form group chosen.
  showEqualiserGroup(group: string): void {
    this.showAllEqualiser(true, group);
    this.go({ page: "equaliser" });
  }

  // A new theme or palette from the Settings page: stored and shown at once, revealed from the
  // point clicked, then saved.
  chooseTheme(next: Settings, from?: { x: number; y: number }): void {
    reveal(() => this.storeTheme(next), from);
    this.edit(next);
  }

  // The Equaliser page shows all its settings (stored) and which group; the Devices page may set both.
  equaliserAll = $state(readFlag("equaliser-all"));

  showAllEqualiser(on: boolean, group?: string): void {
    this.equaliserAll = on;
    writeFlag("equaliser-all", on);
    if (group !== undefined) this.equaliserGroup = group;
  }
}
