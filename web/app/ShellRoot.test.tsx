import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Link, MemoryRouter, useLocation } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { BridgeProvider, browserBridge, type DesktopBridge } from '../desktop';
import { ShellRoot } from './ShellRoot';

function fakeDesktopBridge() {
  const listeners = new Set<(path: string) => void>();
  const ended = vi.fn();
  const bridge: DesktopBridge = {
    ...browserBridge(),
    isDesktop: true,
    onDeepLink: (listener) => {
      listeners.add(listener);
      return () => {
        ended();
        listeners.delete(listener);
      };
    },
  };
  return { bridge, listeners, ended };
}

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderRoot(bridge: DesktopBridge) {
  return render(
    <BridgeProvider bridge={bridge}>
      <MemoryRouter initialEntries={['/log']}>
        <ShellRoot backendConfigured={false} />
        <Link to="/appeals">go</Link>
        <Link to={{ hash: 'rd-fees' }}>section</Link>
        <Where />
      </MemoryRouter>
    </BridgeProvider>,
  );
}

describe('ShellRoot', () => {
  it('opens each new page at its top, and keeps the place for a link within the page', async () => {
    const scrollTo = vi.spyOn(window, 'scrollTo').mockImplementation(() => undefined);
    renderRoot(browserBridge());
    const user = userEvent.setup();
    scrollTo.mockClear();
    await user.click(screen.getByRole('link', { name: 'go' }));
    expect(scrollTo).toHaveBeenCalledWith({ top: 0, left: 0, behavior: 'instant' });
    scrollTo.mockClear();
    await user.click(screen.getByRole('link', { name: 'section' }));
    expect(scrollTo).not.toHaveBeenCalled();
  });

  it('marks the container with the bridge kind', () => {
    const { container } = renderRoot(browserBridge());
    expect(container.querySelector('.shell-root')?.getAttribute('data-desktop')).toBe('false');
  });

  it('on the desktop restarts its wiring on each path change, follows deep links and stops on unmount', async () => {
    const { bridge, listeners, ended } = fakeDesktopBridge();
    const view = renderRoot(bridge);
    expect(view.container.querySelector('.shell-root')?.getAttribute('data-desktop')).toBe('true');
    await waitFor(() => expect(listeners.size).toBe(1));
    const endedBefore = ended.mock.calls.length;

    await userEvent.setup().click(screen.getByRole('link', { name: 'go' }));
    expect(ended.mock.calls.length).toBe(endedBefore + 1);
    await waitFor(() => expect(listeners.size).toBe(1));

    act(() => [...listeners].forEach((listener) => listener('/requests/r-7')));
    expect(screen.getByTestId('where').textContent).toBe('/requests/r-7');

    view.unmount();
    expect(listeners.size).toBe(0);
  });

  it('on the desktop starts its wiring only once the page has loaded', async () => {
    let readyState: DocumentReadyState = 'interactive';
    vi.spyOn(document, 'readyState', 'get').mockImplementation(() => readyState);
    // already loaded, so a wiring started too early would be listening after one turn
    await import('./desktopWiring');
    const { bridge, listeners } = fakeDesktopBridge();
    renderRoot(bridge);
    await act(async () => {});
    expect(listeners.size).toBe(0);

    readyState = 'complete';
    act(() => void window.dispatchEvent(new Event('load')));
    await waitFor(() => expect(listeners.size).toBe(1));
  });
});
