// Links that ask for a new tab (target "_blank", or Ctrl/Shift held) to a web, mail,
// telephone or calendar-subscription address open with the system's default handler; every
// other link navigates inside the web view as usual.
(() => {
  const schemes = new Set(["http:", "https:", "mailto:", "tel:", "webcal:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const origin = event.composedPath ? event.composedPath()[0] : event.target;
    const link = origin && origin.closest ? origin.closest("a") : null;
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, window.location.href);
    } catch {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    window.__FRAME_INTERNALS__.invoke("opener:open_url", { url: url.href }).catch((e) => {
      console.error("[opener]", e);
    });
  });
})();
