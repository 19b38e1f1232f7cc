import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { SAMPLE_SURFACE } from './fixtures/sampleSurface';
import { HiddenInfoPanel } from './HiddenInfoPanel';

const surface = SAMPLE_SURFACE;

describe('HiddenInfoPanel', () => {
  it('says so when the file carries nothing', () => {
    render(<HiddenInfoPanel surface={{ ...surface, fields: [] }} decisions={{}} onDecisionsChange={() => {}} />);
    expect(screen.getByText(/No hidden info was found in this file\. The blacked-out copy won't carry/)).toBeTruthy();
  });

  it('lists the fields by group in order of first appearance, marking location and hidden rows', () => {
    const { container } = render(<HiddenInfoPanel surface={surface} decisions={{}} onDecisionsChange={() => {}} />);
    expect(container.querySelector('details')?.open).toBe(true);
    expect(screen.getByText('GPS / location present · hidden content present · 4 fields')).toBeTruthy();
    expect(screen.getByText('Location info')).toBeTruthy();
    expect(screen.getByText('Hidden content')).toBeTruthy();
    const groups = screen.getAllByRole('region').map((section) => [
      within(section).getByRole('heading').textContent,
      within(section)
        .getAllByRole('listitem')
        .map((li) => [li.querySelector('.hidden-info-text')?.textContent, li.classList.contains('is-danger')]),
    ]);
    expect(groups).toEqual([
      [
        'Image EXIF',
        [
          ['Artist: Jane Ortiz', false],
          ['Make: Acme', false],
        ],
      ],
      ['Image GPS / location', [['GPSLatitude: 40/1, 42/1, 4614/100 (location)', true]]],
      ['Embedded thumbnail (hidden image copy)', [['EXIFThumbnail (hidden)', true]]],
    ]);
    expect(screen.getAllByText('Removed')).toHaveLength(3);
  });

  it('lets the reviewer keep an unforced field unless read-only', async () => {
    const onChange = vi.fn();
    const { rerender } = render(<HiddenInfoPanel surface={surface} decisions={{ 'image-exif:Artist:0': 'strip' }} onDecisionsChange={onChange} />);
    await userEvent.click(screen.getByRole('checkbox', { name: 'Keep Make' }));
    expect(onChange).toHaveBeenCalledWith({ 'image-exif:Artist:0': 'strip', 'image-exif:Make:3': 'keep' });
    rerender(<HiddenInfoPanel surface={surface} decisions={{}} onDecisionsChange={onChange} readOnly />);
    expect(screen.getByRole<HTMLInputElement>('checkbox', { name: 'Keep Make' }).disabled).toBe(true);
  });
});
