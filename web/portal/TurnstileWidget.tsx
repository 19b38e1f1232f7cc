// The captcha challenge of the public request form. The provider's script renders the
// challenge into our container and hands us its token; without a site key in the build
// there is no challenge and the placeholder token stands in from the start.
import { useEffect, useRef } from 'react';
import { ABSENT_CAPTCHA_TOKEN } from './portalForm';
import { TURNSTILE_SITE_KEY } from './publicAddresses';

export const TURNSTILE_SCRIPT_URL = 'https://challenges.cloudflare.com/turnstile/v0/api.js?render=explicit';

interface TurnstileRenderOptions {
  sitekey: string;
  callback: (token: string) => void;
  'expired-callback': () => void;
  'error-callback': () => void;
}

/** The part of the provider's API object the form uses. */
export interface TurnstileApi {
  render: (container: HTMLElement, options: TurnstileRenderOptions) => unknown;
  reset: (widgetId?: unknown) => void;
}

declare global {
  interface Window {
    turnstile?: TurnstileApi;
  }
}

/**
 * After a failed submission: starts a new challenge when the provider's API is on the page,
 * and gives the token that stands until it is solved — none with a challenge, the
 * placeholder again without a site key (where no challenge will ever come).
 */
export function restartCaptcha(siteKey: string = TURNSTILE_SITE_KEY ?? ''): string {
  if (siteKey === '') return ABSENT_CAPTCHA_TOKEN;
  window.turnstile?.reset();
  return '';
}

export interface TurnstileWidgetProps {
  onToken: (token: string) => void;
  /** The build's site key (tests pass their own). */
  siteKey?: string;
}

export function TurnstileWidget({ onToken, siteKey = TURNSTILE_SITE_KEY ?? '' }: TurnstileWidgetProps) {
  const container = useRef<HTMLDivElement>(null);
  const report = useRef(onToken);
  report.current = onToken;

  useEffect(() => {
    if (siteKey === '') {
      report.current(ABSENT_CAPTCHA_TOKEN);
      return undefined;
    }
    let live = true;
    const render = () => {
      const api = window.turnstile;
      if (!live || api === undefined || container.current === null) return;
      api.render(container.current, {
        sitekey: siteKey,
        callback: (token) => report.current(token),
        'expired-callback': () => report.current(''),
        'error-callback': () => report.current(''),
      });
    };
    if (window.turnstile !== undefined) {
      render();
    } else {
      let script = document.querySelector<HTMLScriptElement>(`script[src="${TURNSTILE_SCRIPT_URL}"]`);
      if (script === null) {
        script = document.createElement('script');
        script.src = TURNSTILE_SCRIPT_URL;
        script.async = true;
        script.defer = true;
        document.head.appendChild(script);
      }
      script.addEventListener('load', render, { once: true });
    }
    return () => {
      live = false;
    };
  }, [siteKey]);

  if (siteKey === '') return null;
  return <div className="portal-captcha" ref={container} />;
}
