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
  };
}

// Runs in the page before its scripts (Playwright's addInitScript); `model` is the starting model.
export function installFakeApp(model: FakeModel) {
  type Pending = { method: string; args: unknown[]; resolve(v: string): void; reject(e: Error): void };
  const calls: { method: string; args: unknown[] }[] = [];
  const held = new Set<string>();
  const waiting: Pending[] = [];
  const failing = new Map<string, string>();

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
    fail: (method: string, message: string) => failing.set(method, message),
    set: (method: string, value: unknown) => (model[method] = value),
  };
}
