// A fake service for the page in Chromium: it takes the place of the program's message handler,
// answers from an in-memory model, logs every call, can hold answers back or fail them, and emits
// events the way the program does (through window.glintry.emit).

export interface FakeModel {
  [method: string]: unknown;
}

export function defaultSettings() {
  return {
    version: 1,
    theme: "system",
    palette: "green",
    developer: false,
    welcomed: true,
    plays: "music",
    hide: [],
    equaliser: { nowPlaying: false, brightness: 60 },
    ambient: { scene: "aurora" },
    alerts: [],
  };
}

export function defaultModel(): FakeModel {
  const rows = 6;
  const cols = 23;
  return {
    Settings: defaultSettings(),
    Schema: [],
    Layout: { name: "Test Board", source: "built-in", rows, cols, leds: Array.from({ length: rows * cols }, (_, i) => i) },
    Paused: false,
    HasTray: true,
    Steps: [
      { id: "keyboard", label: "Keyboard", state: "done", detail: "Test Board · via OpenRGB" },
      { id: "map", label: "Map", state: "done", detail: "built-in" },
      { id: "audio", label: "Audio", state: "done", detail: "Built-in audio" },
      { id: "mode", label: "Mode", state: "done" },
    ],
    Devices: { keyboard: { name: "Test Board", via: "openrgb", leds: 138, rate: 30 }, map: "", audio: "", rate: 30, steps: [], rivals: [] },
    History: { events: [] },
    Media: { supported: true, where: "", track: null },
    Services: [],
    Version: "1.0.0",
    AmbientScenes: [
      { id: "aurora", name: "Aurora", clock: false, about: "green and violet curtains rippling sideways", colours: [{ role: "First curtain", default: "#22e39a" }] },
      { id: "ring-clock", name: "Ring clock", clock: true, about: "the outer keys as a clock face" },
    ],
    MarketInstalled: [],
    LastCrash: null,
    Update: null,
    Apply: null,
    SetPaused: null,
    StartTest: null,
    // The dialogs'
    ForgetCrash: null,
    FindStart: { keyboard: "Test Board", leds: 138 },
    FindLight: null,
    FindStop: null,
    SaveMap: null,
    Diagnostics: { text: "glintry Pro 1.0.0\nsystem: Linux\n<token> removed", removed: 2, summary: ["glintry Pro 1.0.0 on Linux", "Keyboard: Test Board"] },
    SupportAddress: "support@glintry.pro",
    SendReport: "GP-7F3A",
    OpenEmail: null,
    IdeaForm: {
      categories: [
        { id: "lighting", name: "Lighting", for: "Effects, colours and modes", questions: [{ q: "What should it look like?", hint: "Colours, keys, timing", long: true }] },
        { id: "other", name: "Something else", for: "Anything else", questions: [{ q: "Anything like it you use?", hint: "A link helps", long: false }] },
      ],
      often: { daily: "Every day", weekly: "Every week" },
    },
    SimilarIdeas: [
      { id: 41, title: "Per-app colours", categoryName: "Lighting", votes: 12, status: "planned" },
      { id: 42, title: "Colour per window", categoryName: "Lighting", votes: 3, status: "merged" },
      { id: 43, title: "Per-app profiles", categoryName: "Lighting", votes: 30, status: "review" },
      { id: 44, title: "A fourth", categoryName: "Lighting", votes: 1, status: "shipped" },
    ],
    SendIdea: { id: 77, claim: "https://glintry.pro/ideas/claim/abc" },
    OpenIdeas: null,
    ShareItem: { item: { id: "test-board", name: "Test board", type: "map" }, notes: ["Saved map of Test Board"] },
    SaveItem: "/home/me/Test board.glintry",
    ItemText: "{\"id\":\"test-board\"}",
    OpenPublish: null,
    Retry: null,
    Level: 0,
    Notices: "glintry Pro uses: example-lib (MIT)",
    StopTest: null,
    ForgetMap: null,
    MediaControl: null,
    ImportFile: null,
    Defaults: { ...defaultSettings(), matchKeyboard: false, equaliser: { nowPlaying: false, brightness: 70, colours: ["#00c853", "#00e676", "#69ff8a"] } },
    Focus: { phase: "", remaining: 0, length: 0 },
    StartFocus: null,
    StopFocus: null,
    Countdown: { remaining: 0, length: 0 },
    StartCountdown: null,
    StopCountdown: null,
    System: { cores: [], memory: 0, temperature: 0 },
    Typing: { wpm: 0, best: 0, today: 0, day: "" },
    Recent: [],
    TryRule: null,
    ClearAlerts: null,
    AddService: null,
    RemoveService: null,
    RequireSecret: null,
    TestService: null,
    SeenHistory: null,
    ClearHistory: null,
    OpenLink: null,
    CLIStatus: { installed: false, dir: "/home/me/.local/bin", onPath: true },
    InstallCLI: { installed: true, dir: "/home/me/.local/bin", onPath: false },
    RemoveCLI: { installed: false, dir: "/home/me/.local/bin", onPath: true },
    Agents: [],
    SetUpAgent: [],
    RemoveAgent: [],
    ...marketModel(),
  };
}

