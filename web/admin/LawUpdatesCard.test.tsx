import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { LawUpdatesCard } from './LawUpdatesCard';

const card = () => screen.getByRole('region', { name: 'Law updates' });

describe('LawUpdatesCard', () => {
  it('no pin: names the dated version in use and lists it as received, with no banners', () => {
    render(<LawUpdatesCard pin={{}} />);
    const region = card();
    expect(region.textContent).toContain('Your deadlines follow the version of the records law that comes with Ledgrove.');
    expect(region.textContent).toContain('Freedom of Information Law NY Public Officers Law §§84–90 · New York State');
    expect(region.textContent).toContain('Your deadlines are calculated using the 2026-06-11 version of Freedom of Information Law.');
    expect(within(region).queryByRole('alert')).toBeNull();
    expect(within(region).queryByRole('note')).toBeNull();
    const received = within(region).getByRole('heading', { name: 'What changed — your deadlines updated' });
    const entry = within(received.nextElementSibling as HTMLElement).getByRole('listitem');
    expect(entry.textContent).toContain('2026-06-11');
    expect(within(entry).getByText('In use now').getAttribute('data-state')).toBe('ok');
  });

  it('an older pin: warns it is not recognised and lists the newer version as coming soon', () => {
    render(<LawUpdatesCard pin={{ statutePackVersion: '0.0.9' }} />);
    const region = card();
    expect(region.textContent).toContain('calculated using Freedom of Information Law (version 0.0.9).');
    const warning = within(region).getByRole('alert');
    expect(warning.textContent).toContain('Version not recognized');
    expect(warning.textContent).toContain('⚠');
    // a notice that is part of the card, not news: a note rather than a live region
    const info = within(region).getByRole('note');
    expect(info.textContent).toContain('The law changed');
    expect(info.textContent).toContain('Coming soon:');
    expect(within(info).getByRole('listitem').textContent).toContain('2026-06-11');
    expect(within(info).queryByText('In use now')).toBeNull();
    expect(region.textContent).toContain('No law changes have been published for your version yet.');
  });

  it.each([
    ['a pin for another pack', { statutePackId: 'other-pack' }],
    ['a pinned version of another form', { statutePackVersion: 'v2' }],
  ])('%s still renders, with the warning and no history', (_name, pin) => {
    render(<LawUpdatesCard pin={pin} />);
    const region = card();
    expect(within(region).getByRole('alert').textContent).toContain('Version not recognized');
    expect(within(region).queryByRole('note')).toBeNull();
    expect(within(region).queryByRole('listitem')).toBeNull();
    expect(region.textContent).toContain('No law changes have been published for your version yet.');
  });
});
