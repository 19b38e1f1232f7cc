import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { PORTAL_LOCALE_KEY } from './portalStrings';
import { usePortalLocale } from './usePortalLocale';

afterEach(() => {
  window.localStorage.clear();
  window.history.replaceState(null, '', '/');
  document.documentElement.setAttribute('lang', 'en');
});

describe('usePortalLocale', () => {
  it('stores only a choice made with the selector and sets the document language while shown', () => {
    window.history.replaceState(null, '', '/p/town?lang=es');
    document.documentElement.setAttribute('lang', 'fr');
    const { result, unmount } = renderHook(() => usePortalLocale());
    expect(result.current.locale).toBe('es');
    expect(document.documentElement.getAttribute('lang')).toBe('es');
    expect(window.localStorage.getItem(PORTAL_LOCALE_KEY)).toBeNull();

    act(() => result.current.setLocale('en-simple'));
    expect(result.current.t('portal.submit')).toBe('Send');
    expect(document.documentElement.getAttribute('lang')).toBe('en');
    expect(window.localStorage.getItem(PORTAL_LOCALE_KEY)).toBe('en-simple');
    unmount();
    expect(document.documentElement.getAttribute('lang')).toBe('fr');
  });

  it('removes the language attribute again when there was none', () => {
    document.documentElement.removeAttribute('lang');
    window.localStorage.setItem(PORTAL_LOCALE_KEY, 'es');
    const { result, unmount } = renderHook(() => usePortalLocale());
    expect(result.current.locale).toBe('es');
    unmount();
    expect(document.documentElement.hasAttribute('lang')).toBe(false);
  });
});