// The market as the fake serves it: a listing, the opened items by id, and the install records.
export function marketModel(): FakeModel {
  const pack = {
    type: "pack", id: "ci-pack", name: "CI lights", author: "ann", version: "1.1",
    description: "Builds on your keyboard.",
    rules: [
      { name: "Build failed", event: "ci.failed", keys: "F1-F4", colour: "red", effect: "flash" },
      { name: "Build passed", event: "ci.passed", keys: "F1-F4", colour: "green" },
    ],
  };
  const look = { type: "look", id: "ice-look", name: "Ice look", author: "glintry", version: "1.0", licence: "CC0-1.0", description: "Cold blues." };
  const scene = { type: "ambient", id: "night-rain", name: "Night rain", author: "bob", version: "2.0", ambient: { scene: "aurora", colours: ["#0000ff"] },
    basedOn: { id: "ice-look", name: "Ice look", author: "glintry" } };
  const map = { type: "map", id: "k-map", name: "K map", author: "cy", version: "1.0", map: { keyboard: "Test Board" } };
  const hook = { type: "integration", id: "hook", name: "Hooky", author: "dee", version: "1.0", url: "https://example.test/hooky" };
  const items = [pack, look, scene, map, hook];
  const summary = (i: { id: string; type: string; name: string; author: string; version: string }, week: number) => ({
    id: i.id, type: i.type, name: i.name, author: i.author, description: "", version: i.version,
    official: i.author === "glintry", week, total: week, created: "2026-11-02T10:00:00Z", newCreator: i.author === "bob",
  });
  return {
    MarketList: { items: items.map((i, n) => summary(i, 40 - n * 7)), offline: false },
    MarketItems: Object.fromEntries(items.map((i) => [i.id, { item: i, fromMarket: true }])),
    MarketInstalled: [],
    MarketUpdatePlan: { from: "1.0", to: "1.1", added: ["Build passed"], updated: ["Build failed"], kept: [], removed: [] },
    MarketInstall: null,
    MarketRemove: null,
    MarketTry: null,
    MarketStopTry: null,
  };
}

// Runs in the page before its scripts (Playwright's addInitScript); `model` is the starting model.
export function installFakeApp(model: FakeModel) {
  type Pending = { method: string; args: unknown[]; resolve(v: string): void; reject(e: Error): void };
  const calls: { method: string; args: unknown[] }[] = [];
  const held = new Set<string>();
  const waiting: Pending[] = [];
  const failing = new Map<string, string>();
  let tried = "";

  function answer(method: string, args: unknown[]): unknown {
    switch (method) {
      case "SaveChanges":
        model.Settings = args[1];
        return args[1];
      case "ImportText":
        return {
          settings: { ...(model.Settings as object), equaliser: { nowPlaying: false, brightness: 80 } },
          notes: ["brightness = 80"],
          from: "pasted text",
        };
      case "SetPaused":
        setTimeout(() => emit("paused", args[0]), 0);
        return null;
      case "MarketItem": {
        const found = (model.MarketItems as Record<string, unknown>)[args[0] as string];
        if (!found) throw new Error(`no item "${args[0]}"`);
        return found;
      }
      case "MarketInstall": {
        const it = (args[0] as { item: { id: string; type: string; name: string; version: string } }).item;
        const list = (model.MarketInstalled as { id: string }[]).filter((r) => r.id !== it.id);
        model.MarketInstalled = [...list, { id: it.id, type: it.type, name: it.name, version: it.version }];
        return (model.MarketInstalled as unknown[]).at(-1);
      }
      case "MarketRemove":
        model.MarketInstalled = (model.MarketInstalled as { id: string }[]).filter((r) => r.id !== args[0]);
        return null;
      case "MarketTry":
        tried = (args[0] as { id: string }).id;
        setTimeout(() => emit("trying", tried), 0);
        return null;
      case "MarketStopTry":
        if (tried) setTimeout(() => emit("trying", ""), 0);
        tried = "";
        return null;
    }
    if (!(method in model)) throw new Error(`no method "${method}"`);
    return model[method];
  }

  function settle(p: Pending) {
    const failure = failing.get(p.method);
    if (failure !== undefined) return p.reject(new Error(failure));
    try {
      const v = answer(p.method, p.args);
      p.resolve(v === null || v === undefined ? "" : JSON.stringify(v));
    } catch (e) {
      p.reject(e as Error);
    }
  }

  function emit(name: string, value?: unknown) {
    (window as unknown as { glintry?: { emit(n: string, v?: unknown): void } }).glintry?.emit(name, value);
  }

  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      glintry: {
        postMessage(message: string) {
          const { method, args } = JSON.parse(message);
          calls.push({ method, args });
          return new Promise<string>((resolve, reject) => {
            const p = { method, args, resolve, reject };
            if (held.has(method)) waiting.push(p);
            else settle(p);
          });
        },
      },
    },
  };

  (window as unknown as { fakeApp: unknown }).fakeApp = {
    calls,
    model,
    emit,
    named: (method: string) => calls.filter((c) => c.method === method),
    hold: (method: string) => held.add(method),
    // Answers the held calls of `method` (all of them, or the first `n`) and stops holding it.
    release(method: string, n = Infinity) {
      held.delete(method);
      for (let i = 0; i < waiting.length && n > 0; ) {
        if (waiting[i].method === method) {
          settle(waiting.splice(i, 1)[0]);
          n--;
        } else i++;
      }
    },
    // Answers the newest held call of `method` alone, ahead of older ones still held.
    releaseNewest(method: string) {
      const i = waiting.findLastIndex((w) => w.method === method);
      if (i >= 0) settle(waiting.splice(i, 1)[0]);
    },
    fail: (method: string, message: string) => failing.set(method, message),
    pass: (method: string) => failing.delete(method),
    set: (method: string, value: unknown) => (model[method] = value),
  };
}
