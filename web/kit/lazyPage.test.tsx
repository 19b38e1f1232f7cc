import { act, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { lazyPage } from './lazyPage';

const REMEMBERED = 'CognitoIdentityServiceProvider.client.LastAuthUser';

describe('lazyPage', () => {
  afterEach(() => {
    localStorage.clear();
    window.history.replaceState(null, '', '/');
  });

  it.each([
    ['opened by its address, signed in', '/requests/r1', true, true],
    ['opened by another address', '/log', true, false],
    ['opened by its address, no one signed in', '/requests/r1', false, false],
  ])('fetches the page and its first read at once only where asked: %s', (_name, address, signedIn, atOnce) => {
    window.history.replaceState(null, '', address);
    if (signedIn) localStorage.setItem(REMEMBERED, 'rao');
    const load = vi.fn(() => Promise.resolve(() => <p>page</p>));
    const early = vi.fn(() => Promise.resolve());
    lazyPage(load, ['/requests/:id'], early);
    expect(load).toHaveBeenCalledTimes(atOnce ? 1 : 0);
    expect(early).toHaveBeenCalledTimes(atOnce ? 1 : 0);
  });

  it('draws straight from a module already in, and fetches it once', async () => {
    window.history.replaceState(null, '', '/log');
    localStorage.setItem(REMEMBERED, 'rao');
    const load = vi.fn(() => Promise.resolve(() => <p>the log</p>));
    const Page = lazyPage(load, ['/log']);
    await act(() => Promise.resolve());
    render(
      <Suspense fallback={<p>loading</p>}>
        <Page />
      </Suspense>,
    );
    expect(screen.getByText('the log')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });
});
