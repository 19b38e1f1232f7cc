import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { DEFAULT_BRANDING, runtimeLinks, type PortalBranding } from './branding';
import { cssUrl, PortalColophon, PortalContactList, PortalLanguageSelect, PortalMasthead, PortalNav } from './PortalFrame';

const LABELS = { phone: 'Call:', email: 'Email:', website: 'Website', newTab: '(opens in a new tab)' };

function nav(current: 'intake' | 'status' | 'library' | 'confirm', libraryHref?: string) {
  return (
    <PortalNav
      label="Portal sections"
      submitLabel="Submit"
      submitHref="/app/p/town"
      statusLabel="Status"
      statusHref="/app/p/town/status"
      showStatus
      libraryLabel="Library"
      {...(libraryHref ? { libraryHref } : {})}
      showLibrary
      current={current}
    />
  );
}

describe('portal frame', () => {
  it.each([
    ['intake', 'Submit'],
    ['status', 'Status'],
    ['library', 'Library'],
    ['confirm', undefined],
  ] as const)('marks the %s link as the current page', (current, marked) => {
    render(nav(current, '/app/p/town/library'));
    const links = within(screen.getByRole('navigation', { name: 'Portal sections' })).getAllByRole('link');
    expect(links.filter((l) => l.getAttribute('aria-current') === 'page').map((l) => l.textContent)).toEqual(marked ? [marked] : []);
  });

  it('leaves out the library link without an address', () => {
    render(nav('intake'));
    expect(screen.queryByRole('link', { name: 'Library' })).toBeNull();
  });

  it('shows the logo or the monogram, and the brand colours on the header', () => {
    const branding: PortalBranding = { ...DEFAULT_BRANDING, agencyName: 'Town of Ledge', brandColor: '#1d3a5f' };
    const { rerender, container } = render(<PortalMasthead branding={branding} view="intake" kicker="Kicker" />);
    const header = container.querySelector('header')!;
    expect(header.className).toBe('portal-mh portal-mh-base');
    expect(header.style.getPropertyValue('--seal-deep')).toBe('#18304e');
    expect(container.querySelector('.portal-mh-monogram')?.textContent).toBe('TO');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Town of Ledge');
    expect(container.querySelector('.portal-mh-lede')?.textContent).toBe(DEFAULT_BRANDING.rightsStatement);
    rerender(<PortalMasthead branding={{ ...branding, logoUrl: 'https://x.test/l.png' }} view="intake" kicker="Kicker" />);
    expect(screen.getByRole('img', { name: 'Town of Ledge logo' })).toBeTruthy();
  });

  it('escapes the header image address inside the CSS url()', () => {
    expect(cssUrl('https://x.test/a"b(c)\\d.png')).toBe('url("https://x.test/a\\"b\\(c\\)\\\\d.png")');
    const { container } = render(
      <PortalMasthead branding={{ ...DEFAULT_BRANDING, headerImageUrl: 'https://x.test/h.jpg' }} view="status" kicker="K" lede="L" />,
    );
    expect(container.querySelector('header')?.className).toBe('portal-mh portal-mh-hero');
    expect(container.querySelector('.portal-mh-scrim')?.getAttribute('aria-hidden')).toBe('true');
    expect(container.querySelector('.portal-mh-lede')?.textContent).toBe('L');
  });

  it('lists contact links in order, and nothing without a usable contact', () => {
    const { container, rerender } = render(<PortalContactList branding={{ ...DEFAULT_BRANDING, contactPhone: '12-3' }} labels={LABELS} />);
    expect(container.innerHTML).toBe('');
    rerender(
      <PortalContactList
        branding={{ ...DEFAULT_BRANDING, contactPhone: '555-1212 ext. 4', contactEmail: 'r@t.gov', contactUrl: 'https://t.gov' }}
        labels={LABELS}
      />,
    );
    const links = screen.getAllByRole('link');
    expect(links.map((l) => l.getAttribute('href'))).toEqual(['tel:5551212;ext=4', 'mailto:r@t.gov', 'https://t.gov']);
    expect(links[2]?.textContent).toBe('Website (opens in a new tab)');
    expect(links[2]?.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('links the colophon to the build-time addresses', () => {
    render(
      <PortalColophon branding={DEFAULT_BRANDING} label="Site information" poweredBy="Powered" accessibility="A11y" privacy="Privacy" showAgency={false} />,
    );
    const footer = screen.getByRole('contentinfo', { name: 'Site information' });
    expect(
      within(footer)
        .getAllByRole('link')
        .map((l) => l.getAttribute('href')),
    ).toEqual([runtimeLinks.accessibilityUrl, runtimeLinks.privacyUrl, runtimeLinks.ledgroveUrl]);
    expect(footer.querySelector('.portal-colophon-agency')).toBeNull();
  });

  it('reports a chosen language', async () => {
    const onChange = vi.fn();
    render(<PortalLanguageSelect locale="en" onChange={onChange} label="Language" />);
    const select = screen.getByRole('combobox', { name: 'Language' });
    expect(
      within(select)
        .getAllByRole('option')
        .map((o) => [o.textContent, o.getAttribute('lang')]),
    ).toEqual([
      ['English', 'en'],
      ['Simple English', 'en'],
      ['Español', 'es'],
    ]);
    await userEvent.selectOptions(select, 'es');
    expect(onChange).toHaveBeenCalledWith('es');
  });
});
