import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createRef } from 'react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { Banner, Breadcrumbs, DeadlineInstrument, ErrorBanner, FormField, InfoTip, PhaseNav, ProgressBar, useErrorBanner, type BannerTone } from '.';
import { UserFacingError } from './errors';

describe('ProgressBar', () => {
  it.each<[string, number | null | undefined, number | undefined, string | null, string | undefined]>([
    ['clamps above max', 3, 2, '2', '100%'],
    ['clamps below zero', -1, 4, '0', '0%'],
    ['fills by value / max', 1, 4, '1', '25%'],
    ['default max is 1', 0.5, undefined, '0.5', '50%'],
    ['a non-positive max fills nothing', 3, 0, '0', '0%'],
    ['no value is indeterminate', undefined, 2, null, undefined],
    ['NaN is indeterminate', Number.NaN, 2, null, undefined],
    ['Infinity is indeterminate', Number.POSITIVE_INFINITY, 2, null, undefined],
  ])('%s', (_name, value, max, now, width) => {
    render(<ProgressBar label="Upload" value={value} {...(max === undefined ? {} : { max })} />);
    const bar = screen.getByRole('progressbar', { name: 'Upload' });
    expect(bar.getAttribute('aria-valuenow')).toBe(now);
    expect(bar.classList.contains('is-indeterminate')).toBe(now === null);
    const fill = bar.querySelector<HTMLElement>('.progressbar-fill');
    expect(fill?.style.width || undefined).toBe(width);
  });
});

describe('Banner', () => {
  it.each<[BannerTone, string]>([
    ['over', 'alert'],
    ['warn', 'alert'],
    ['info', 'status'],
    ['ok', 'status'],
    ['campaign', 'status'],
  ])('tone %s has role %s', (tone, role) => {
    render(<Banner tone={tone}>text</Banner>);
    expect(screen.getByRole(role).className).toBe(`banner banner-${tone}`);
  });

  it('is a note, not a live region, when it is part of the page rather than news', () => {
    render(
      <Banner tone="info" live={false}>
        Draft wording
      </Banner>,
    );
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('note').textContent).toContain('Draft wording');
  });

  it('hands its element to the caller and renders block content alone', () => {
    const ref = createRef<HTMLElement>();
    render(
      <Banner tone="info" as="section" ref={ref} block title="ignored" aria-label="Notice">
        only this
      </Banner>,
    );
    const el = screen.getByRole('status', { name: 'Notice' });
    expect(ref.current).toBe(el);
    expect(el.tagName).toBe('SECTION');
    expect(el.style.display).toBe('block');
    expect(el.textContent).toBe('only this');
  });
});

