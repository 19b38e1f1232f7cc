import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { IntakeFieldControl } from './IntakeFieldControl';
import type { IntakeAnswerValue, IntakeField } from './intakeFields';

function field(over: Partial<IntakeField> & Pick<IntakeField, 'key' | 'type'>): IntakeField {
  return { label: 'Answer', required: false, enabled: true, order: 0, ...over };
}

/** Holds the answer the way the form does, so typing accumulates. */
function Harness({ f, onChange }: { f: IntakeField; onChange: (v: IntakeAnswerValue) => void }) {
  const [value, setValue] = useState<IntakeAnswerValue | undefined>(undefined);
  return (
    <IntakeFieldControl
      field={f}
      value={value}
      onChange={(v) => {
        setValue(v);
        onChange(v);
      }}
    />
  );
}

describe('IntakeFieldControl', () => {
  it.each<[IntakeField['type'], string, string | null]>([
    ['text', 'INPUT', 'text'],
    ['textarea', 'TEXTAREA', null],
    ['select', 'SELECT', null],
    ['date', 'INPUT', 'date'],
    ['number', 'INPUT', 'number'],
    ['checkbox', 'INPUT', 'checkbox'],
  ])('draws a %s field as its own control, labelled and with the field id', (type, tag, inputType) => {
    render(<IntakeFieldControl field={field({ key: 'case_no', type, options: ['A'] })} value={undefined} onChange={() => {}} />);
    const control = screen.getByLabelText(/^Answer/);
    expect(control.tagName).toBe(tag);
    expect(control.getAttribute('type')).toBe(inputType);
    expect(control.id).toBe('intake-custom-case_no');
  });

  it('hands a text answer over as typed, untrimmed', async () => {
    const onChange = vi.fn();
    render(<Harness f={field({ key: 'zip', type: 'text', label: 'ZIP' })} onChange={onChange} />);
    await userEvent.type(screen.getByLabelText('ZIP'), ' 12');
    expect(onChange).toHaveBeenLastCalledWith(' 12');
  });

  it('offers an empty first choice, then the options in order as value and label', async () => {
    const onChange = vi.fn();
    render(<Harness f={field({ key: 'dept', type: 'select', label: 'Dept', options: ['Police', 'Fire', 'Police'] })} onChange={onChange} />);
    const select = screen.getByLabelText<HTMLSelectElement>('Dept');
    expect([...select.options].map((o) => [o.value, o.text])).toEqual([
      ['', 'choose…'],
      ['Police', 'Police'],
      ['Fire', 'Fire'],
      ['Police', 'Police'],
    ]);
    await userEvent.selectOptions(select, 'Fire');
    expect(onChange).toHaveBeenLastCalledWith('Fire');
    expect(select.value).toBe('Fire');
  });

  it('gives a number field its text, not a number', async () => {
    const onChange = vi.fn();
    render(<Harness f={field({ key: 'n', type: 'number', label: 'Count' })} onChange={onChange} />);
    await userEvent.type(screen.getByLabelText('Count'), '42');
    expect(onChange).toHaveBeenLastCalledWith('42');
  });

  it('marks a required field for assistive technology and shows the help text as a hint', () => {
    render(
      <IntakeFieldControl
        field={field({ key: 'addr', type: 'textarea', label: 'Address', required: true, helpText: 'Street, city' })}
        value="1 Main St"
        onChange={() => {}}
      />,
    );
    const control = screen.getByRole('textbox', { name: /Address/ });
    expect(control).toHaveProperty('required', true);
    expect(control).toHaveProperty('value', '1 Main St');
    expect(screen.getByText('Street, city')).toBeTruthy();
  });

  it('draws a check box before its label, with a hidden required marker and the hint described', async () => {
    const onChange = vi.fn();
    const { container } = render(
      <Harness f={field({ key: 'agree', type: 'checkbox', label: 'I agree', required: true, helpText: 'Needed to proceed' })} onChange={onChange} />,
    );
    const box = screen.getByRole('checkbox', { name: 'I agree' });
    expect(box).toHaveProperty('required', true);
    expect(box.getAttribute('aria-describedby')).toBe('intake-custom-agree-hint');
    expect(container.querySelector('#intake-custom-agree-hint')?.textContent).toBe('Needed to proceed');
    expect(container.querySelector('[aria-hidden="true"]')?.textContent).toBe(' *');
    expect(box.compareDocumentPosition(screen.getByText('I agree')) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    await userEvent.click(box);
    expect(onChange).toHaveBeenLastCalledWith(true);
    await userEvent.click(box);
    expect(onChange).toHaveBeenLastCalledWith(false);
  });

  it('shows a text answer in a check box as unticked and a boolean in a text field as empty', () => {
    render(
      <>
        <IntakeFieldControl field={field({ key: 'a', type: 'checkbox', label: 'Box' })} value="true" onChange={() => {}} />
        <IntakeFieldControl field={field({ key: 'b', type: 'text', label: 'Text' })} value={true} onChange={() => {}} />
      </>,
    );
    expect(screen.getByRole('checkbox', { name: 'Box' })).toHaveProperty('checked', false);
    expect(screen.getByRole('textbox', { name: 'Text' })).toHaveProperty('value', '');
  });

  it('can be disabled while the form is busy', () => {
    render(<IntakeFieldControl field={field({ key: 'x', type: 'date', label: 'When' })} value="" onChange={() => {}} disabled />);
    expect(screen.getByLabelText('When')).toHaveProperty('disabled', true);
  });
});
