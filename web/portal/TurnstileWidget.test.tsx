import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TURNSTILE_SCRIPT_URL, TurnstileWidget, type TurnstileApi } from './TurnstileWidget';

afterEach(() => {
  delete window.turnstile;
  document.head.querySelectorAll('script').forEach((s) => s.remove());
});

type Options = Parameters<TurnstileApi['render']>[1];

function fakeApi() {
  const rendered: Options[] = [];
  const api: TurnstileApi = { render: (_, options) => rendered.push(options), reset: vi.fn() };
  return { api, rendered };
}

describe('TurnstileWidget', () => {
  it('without a site key renders nothing and reports the placeholder token once', () => {
    const onToken = vi.fn();
    const { container } = render(<TurnstileWidget siteKey="" onToken={onToken} />);
    expect(container.innerHTML).toBe('');
    expect(onToken.mock.calls).toEqual([['zz-absent-capt']]);
    expect(document.head.querySelector('script')).toBeNull();
  });

  it('adds the explicit-render script once, renders when it loads, and empties the token on expiry or error', () => {
    const onToken = vi.fn();
    const { api, rendered } = fakeApi();
    render(<TurnstileWidget siteKey="site-1" onToken={onToken} />);
    render(<TurnstileWidget siteKey="site-1" onToken={onToken} />);
    const scripts = document.head.querySelectorAll(`script[src="${TURNSTILE_SCRIPT_URL}"]`);
    expect(scripts).toHaveLength(1);
    expect(rendered).toHaveLength(0);
    window.turnstile = api;
    act(() => void scripts[0]?.dispatchEvent(new Event('load')));
    expect(rendered.map((o) => o.sitekey)).toEqual(['site-1', 'site-1']);
    rendered[0]?.callback('tok-1');
    rendered[0]?.['expired-callback']();
    rendered[0]?.['error-callback']();
    expect(onToken.mock.calls).toEqual([['tok-1'], [''], ['']]);
  });

  it('renders at once when the API is already there, and not at all after the page went away', () => {
    const { api, rendered } = fakeApi();
    window.turnstile = api;
    render(<TurnstileWidget siteKey="site-2" onToken={vi.fn()} />);
    expect(rendered).toHaveLength(1);
    delete window.turnstile;
    const view = render(<TurnstileWidget siteKey="site-2" onToken={vi.fn()} />);
    view.unmount();
    window.turnstile = api;
    act(() => void document.head.querySelector('script')?.dispatchEvent(new Event('load')));
    expect(rendered).toHaveLength(1);
  });
});
