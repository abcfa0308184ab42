// The page's side of the bridge: glintry.call(method, ...args) answers with the method's result
// (a rejected promise carries the service's message); glintry.on(name, fn) hears service events.
(() => {
  const listeners = new Map();
  let next = 1;
  const waiting = new Map();
  let socket = null;

  // In the program the web view carries the calls; a test build may drive the same service over a
  // loopback WebSocket whose address and token are given in the page's address.
  const params = new URLSearchParams(location.search);
  const wsPort = params.get("bridge");
  const wsToken = params.get("token");
  let ready;
  if (!window.webkit?.messageHandlers?.glintry && wsPort && wsToken) {
    socket = new WebSocket(`ws://127.0.0.1:${Number(wsPort)}/bridge?token=${encodeURIComponent(wsToken)}`);
    ready = new Promise((resolve, reject) => {
      socket.onopen = resolve;
      socket.onerror = () => reject(new Error("the bridge refused the connection"));
    });
    socket.onmessage = (m) => {
      const msg = JSON.parse(m.data);
      if ("event" in msg) return emit(msg.event, msg.value);
      const w = waiting.get(msg.id);
      if (!w) return;
      waiting.delete(msg.id);
      "error" in msg ? w.reject(new Error(msg.error)) : w.resolve(msg.result);
    };
  }

  function emit(name, value) {
    for (const fn of listeners.get(name) ?? []) fn(value);
  }

  async function call(method, ...args) {
    if (socket) {
      await ready;
      const id = next++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        socket.send(JSON.stringify({ id, method, args }));
      });
    }
    const answer = await window.webkit.messageHandlers.glintry.postMessage(JSON.stringify({ method, args }));
    return answer === "" ? undefined : JSON.parse(answer);
  }

  function on(name, fn) {
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(fn);
    return () => listeners.get(name).delete(fn);
  }

  window.glintry = Object.freeze({ call, on, emit });
})();
