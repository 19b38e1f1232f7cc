// WebKitGTK 2.50 and current Chromium both run ES2022 and modern CSS
// (color-mix, nesting), so nothing needs lowering.
export const BROWSER_TARGET = 'es2022';
export const CSS_TARGET = ['chrome111', 'safari16.4'];
