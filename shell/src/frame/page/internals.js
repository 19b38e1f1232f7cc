// The framework's page-side internals, injected at document start into the top frame.
// Every command goes through one script message handler that answers with a promise;
// the shell delivers events by calling runCallback.
(() => {
  if (window.__FRAME_INTERNALS__) return;
  const key = "@IPC_KEY@";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.frame;
  const callbacks = new Map();
  let nextCallback = 1;

  // A failed command reaches the caller as a plain text, not an error object.
  const asText = (reason) => {
    if (typeof reason === "string") return reason;
    if (reason && typeof reason.message === "string") return reason.message;
    return String(reason);
  };

  const invoke = (cmd, args = {}) => {
    if (!handler) return Promise.reject("the shell is not reachable from this page");
    let payload;
    try {
      payload = JSON.parse(JSON.stringify(args ?? {}));
    } catch (e) {
      return Promise.reject(`arguments of ${cmd} cannot be sent: ${asText(e)}`);
    }
    return handler.postMessage({ key, cmd: String(cmd), args: payload }).then(
      (value) => value,
      (reason) => {
        throw asText(reason);
      },
    );
  };

  const transformCallback = (fn, once = false) => {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  };

  const unregisterCallback = (id) => {
    callbacks.delete(id);
  };

  // True when a callback took the event (one that answers false turns it down): the shell
  // keeps some events for a later listener when no callback took them.
  const runCallback = (id, data) => {
    const entry = callbacks.get(id);
    if (!entry) return false;
    if (entry.once) callbacks.delete(id);
    try {
      return entry.fn(data) !== false;
    } catch (e) {
      console.error("[event-bus]", e);
      return true;
    }
  };

  // Asked by the shell before its window closes. A page with unsaved work says so the
  // standard way (a beforeunload listener that cancels); the user then decides. Taken
  // before any page script runs, so no page can answer for the user.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const ask = window.confirm.bind(window);
  const mayClose = () => {
    const asking = new Event("beforeunload", { cancelable: true });
    dispatch.call(window, asking);
    return !asking.defaultPrevented || ask("Close the window? Changes you made may not be saved.");
  };

  Object.defineProperty(window, "__FRAME_INTERNALS__", {
    value: Object.freeze({
      invoke,
      transformCallback,
      unregisterCallback,
      runCallback,
      mayClose,
      metadata: Object.freeze({ currentWindow: Object.freeze({ label: "@WINDOW_LABEL@" }) }),
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
