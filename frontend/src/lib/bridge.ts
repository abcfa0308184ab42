// The page's link to the service: call(method, ...args) answers with the method's result (a
// rejected promise carries the service's message unchanged); on(name, fn) hears service events.
// Both are typed by the generated description of the bridge (wire.ts): a method's arguments and
// answer, and an event's value, are what the service's records say.
// In the program the web view's message handler carries the calls and the program delivers events
// by running window.glintry.emit(name, value); a test build may instead serve the page with the
// address and token of a loopback WebSocket bridge in its query.

import type { Events, Methods } from "./wire.ts";

type Listener = (value: unknown) => void;

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { glintry?: MessageHandler } };
    glintry?: { emit(name: string, value?: unknown): void };
  }
}

export class BridgeError extends Error {}

interface Transport {
  send(method: string, args: unknown[]): Promise<unknown>;
}

const listeners = new Map<string, Set<Listener>>();

export function emit(name: string, value?: unknown): void {
  for (const fn of [...(listeners.get(name) ?? [])]) {
    try {
      fn(value);
    } catch (e) {
      console.error(`event ${name}:`, e);
    }
  }
}

// Adds a listener; the returned function removes it.
export function on<E extends keyof Events>(name: E, fn: (value: Events[E]) => void): () => void {
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  // The service sends each event with the value its list names.
  const listener = fn as Listener;
  set.add(listener);
  return () => void set.delete(listener);
}

function parseAnswer(answer: unknown): unknown {
  if (answer === undefined || answer === null || answer === "") return undefined;
  return typeof answer === "string" ? JSON.parse(answer) : answer;
}

function webView(handler: MessageHandler): Transport {
  return {
    async send(method, args) {
      try {
        return parseAnswer(await handler.postMessage(JSON.stringify({ method, args })));
      } catch (e) {
        throw new BridgeError(e instanceof Error ? e.message : String(e));
      }
    },
  };
}

function socket(port: number, token: string): Transport {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/bridge?token=${encodeURIComponent(token)}`);
  const waiting = new Map<number, { resolve(v: unknown): void; reject(e: Error): void }>();
  let next = 1;
  const ready = new Promise<void>((resolve, reject) => {
    ws.onopen = () => resolve();
    ws.onerror = () => reject(new BridgeError("the bridge refused the connection"));
  });
  ws.onclose = () => {
    for (const w of waiting.values()) w.reject(new BridgeError("the bridge closed"));
    waiting.clear();
  };
  ws.onmessage = (m) => {
    const msg = JSON.parse(String(m.data));
    if ("event" in msg) return emit(msg.event, msg.value ?? undefined);
    const w = waiting.get(msg.id);
    if (!w) return;
    waiting.delete(msg.id);
    if ("error" in msg) w.reject(new BridgeError(msg.error));
    else w.resolve(msg.result ?? undefined);
  };
  return {
    async send(method, args) {
      await ready;
      const id = next++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        ws.send(JSON.stringify({ id, method, args }));
      });
    },
  };
}

function none(): Transport {
  return { send: async () => Promise.reject(new BridgeError("no service to talk to")) };
}

// The transport, chosen once on first use.
let transport: Transport | null = null;

function pick(): Transport {
  const handler = window.webkit?.messageHandlers?.glintry;
  if (handler) return webView(handler);
  const params = new URLSearchParams(location.search);
  const port = Number(params.get("bridge"));
  const token = params.get("token");
  if (Number.isInteger(port) && port > 0 && port < 65536 && token) return socket(port, token);
  return none();
}

export type Answer<M extends keyof Methods> = Methods[M]["answer"];

export function call<M extends keyof Methods>(method: M, ...args: Methods[M]["args"]): Promise<Answer<M>> {
  transport ??= pick();
  // The service answers each method with the record its table names.
  return transport.send(method, args) as Promise<Answer<M>>;
}

// The program delivers events through this global; it is the only one the page defines.
window.glintry = Object.freeze({ emit });