describe('useErrorBanner', () => {
  it('shows one error banner at a time, the latest failure winning', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let api: ReturnType<typeof useErrorBanner> | undefined;
    function Screen() {
      api = useErrorBanner();
      return <div>{api.banner}</div>;
    }
    render(<Screen />);
    act(() => api?.showError(new Error('Failed to fetch')));
    act(() => api?.showError(new UserFacingError('Pick a department first.')));
    const alerts = screen.getAllByRole('alert');
    expect(alerts).toHaveLength(1);
    expect(alerts[0]?.textContent).toBe('Pick a department first.');
    // the refusal takes focus, wherever the press that caused it was
    expect(document.activeElement).toBe(alerts[0]);
    act(() => api?.clearError());
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it("shows a failure in the place its action started while that place is shown, else in the screen's own", () => {
    let api: ReturnType<typeof useErrorBanner> | undefined;
    let cards = ['a', 'b'];
    function Screen() {
      api = useErrorBanner();
      const placed = api.placedIn((id) => cards.includes(id));
      return (
        <>
          <section aria-label="top">
            <ErrorBanner text={placed.screenText} />
          </section>
          {cards.map((card) => (
            <section key={card} aria-label={card}>
              <ErrorBanner text={placed.textAt(card)} />
            </section>
          ))}
        </>
      );
    }
    const { rerender } = render(<Screen />);
    const alertIn = (place: string) => within(screen.getByRole('region', { name: place })).queryByRole('alert');
    act(() => api?.showError(new UserFacingError('Already decided.'), 'b'));
    expect(alertIn('b')?.textContent).toBe('Already decided.');
    expect(document.activeElement).toBe(alertIn('b'));
    expect([alertIn('top'), alertIn('a')]).toEqual([null, null]);
    // the card it named has left the screen: the failure moves to the screen's own place
    cards = ['a'];
    rerender(<Screen />);
    expect(alertIn('top')?.textContent).toBe('Already decided.');
    act(() => api?.showError(new UserFacingError('The list did not load.')));
    expect(alertIn('top')?.textContent).toBe('The list did not load.');
    expect(alertIn('a')).toBeNull();
  });
});

describe('PhaseNav', () => {
  const steps = [
    { id: 'intake', label: 'Intake' },
    { id: 'review', label: 'Review' },
    { id: 'release', label: 'Release' },
  ];

  it('makes current and done steps buttons, never upcoming ones', async () => {
    const onSelect = vi.fn();
    render(<PhaseNav steps={steps} currentId="review" doneIds={['intake']} onSelect={onSelect} />);
    const nav = screen.getByRole('navigation', { name: 'Phase progress' });
    expect(
      within(nav)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['✓Intake', '●Review']);
    expect(within(nav).getByText('Release').closest('button')).toBeNull();
    expect(nav.querySelector('[aria-current="step"]')?.textContent).toBe('●Review');
    await userEvent.click(screen.getByRole('button', { name: 'Intake' }));
    expect(onSelect).toHaveBeenCalledWith('intake');
  });

  it('renders no buttons without a select callback', () => {
    render(<PhaseNav steps={steps} currentId="intake" doneIds={['review']} />);
    expect(screen.queryAllByRole('button')).toHaveLength(0);
    expect(screen.getByText('Review').closest('li')?.className).toBe('phasenav-step phasenav-done');
  });
});

describe('InfoTip', () => {
  it('opens on keyboard focus, describes the trigger and closes on Escape', async () => {
    const user = userEvent.setup();
    render(
      <InfoTip label="About the deadline" citation="Public Officers Law §89(3)">
        Five business days.
      </InfoTip>,
    );
    await user.tab();
    const trigger = screen.getByRole('button', { name: 'About the deadline' });
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    const note = screen.getByRole('note');
    expect(trigger.getAttribute('aria-describedby')).toBe(note.id);
    expect(note.className).toBe('infotip-pop infotip-pop-top');
    await user.keyboard('{Escape}');
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
    expect(trigger.hasAttribute('aria-describedby')).toBe(false);
  });

  it('stays open after a tap and closes on a press outside', async () => {
    const user = userEvent.setup();
    render(
      <>
        <InfoTip label="Why">Because.</InfoTip>
        <p>elsewhere</p>
      </>,
    );
    const trigger = screen.getByRole('button', { name: 'Why' });
    await user.pointer({ keys: '[TouchA]', target: trigger });
    expect(screen.getByRole('note').textContent).toBe('Because.');
    await user.pointer({ keys: '[TouchA]', target: screen.getByText('elsewhere') });
    expect(screen.queryByRole('note')).toBeNull();
  });
});

describe('FormField and Breadcrumbs', () => {
  it('announces required fields and errors through the label', () => {
    render(
      <FormField label="Requester name" required hint="As written on the request" error="Enter a name.">
        <input />
      </FormField>,
    );
    const input = screen.getByRole('textbox', { name: /^Requester name\s*\(required\)/ });
    expect(input).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('Enter a name.');
  });

  it('names a field with an info tip by its label alone, not by the tip button', () => {
    render(
      <FormField label="Where did you look?" tip={<button type="button" aria-label="Why we ask" />}>
        <textarea placeholder="Systems you searched…" />
      </FormField>,
    );
    expect(screen.getByRole('textbox', { name: 'Where did you look?' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Why we ask' })).toBeTruthy();
  });

  it('links every crumb but the last, which is the current page', () => {
    render(
      <MemoryRouter>
        <Breadcrumbs
          items={[
            { label: 'Requests', to: '/requests' },
            { label: 'REQ-2025-0142', to: '/requests/1' },
          ]}
        />
      </MemoryRouter>,
    );
    const nav = screen.getByRole('navigation', { name: 'Breadcrumb' });
    expect(
      within(nav)
        .getAllByRole('link')
        .map((a) => a.getAttribute('href')),
    ).toEqual(['/requests']);
    expect(within(nav).getByText('REQ-2025-0142').getAttribute('aria-current')).toBe('page');
  });
});

describe('DeadlineInstrument', () => {
  it('labels the state in words', () => {
    render(<DeadlineInstrument state="over" big="3" unit="days late" />);
    expect(screen.getByText('Deadline · Overdue')).toBeTruthy();
    expect(screen.getByText('days late').parentElement?.textContent).toBe('3 days late');
  });
});
