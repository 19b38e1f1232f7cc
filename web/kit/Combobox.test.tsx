import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Combobox, comboboxMatches, type ComboboxOption } from './Combobox';

const requests: ComboboxOption[] = Array.from({ length: 3_000 }, (_, i) => ({
  value: `req-${i}`,
  label: `REQ-2026-${String(i).padStart(5, '0')}`,
}));

function Picker({ onChange, options = requests }: { onChange: (v: string) => void; options?: ComboboxOption[] }) {
  const [value, setValue] = useState(options[0]?.value ?? '');
  return (
    <>
      <Combobox
        label="Request"
        options={options}
        value={value}
        shown={20}
        onChange={(v) => {
          setValue(v);
          onChange(v);
        }}
      />
      <button type="button">elsewhere</button>
    </>
  );
}

const field = () => screen.getByRole('combobox', { name: 'Request' });
const drawn = () => screen.queryAllByRole('option').map((o) => o.textContent);

describe('comboboxMatches', () => {
  const options = [
    { value: 'a', label: 'Alpha North' },
    { value: 'b', label: 'beta' },
    { value: 'c', label: 'ALPHA south' },
    { value: 'd', label: 'Gamma alpha' },
  ];
  const lowered = options.map((o) => o.label.toLowerCase());
  it.each<[string, string, number, string[], number]>([
    ['blank text: every option, up to the cap', '  ', 2, ['a', 'b'], 4],
    ['any case, anywhere in the label, blanks around ignored', ' alpha ', 10, ['a', 'c', 'd'], 3],
    ['the cap keeps list order and still counts every match', 'ALPHA', 2, ['a', 'c'], 3],
    ['no match', 'delta', 10, [], 0],
  ])('%s', (_name, text, shown, values, total) => {
    const got = comboboxMatches(options, lowered, text, shown);
    expect(got.options.map((o) => o.value)).toEqual(values);
    expect(got.total).toBe(total);
  });
});

describe('Combobox', () => {
  it('draws only the first matches of a long list, narrows as one types, and Enter takes the first match', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Picker onChange={onChange} />);
    expect(field().getAttribute('aria-expanded')).toBe('false');
    expect(field()).toHaveProperty('value', 'REQ-2026-00000');

    await user.click(field());
    expect(field().getAttribute('aria-expanded')).toBe('true');
    expect(drawn()).toHaveLength(20);
    expect(screen.getByText('Showing the first 20 of 3,000 — type to narrow')).toBeTruthy();
    // the chosen option is the marked one on opening
    expect(screen.getByRole('option', { selected: true }).textContent).toBe('REQ-2026-00000');

    await user.clear(field());
    await user.type(field(), '0271');
    expect(drawn()).toEqual([
      'REQ-2026-00271',
      'REQ-2026-02710',
      'REQ-2026-02711',
      'REQ-2026-02712',
      'REQ-2026-02713',
      'REQ-2026-02714',
      'REQ-2026-02715',
      'REQ-2026-02716',
      'REQ-2026-02717',
      'REQ-2026-02718',
      'REQ-2026-02719',
    ]);
    expect(screen.getAllByText('11 matches').length).toBeGreaterThan(0);
    const first = screen.getAllByRole('option')[0];
    expect(field().getAttribute('aria-activedescendant')).toBe(first?.id);
    expect(onChange).not.toHaveBeenCalled();

    await user.keyboard('{Enter}');
    expect(onChange).toHaveBeenCalledWith('req-271');
    expect(field()).toHaveProperty('value', 'REQ-2026-00271');
    expect(field().getAttribute('aria-expanded')).toBe('false');
    expect(field().getAttribute('aria-activedescendant')).toBeNull();
  });

  it('moves the mark with the arrow keys (wrapping), chooses by click, and gives the chosen label back on Escape or leaving', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    const options = ['North', 'South', 'East'].map((label) => ({ value: label.toLowerCase(), label }));
    render(<Picker onChange={onChange} options={options} />);

    field().focus();
    await user.keyboard('{ArrowDown}');
    expect(screen.getByRole('option', { name: 'North' }).id).toBe(field().getAttribute('aria-activedescendant'));
    await user.keyboard('{ArrowUp}');
    expect(screen.getByRole('option', { name: 'East' }).id).toBe(field().getAttribute('aria-activedescendant'));
    await user.keyboard('{ArrowDown}');
    expect(screen.getByRole('option', { name: 'North' }).id).toBe(field().getAttribute('aria-activedescendant'));

    await user.keyboard('{Escape}');
    expect(field().getAttribute('aria-expanded')).toBe('false');
    await user.type(field(), 'zzz');
    expect(drawn()).toEqual([]);
    expect(screen.getAllByText('No matches').length).toBeGreaterThan(0);
    // Enter with nothing matched chooses nothing
    await user.keyboard('{Enter}');
    await user.keyboard('{Escape}');
    expect(field()).toHaveProperty('value', 'North');

    await user.clear(field());
    await user.type(field(), 'ou');
    await user.click(screen.getByRole('option', { name: 'South' }));
    expect(onChange).toHaveBeenCalledWith('south');
    expect(field()).toHaveProperty('value', 'South');

    await user.type(field(), 'x');
    await user.click(screen.getByRole('button', { name: 'elsewhere' }));
    expect(field()).toHaveProperty('value', 'South');
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});
